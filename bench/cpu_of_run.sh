#!/usr/bin/env bash
# CPU time of the real program over its wall time, for the first minute of the show
# (the opening and the fault question) in a tmux terminal: silent, or through a
# PulseAudio null sink.
#   cpu_of_run.sh SPEAKERTEST silent|pulse SECONDS
set -euo pipefail
program=$1 mode=$2 seconds=${3:-20}
dir=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]:-}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$dir"' EXIT
if [ "$mode" = pulse ]; then
  source "$(dirname "$0")/null_sink.sh"
  start_null_sink "$dir"
  pids+=("$NULL_SINK_PID")
  export SDL_AUDIODRIVER=pulseaudio
else
  export SDL_AUDIODRIVER=none-here
fi
sock=bench-$$
tmux -L "$sock" -f /dev/null new-session -d -s b -x 80 -y 25 \
  "env PULSE_SERVER=${PULSE_SERVER:-} SDL_AUDIODRIVER=$SDL_AUDIODRIVER HOME=$dir XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$dir} sh -c 'echo \$\$ > $dir/pid; exec $program'"
pids+=("$(tmux -L "$sock" display -p -t b '#{pid}')")
sleep 0.5
pid=$(cat "$dir/pid")
tck=$(getconf CLK_TCK)
t0=$(awk '{print $14 + $15}' "/proc/$pid/stat")
sleep "$seconds"
t1=$(awk '{print $14 + $15}' "/proc/$pid/stat")
rss=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
kill "$pid"
awk -v a="$t0" -v b="$t1" -v s="$seconds" -v t="$tck" -v r="$rss" -v m="$mode" \
  'BEGIN { printf "%s: %.2f %% of one core over %d s, peak RSS %d KiB\n", m, 100 * (b - a) / t / s, s, r }'
