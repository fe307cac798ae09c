#!/usr/bin/env bash
# CPU of a bare SDL tone program through a PulseAudio null sink: the baseline.
#   cpu_of_bare_sdl.sh BARE_SDL_TONE SECONDS
set -euo pipefail
program=$1 seconds=${2:-20}
dir=$(mktemp -d)
pulse=
trap '[ -n "$pulse" ] && kill "$pulse" 2>/dev/null; rm -rf "$dir"' EXIT
source "$(dirname "$0")/null_sink.sh"
start_null_sink "$dir"
pulse=$NULL_SINK_PID
export SDL_AUDIODRIVER=pulseaudio
/usr/bin/time -f "%U %S" -o "$dir/time" "$program" "$seconds"
awk -v s="$seconds" '{ printf "bare SDL tone: %.2f %% of one core over %d s\n", 100 * ($1 + $2) / s, s }' "$dir/time"
