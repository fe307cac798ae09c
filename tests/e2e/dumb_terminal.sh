#!/usr/bin/env bash
# A terminal that cannot address cells (TERM=dumb): the show as plain lines, no escape
# sequence, the answers typed as lines on the terminal's own line editing, exit 0.
#   dumb_terminal.sh SPEAKERTEST
source "$(dirname "$0")/lib.sh"
program=$1

start_tmux 80 25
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
echo "1 passed, 0 failed"
