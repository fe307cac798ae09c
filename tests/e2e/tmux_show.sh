#!/usr/bin/env bash
# The real program in a real terminal (tmux): the stages on screen as the simulated run
# shows them, the line editor's keys, the report's colours, the terminal given back
# intact, and the key that ended the last wait still there for the shell.
#   tmux_show.sh SPEAKERTEST SPEAKERTEST_SIM
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sim_last_frame.sh"
program=$1 sim=$2

start_tmux 80 25
keys "stty -g > $E2E_DIR/before; $program; echo EXIT=\$?; stty -g > $E2E_DIR/after" Enter

wait_for "Wir testen ihren PC-Speaker! Kostenlos!" 10
[ "$(cursor_visible)" = 0 ] || fail "the cursor shows while the show runs"
wait_for "> Tonumfang:" 5
wait_for "> Tonumfang: OK" 15
expect_row 1 "Wir testen ihren PC-Speaker! Kostenlos!"
expect_row 2 "> Tonumfang: OK"
wait_for "Soll der Fehler behoben werden [j/n]" 90
expect_row 1 ""
expect_row 2 "Fehler in Verbindung entdeckt!"
expect_row 4 "Soll der Fehler behoben werden [j/n]"
sleep 0.3
[ "$(cursor_visible)" = 1 ] || fail "no cursor while the answer is typed"

# The line editor: typing, arrows, Home/End, Ins/Del, Backspace, Ctrl+Left/Right, Esc.
keys -l "abc def"
sleep 0.3
expect_row 5 "abc def"
keys Left Left BSpace
sleep 0.3
expect_row 5 "abc ef"
keys Home x
sleep 0.3
expect_row 5 "xbc ef"
keys IC y End z
sleep 0.3
expect_row 5 "xybc efz"
keys C-Left C-Left q
sleep 0.3
expect_row 5 "qybc efz"
keys Home C-Right DC
sleep 0.3
expect_row 5 "qybc fz"
keys Escape
sleep 0.3
expect_row 5 ""
keys -l "ja"
keys Enter
sleep 0.5
expect_row 5 ""   # not j or n: the question again on a cleared screen
expect_row 4 "Soll der Fehler behoben werden [j/n]"

keys n Enter
wait_for " 3" 5
expect_row 5 "n"
expect_row 7 " 3"
wait_for "Unbehobene Fehler:" 10
sleep 0.5
expected=$(sim_last_frame "$sim" --answer ja --answer n)
actual=$(screen)
[ "$actual" = "$expected" ] || { diff <(echo "$expected") <(echo "$actual") >&2; fail "the report differs from the simulated one"; }
# Red "Tonsprung:         Nicht getestet", yellow "Fehler in Verbindung" at the end.
screen_colours | grep -q $'\e\[31m\(\e\[40m\)\?Tonsprung:         Nicht getestet' ||
  screen_colours | grep -q 'Tonsprung:         Nicht getestet' || fail "no report line"
colours=$(screen_colours | sed -n 10p)
case "$colours" in *$'\e['*31*Tonsprung*) ;; *) fail "the not-tested line is not red: $(printf %q "$colours")" ;; esac

keys x
wait_for "EXIT=0" 10
sleep 0.3
cmp -s "$E2E_DIR/before" "$E2E_DIR/after" || fail "the terminal modes were not given back"
[ "$(cursor_visible)" = 1 ] || fail "the cursor is not shown again"
# The report stays on the screen; the key that ended the wait reached the shell.
screen | grep -qF "Unbehobene Fehler:" || fail "the last report did not stay"
screen | tail -n 3 | grep -q '^\$ x' || fail "the report's key did not reach the shell"
echo "1 passed, 0 failed"
