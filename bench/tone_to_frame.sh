#!/usr/bin/env bash
# Each frame against the moment its sound is heard, on every route and both paths: the
# timed build in tmux through a null sink, its monitor recorded with the time of every
# read, the keys typed one at a time as a user types them; the simulated run given the
# same keys at the cycles the program took them at; the recording held to the simulated
# sound (check_recording); then tone_to_frame.
#   tone_to_frame.sh BUILD_DIR [ROUTE...]
# ROUTE: pulse (the program's own stream on PulseAudio), sdl (SDL's layer on PulseAudio),
# pipewire (the own stream on PipeWire's server), pipewire-sdl; by default the first
# three, PipeWire's where it is installed. TONE_TO_FRAME_PATHS="declined" (or "repaired")
# runs one path; TONE_TO_FRAME_KEEP=1 keeps each run's files (the directories are named).
set -euo pipefail
build=$1
shift
here=$(dirname "$0")
source "$here/null_sink.sh"
source "$here/pipewire_sink.sh"
routes=("$@")
if [ ${#routes[@]} -eq 0 ]; then
  routes=(pulse sdl)
  if has_pipewire; then routes+=(pipewire); else echo "PipeWire is not installed: its route is left out"; fi
fi

pids=()
sock=timing-$$
stop_all() {
  tmux -L "$sock" kill-server 2>/dev/null || true
  for p in "${pids[@]:-}"; do [ -n "$p" ] && kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]:-}"; do [ -n "$p" ] && wait "$p" 2>/dev/null || true; done
  pids=()
}
dirs=()
trap 'stop_all; [ -n "${TONE_TO_FRAME_KEEP:-}" ] && echo "kept: ${dirs[*]:-}" || rm -rf "${dirs[@]:-}"' EXIT

screen() { tmux -L "$sock" capture-pane -p -t b; }
shows() { screen | grep -qF -- "$1"; }
wait_shows() {  # wait_shows TEXT SECONDS
  local until=$((SECONDS + $2))
  until shows "$1"; do
    [ $SECONDS -lt $until ] || { echo "the screen never showed: $1" >&2; screen >&2; return 1; }
    sleep 0.05
  done
}
# The row after the last question holds the answer typed so far.
answer_row() { screen | awk '/\[j\/n\]/ { getline row; answer = row } END { sub(/ +$/, "", answer); print answer }'; }
type_answer() {  # type_answer CHAR: the key, its echo awaited, then Enter
  tmux -L "$sock" send-keys -t b "$1"
  local until=$((SECONDS + 30))
  until [ "$(answer_row)" = "$1" ]; do
    [ $SECONDS -lt $until ] || { echo "no echo of $1" >&2; return 1; }
    sleep 0.02
  done
  tmux -L "$sock" send-keys -t b Enter
}
# A key at a report until the next stage shows (a key that came before the report read
# keys is dropped, in the simulated run too).
space_until() {  # space_until COMMAND...
  local until=$((SECONDS + 60))
  until "$@"; do
    [ $SECONDS -lt $until ] || { echo "the report did not end" >&2; return 1; }
    tmux -L "$sock" send-keys -t b Space
    for _ in $(seq 20); do "$@" && return 0; sleep 0.05; done
  done
}
ended() { [ -s "$dir/timing" ]; }
second_report() { shows "Nicht getestet"; }

run() {  # run ROUTE PATH
  local route=$1 path=$2 audio=""
  dir=$(mktemp -d)
  dirs+=("$dir")
  case $route in
    pulse | sdl)
      start_null_sink "$dir"
      pids+=("$NULL_SINK_PID")
      ;;
    pipewire | pipewire-sdl)
      start_pipewire_sink "$dir" || { pids+=("${PIPEWIRE_PIDS[@]}"); return 1; }
      pids+=("${PIPEWIRE_PIDS[@]}")
      ;;
  esac
  [[ $route == *sdl ]] && audio=SPEAKERTEST_AUDIO=sdl
  "$build/timed_capture" "$dir/rec.raw" &
  local recorder=$!
  pids+=("$recorder")
  until [ -n "$(pactl list short source-outputs)" ]; do sleep 0.1; done
  tmux -L "$sock" -f /dev/null new-session -d -s b -x 80 -y 25 \
    "env $audio PULSE_SERVER=$PULSE_SERVER SDL_AUDIODRIVER=pulseaudio SPEAKERTEST_TIMING_LOG=$dir/timing HOME=$dir XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR $build/speakertest_timed 2>$dir/err; sleep 60"
  wait_shows '[j/n]' 120
  if [ "$path" = declined ]; then
    type_answer n
  else
    type_answer j
    wait_shows 'Soll ein Test' 120
    type_answer j
    wait_shows '-Keine-' 120
    space_until second_report
  fi
  wait_shows 'Unbehobene Fehler:' 120
  space_until ended
  kill "$recorder"
  wait "$recorder" || true
  [ ! -s "$dir/err" ] || echo "$route $path: the program said: $(cat "$dir/err")"
  awk '$1 == "key" {
         name = $3 == "6e" ? "n" : $3 == "6a" ? "j" : $3 == "0d" ? "Enter" : $3 == "20" ? "Space" : ""
         if (name == "") { print "an unknown key " $3 > "/dev/stderr"; exit 1 }
         print "@" $2 " " name }' "$dir/timing" >"$dir/keys"
  "$build/speakertest-sim" --keys "$dir/keys" --trace >"$dir/trace"
  local verdict
  verdict=$("$build/check_recording" "$dir/trace" "$dir/rec.raw" --underruns 0 2>&1 | tail -n 1) || true
  echo "$route $path: the recording against the simulated run: $verdict"
  "$build/tone_to_frame" "$dir/timing" "$dir/trace" "$dir/rec.raw" "$route $path" || true
  stop_all
}

echo "== Each frame against the moment its sound is heard (frame minus sound, ms; goal: within +-10)"
for route in "${routes[@]}"; do
  for path in ${TONE_TO_FRAME_PATHS:-declined repaired}; do
    run "$route" "$path"
  done
done
