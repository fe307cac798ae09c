#!/usr/bin/env bash
# The terminal is given back on every way out: SIGTERM, SIGHUP and SIGINT from outside,
# Ctrl+C while an answer is typed (with the key prompt), and a run-time error; and an
# unknown SPEAKERTEST_AUDIO refused before the terminal is taken.
#   tmux_ways_out.sh SPEAKERTEST
source "$(dirname "$0")/lib.sh"
program=$1

start_tmux 80 25

# A command line that begins with a clear, typed after check_given_back: once its marker
# has left the screen, what the screen shows is this command's.
run_after_clear() {
  keys "clear; $1" Enter
  wait_until 30 "the screen was not cleared" eval '! screen_has_line "$MARK_TEXT"'
}
# The signal has ended the program: keys typed now are the shell's.
wait_program_gone() { wait_until 30 "the program did not end" process_gone "$pid"; }

# Signals from outside, at several stages.
for sig in TERM HUP INT; do
  for stage in "Wir testen" "> Tonumfang:"; do
    run_program
    wait_for "$stage" 30
    kill -s "$sig" "$pid"
    wait_program_gone
    check_given_back "SIG$sig at $stage"
    # The program ends by the signal (an interactive shell drops the rest of the line
    # after SIGINT, so there is no EXIT line then).
    code=$(screen | grep -o 'EXIT=[0-9]*' | tail -n 1 || true)
    case "$sig" in TERM) want=EXIT=143 ;; HUP) want=EXIT=129 ;; INT) want= ;; esac
    [ "$code" = "$want" ] || fail "SIG$sig: '$code'"
  done
done
echo "signals: ok"

# Stopped from outside and continued: the terminal is the shell's while stopped, and the
# show is drawn again when it goes on. A smaller terminal shows what fits.
run_program
wait_for "> Tonumfang:" 30
kill -s TSTP "$pid"
wait_until 30 "the program did not stop" process_stopped "$pid"
next_mark
keys "stty -g > $E2E_DIR/stopped; $MARK_CMD" Enter
wait_line "$MARK_TEXT" 30
cmp -s "$E2E_DIR/before" "$E2E_DIR/stopped" || fail "SIGTSTP: the terminal modes were not given back while stopped"
# The marker goes with the clear, the title comes back only with the program's drawing.
keys "clear; fg" Enter
redrawn() { ! screen_has_line "$MARK_TEXT" && row_is 1 "Wir testen ihren PC-Speaker! Kostenlos!"; }
wait_until 30 "the show was not drawn again after SIGCONT" redrawn
# What the program sends after the resize is its drawing of the smaller screen.
tmux -L "$TMUX_SOCKET" pipe-pane -o -t t "cat > $E2E_DIR/resized"
tmux -L "$TMUX_SOCKET" resize-window -t t -x 60 -y 20
drawn_after_resize() { grep -qF "Wir testen ihren PC-Speaker! Kostenlos!" "$E2E_DIR/resized"; }
wait_until 30 "no drawing after the resize" drawn_after_resize
tmux -L "$TMUX_SOCKET" pipe-pane -t t
wait_row 1 "Wir testen ihren PC-Speaker! Kostenlos!"
tmux -L "$TMUX_SOCKET" resize-window -t t -x 80 -y 25
kill -s TERM "$pid"
wait_program_gone
check_given_back "SIGTSTP and SIGCONT"
echo "stop and continue: ok"

# Ctrl+C while typing an answer: the answer, "*Unterbrochen*", the key prompt, a key.
run_after_clear "stty -g > $E2E_DIR/before; $program; echo EXIT=\$?"
wait_row 4 "Soll der Fehler behoben werden [j/n]" 180
keys -l "ab"
wait_row 5 "ab"
keys C-c
wait_row 5 "ab*Unterbrochen*"
wait_row 6 "Beliebige Taste zum Fortsetzen drücken"
# Ctrl+G, as the shell takes it when it comes late, only rings the bell.
repeat_until_line 30 "EXIT=0" keys C-g
check_given_back "Ctrl+C"

# A run-time error: input from a pipe that ends inside the answer, the display on the
# terminal. The report stands in the display's cells below the answer; no key prompt.
run_after_clear "stty -g > $E2E_DIR/before; printf j | $program; echo EXIT=\$?"
wait_row 4 "Soll der Fehler behoben werden [j/n]" 180
wait_row_matching 6 'Eingabe nach Dateiende in Modul SPKRTEST an Adresse [0-9A-F]\{4\}:[0-9A-F]\{4\}' 30
expect_row 5 "j"
wait_line "EXIT=0" 30
! screen_has "Beliebige Taste" || fail "a key prompt with redirected input"
check_given_back "error 62"

# SPEAKERTEST_AUDIO names no way to the sound: one line on standard error, exit 2, the
# terminal untouched (the marker before it still on the screen, the modes as they were).
for value in garbage SDL pulse; do
  next_mark
  keys "clear; $MARK_CMD; stty -g > $E2E_DIR/before; SPEAKERTEST_AUDIO=$value $program 2> $E2E_DIR/err; echo EXIT=\$?" Enter
  wait_line "EXIT=2" 30
  screen_has_line "$MARK_TEXT" || fail "SPEAKERTEST_AUDIO=$value: the screen was drawn on"
  [ "$(wc -l <"$E2E_DIR/err")" = 1 ] && grep -qF "SPEAKERTEST_AUDIO='$value'" "$E2E_DIR/err" ||
    fail "SPEAKERTEST_AUDIO=$value: standard error: $(cat "$E2E_DIR/err")"
  check_given_back "SPEAKERTEST_AUDIO=$value"
done
echo "5 passed, 0 failed"
