#!/usr/bin/env bash
# A terminal that cannot address cells (TERM=dumb): the show as plain lines, no escape
# sequence, the answers typed as lines on the terminal's own line editing, exit 0.
#   dumb_terminal.sh SPEAKERTEST
source "$(dirname "$0")/lib.sh"
program=$1

start_tmux 80 25
# The interrupted run, side by side with the whole one, in a session of its own.
tmux -L "$TMUX_SOCKET" new-session -d -s intr -x 80 -y 25 \
  "env -i PATH=$PATH HOME=$E2E_DIR TERM=xterm-256color LANG=C.UTF-8 PS1='$ ' bash --norc --noprofile"
track_pid "$(tmux -L "$TMUX_SOCKET" display -p -t intr '#{pid}')"
intr_keys() { tmux -L "$TMUX_SOCKET" send-keys -t intr "$@"; }
intr_has_line() { tmux -L "$TMUX_SOCKET" capture-pane -p -t intr | sed 's/[[:space:]]*$//' | grep -qxF -- "$1"; }
intr_has() { tmux -L "$TMUX_SOCKET" capture-pane -p -t intr | grep -qF -- "$1"; }
intr_keys "stty -g > $E2E_DIR/before; TERM=dumb $program 2>/dev/null; echo EXIT=\$?" Enter
keys "clear; TERM=dumb $program 2> $E2E_DIR/err; echo EXIT=\$?" Enter
wait_for "Wir testen ihren PC-Speaker! Kostenlos!" 10
wait_for "Soll der Fehler behoben werden [j/n]" 120
keys j Enter
wait_for "Soll ein Test durchgeführt werden [j/n]" 30
keys n Enter
wait_for "Tonsprung:           Bestanden" 120
keys Enter          # the key that closes the first report: a line on this terminal
wait_for "Tonsprung:         Nicht getestet" 30
keys Enter
wait_for "EXIT=0" 30

history=$(tmux -L "$TMUX_SOCKET" capture-pane -p -e -S - -t t)
case "$history" in *$'\e'*) fail "an escape sequence reached the window: $(printf %q "$history" | head -c 300)" ;; esac
# The lines in the order the show prints them, each answer once on its own line.
lines=$(printf '%s\n' "$history" | sed 's/[[:space:]]*$//' | grep -v '^$')
order=("Wir testen ihren PC-Speaker! Kostenlos!" "> Tonumfang: OK" "Fehler in Verbindung entdeckt!"
       "Soll der Fehler behoben werden [j/n]" "j" "[>>>>>]" "Soll ein Test durchgeführt werden [j/n]" "n"
       ">>>>>> Tonsprung: OK" "Tonsprung:           Bestanden" "Unbehobene Fehler:" "-Keine-"
       "Tonsprung:         Nicht getestet" "Unbehobene Fehler:" "Fehler in Verbindung" "EXIT=0")
rest=$'\n'$lines$'\n'

for want in "${order[@]}"; do
  case "$rest" in
    *$'\n'"$want"$'\n'*) rest=$'\n'${rest#*$'\n'"$want"$'\n'} ;;
    *) fail "no line '$want' after the ones before it" ;;
  esac
done
grep -q "plain text" "$E2E_DIR/err" || fail "no note on standard error about the plain mode"

wait_until 120 "the interrupted run's question" intr_has "Soll der Fehler behoben werden [j/n]"
intr_keys -l "ab"
wait_until 10 "the echo of ab" intr_has_line "ab"
intr_keys C-c
wait_until 30 "no line 'ab*Unterbrochen*'" intr_has_line "ab*Unterbrochen*"
wait_until 30 "the interrupted run did not end with exit 0" intr_has_line "EXIT=0"
intr_keys "stty -g > $E2E_DIR/after; echo modes-\$((6 * 7))" Enter
wait_until 30 "the shell did not run the command" intr_has_line "modes-42"
cmp -s "$E2E_DIR/before" "$E2E_DIR/after" || fail "Ctrl+C in plain mode: the terminal modes were not given back"
echo "2 passed, 0 failed"
