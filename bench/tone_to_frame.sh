#!/usr/bin/env bash
# The timed build through a PulseAudio null sink in tmux, up to the declined path's end,
# its sound recorded with the time of every read; then tone_to_frame against the
# simulated trace.
#   tone_to_frame.sh BUILD_DIR [pulse|sdl]
set -euo pipefail
build=$1 route=${2:-pulse}
audio=""
[ "$route" = sdl ] && audio=SPEAKERTEST_AUDIO=sdl
dir=$(mktemp -d)
pids=()
sock=timing-$$
trap 'tmux -L "$sock" kill-server 2>/dev/null || true; for p in "${pids[@]:-}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$dir"' EXIT
source "$(dirname "$0")/null_sink.sh"
start_null_sink "$dir"
pids+=("$NULL_SINK_PID")
mkfifo "$dir/fifo"
"$build/timed_capture" "$dir/rec.raw" <"$dir/fifo" &
capture=$!
parec -d nullsink.monitor --format=float32le --rate=48000 --channels=1 --raw --latency-msec=5 >"$dir/fifo" &
recorder=$!
pids+=("$recorder" "$capture")
until [ -n "$(pactl list short source-outputs)" ]; do sleep 0.1; done
tmux -L "$sock" -f /dev/null new-session -d -s b -x 80 -y 25 \
  "env $audio PULSE_SERVER=unix:$dir/sock SDL_AUDIODRIVER=pulseaudio SPEAKERTEST_TIMING_LOG=$dir/timing HOME=$dir XDG_RUNTIME_DIR=$dir/run $build/speakertest_timed; sleep 2"
until tmux -L "$sock" capture-pane -p -t b | grep -qF '[j/n]'; do sleep 0.1; done
tmux -L "$sock" send-keys -t b n Enter
until tmux -L "$sock" capture-pane -p -t b | grep -qF 'Unbehobene Fehler:'; do sleep 0.1; done
tmux -L "$sock" send-keys -t b Space
until [ -s "$dir/timing" ]; do sleep 0.1; done
kill "$recorder"
wait "$capture" || true
"$build/speakertest-sim" --answer n --trace >"$dir/trace"
"$build/tone_to_frame" "$dir/timing" "$dir/trace" "$dir/rec.raw"
