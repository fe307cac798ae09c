#!/usr/bin/env bash
# CPU of a bare SDL tone program through a PulseAudio null sink: the baseline.
#   cpu_of_bare_sdl.sh BARE_SDL_TONE SECONDS
set -euo pipefail
program=$1 seconds=${2:-20}
dir=$(mktemp -d)
pulse=
trap '[ -n "$pulse" ] && kill "$pulse" 2>/dev/null; rm -rf "$dir"' EXIT
export HOME=$dir XDG_RUNTIME_DIR=$dir/run
mkdir -p "$XDG_RUNTIME_DIR"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --enable-memfd=no \
  --load="module-native-protocol-unix socket=$dir/sock auth-anonymous=1" \
  --load="module-null-sink sink_name=nullsink rate=48000 format=float32le channels=1 norewinds=1" \
  >"$dir/pulse.log" 2>&1 &
pulse=$!
export PULSE_SERVER=unix:$dir/sock SDL_AUDIODRIVER=pulseaudio
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
/usr/bin/time -f "%U %S" -o "$dir/time" "$program" "$seconds"
awk -v s="$seconds" '{ printf "bare SDL tone: %.2f %% of one core over %d s\n", 100 * ($1 + $2) / s, s }' "$dir/time"
