#!/usr/bin/env bash
# The real show built with ThreadSanitizer, through a PulseAudio null sink in tmux: a stop
# and continue, a resize, keys typed while it plays, and SIGTERM. Passes when the
# sanitizer reported nothing.
#   tsan_show.sh SPEAKERTEST_BUILT_WITH_TSAN
source "$(dirname "$0")/lib.sh"
program=$1

start_pulse
start_tmux 80 25
reports=$E2E_DIR/tsan
supp=$(cd "$(dirname "$0")" && pwd)/tsan.supp
# Without address-space randomisation where that is allowed: ThreadSanitizer cannot map
# its shadow memory on kernels that randomise more bits than it expects.
fixed_layout=
setarch "$(uname -m)" -R true 2>/dev/null && fixed_layout="setarch $(uname -m) -R"
keys "clear; sh -c 'echo \$\$ > $E2E_DIR/pid; PULSE_SERVER=$PULSE_SERVER SDL_AUDIODRIVER=pulseaudio TSAN_OPTIONS=log_path=$reports:suppressions=$supp exec $fixed_layout $program'; echo EXIT=\$?" Enter
wait_until 60 "the program did not start" test -s "$E2E_DIR/pid"
pid=$(cat "$E2E_DIR/pid")
wait_for "> Tonumfang:" 60
wait_until 30 "no sound stream" pulse_has_sink_input
kill -s TSTP "$pid"
wait_until 30 "SIGTSTP did not stop the program" process_stopped "$pid"
next_mark
keys "$MARK_CMD" Enter
wait_line "$MARK_TEXT" 30
keys "clear; fg" Enter
wait_for "Wir testen ihren PC-Speaker! Kostenlos!" 30
tmux -L "$TMUX_SOCKET" resize-window -t t -x 60 -y 20
keys q w e
wait_for ">> Aufstieg:" 60
tmux -L "$TMUX_SOCKET" resize-window -t t -x 80 -y 25
kill -s TERM "$pid"
wait_until 30 "SIGTERM did not end the program" process_gone "$pid"
if ls "$reports".* >/dev/null 2>&1; then
  cat "$reports".* >&2
  fail "ThreadSanitizer reported the above"
fi
echo "thread sanitizer run of the show: clean"
