#!/usr/bin/env bash
# The terminal is given back on every way out: SIGTERM, SIGHUP and SIGINT from outside,
# Ctrl+C while an answer is typed (with the key prompt), and a run-time error.
#   tmux_ways_out.sh SPEAKERTEST
source "$(dirname "$0")/lib.sh"
program=$1

start_tmux 80 25

# After the program ended: the modes as the shell sees them now, and the cursor.
check_given_back() {
  local what=$1
  sleep 0.5
  keys "stty -g > $E2E_DIR/after; echo GIVEN-BACK" Enter
  wait_for "GIVEN-BACK" 10
  cmp -s "$E2E_DIR/before" "$E2E_DIR/after" || fail "$what: the terminal modes were not given back"
  [ "$(cursor_visible)" = 1 ] || fail "$what: the cursor is not shown again"
}

run_program() {
  keys "clear; stty -g > $E2E_DIR/before; sh -c 'echo \$\$ > $E2E_DIR/pid; exec $program'; echo EXIT=\$?" Enter
  wait_for "Wir testen ihren PC-Speaker! Kostenlos!" 10
}

# Signals from outside, at several stages.
for sig in TERM HUP INT; do
  for stage in "Wir testen" "> Tonumfang:"; do
    run_program
    wait_for "$stage" 10
    kill -s "$sig" "$(cat "$E2E_DIR/pid")"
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
wait_for "> Tonumfang:" 10
kill -s TSTP "$(cat "$E2E_DIR/pid")"
sleep 0.5
keys "stty -g > $E2E_DIR/stopped; echo STOPPED-CHECK" Enter
wait_for "STOPPED-CHECK" 5
cmp -s "$E2E_DIR/before" "$E2E_DIR/stopped" || fail "SIGTSTP: the terminal modes were not given back while stopped"
keys "clear; fg" Enter
wait_for "Wir testen ihren PC-Speaker! Kostenlos!" 5
tmux -L "$TMUX_SOCKET" resize-window -t t -x 60 -y 20
sleep 1
row 1 | grep -q "^Wir testen ihren PC-Speaker! Kostenlos!$" || fail "after the resize: '$(row 1)'"
tmux -L "$TMUX_SOCKET" resize-window -t t -x 80 -y 25
kill -s TERM "$(cat "$E2E_DIR/pid")"
check_given_back "SIGTSTP and SIGCONT"
echo "stop and continue: ok"

# Ctrl+C while typing an answer: the answer, "*Unterbrochen*", the key prompt, a key.
keys "clear; stty -g > $E2E_DIR/before; $program; echo EXIT=\$?" Enter
wait_for "Soll der Fehler behoben werden [j/n]" 90
keys -l "ab"
sleep 0.3
keys C-c
wait_for "*Unterbrochen*" 5
expect_row 5 "ab*Unterbrochen*"
wait_for "Beliebige Taste zum Fortsetzen" 5
expect_row 6 "Beliebige Taste zum Fortsetzen drücken"
sleep 0.5
keys q
wait_for "EXIT=0" 5
check_given_back "Ctrl+C"

# A run-time error: input from a pipe that ends inside the answer, the display on the
# terminal. The report stands in the display's cells below the answer; no key prompt.
keys "clear; stty -g > $E2E_DIR/before; printf j | $program; echo EXIT=\$?" Enter
wait_for "Soll der Fehler behoben werden [j/n]" 90
wait_for "Eingabe nach Dateiende" 5
expect_row 5 "j"
row 6 | grep -q '^Eingabe nach Dateiende in Modul SPKRTEST an Adresse [0-9A-F]\{4\}:[0-9A-F]\{4\}$' ||
  fail "row 6 is '$(row 6)'"
screen | grep -q "Beliebige Taste" && fail "a key prompt with redirected input"
wait_for "EXIT=0" 5
check_given_back "error 62"
echo "4 passed, 0 failed"
