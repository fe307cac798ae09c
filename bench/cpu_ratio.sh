#!/usr/bin/env bash
# The program's CPU over the declined show against a bare SDL tone program, through a
# PulseAudio null sink of its own. Pin it to cores nothing else uses, e.g.
#   taskset -c 12,13 bench/cpu_ratio.sh build [PAIRS [sdl]]
set -euo pipefail
build=$1 pairs=${2:-5}
dir=$(mktemp -d)
pulse=
trap '[ -n "$pulse" ] && kill "$pulse" 2>/dev/null; rm -rf "$dir"' EXIT
source "$(dirname "$0")/null_sink.sh"
start_null_sink "$dir"
pulse=$NULL_SINK_PID
"$build/cpu_ratio" "$build/speakertest" "$build/bare_sdl_tone" "$pairs" ${3:-}
