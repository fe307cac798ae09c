#!/usr/bin/env bash
# The terminal's costs against their floors (bench/terminal_floor.cpp), the sound through
# a PulseAudio null sink of its own.
#   bench/terminal_floor.sh BUILD [ROUNDS]
set -euo pipefail
build=$1 rounds=${2:-5}
dir=$(mktemp -d)
pulse=
trap '[ -n "$pulse" ] && kill "$pulse" 2>/dev/null; rm -rf "$dir"' EXIT
source "$(dirname "$0")/null_sink.sh"
start_null_sink "$dir"
pulse=$NULL_SINK_PID
unset SDL_AUDIODRIVER SPEAKERTEST_AUDIO
"$build/terminal_floor" "$build/speakertest" "$build/raw_echo" "$build/empty_main" "$rounds"
