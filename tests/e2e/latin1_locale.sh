#!/usr/bin/env bash
# A Latin-1 locale (generated here, into a private directory): the program writes the
# screen in that character set, so the "ü" of the show reaches the terminal as the one
# byte FC, never as its UTF-8 pair C3 BC.
#   latin1_locale.sh SPEAKERTEST
source "$(dirname "$0")/lib.sh"
program=$1

locales=$E2E_DIR/locales
mkdir -p "$locales"
localedef -i de_DE -f ISO-8859-1 "$locales/de_DE.ISO-8859-1" >"$E2E_DIR/localedef.log" 2>&1 ||
  [ -d "$locales/de_DE.ISO-8859-1" ] || { cat "$E2E_DIR/localedef.log" >&2; fail "localedef failed"; }
LOCPATH=$locales LC_ALL=de_DE.ISO-8859-1 locale charmap 2>/dev/null | grep -qx ISO-8859-1 ||
  fail "the generated locale is not ISO-8859-1"

start_tmux 80 25
# The window's own bytes, as the program wrote them.
tmux -L "$TMUX_SOCKET" pipe-pane -O -t t "cat > $E2E_DIR/raw"
keys "clear; LOCPATH=$locales LC_ALL=de_DE.ISO-8859-1 $program; echo EXIT=\$?" Enter
wait_for "Soll der Fehler behoben werden [j/n]" 120
keys j Enter
wait_for "Soll ein Test durchgef" 30   # "durchgeführt", its ü as the window shows a lone FC
keys C-c                           # interrupted: the key prompt "... drücken"
wait_for "Beliebige Taste zum Fortsetzen dr" 10
# The prompt discards keys typed during its short pause: a key until the program ends.
repeat_until_line 30 "EXIT=0" keys x

grep -aq $'durchgef\xfchrt' "$E2E_DIR/raw" || fail "no 'durchgeführt' with the byte FC"
grep -aq $'dr\xfccken' "$E2E_DIR/raw" || fail "no 'drücken' with the byte FC"
grep -aq $'\xc3\xbc' "$E2E_DIR/raw" && fail "a UTF-8 'ü' reached the window"
echo "1 passed, 0 failed"
