#!/usr/bin/env bash
# The declined show's cost against bare PulseAudio and SDL tone programs, through a
# PulseAudio null sink of its own. Pin it to cores nothing else uses, e.g.
#   taskset -c 12,13 bench/show_cost.sh build [ROUNDS [sdl | OTHER_SPEAKERTEST]]
# (OTHER_SPEAKERTEST: another build, e.g. the one before a change, run in the same rounds)
set -euo pipefail
build=$1 rounds=${2:-5}
dir=$(mktemp -d)
pulse=
trap '[ -n "$pulse" ] && kill "$pulse" 2>/dev/null; rm -rf "$dir"' EXIT
source "$(dirname "$0")/null_sink.sh"
start_null_sink "$dir"
pulse=$NULL_SINK_PID
unset SDL_AUDIODRIVER SPEAKERTEST_AUDIO
SPK_SERVER_PID=$pulse "$build/show_cost" "$build/speakertest" "$build/bare_pulse_tone" "$build/bare_sdl_tone" "$rounds" ${3:-}
