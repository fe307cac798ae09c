#!/usr/bin/env bash
# The real program in a real terminal (tmux): the stages on screen as the simulated run
# shows them, the line editor's keys, the report's colours, the terminal given back
# intact, and the key that ended the last wait still there for the shell.
#   tmux_show.sh SPEAKERTEST SPEAKERTEST_SIM
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sim_last_frame.sh"
source "$(dirname "$0")/report_colours.sh"
program=$1 sim=$2

start_tmux 80 25
next_mark
keys "stty -g > $E2E_DIR/before; $program; echo EXIT=\$?; stty -g > $E2E_DIR/after; $MARK_CMD" Enter

wait_for "Wir testen ihren PC-Speaker! Kostenlos!" 30
[ "$(cursor_visible)" = 0 ] || fail "the cursor shows while the show runs"
wait_for "> Tonumfang:" 30
wait_row 2 "> Tonumfang: OK" 60
expect_row 1 "Wir testen ihren PC-Speaker! Kostenlos!"
wait_row 4 "Soll der Fehler behoben werden [j/n]" 180
expect_row 1 ""
expect_row 2 "Fehler in Verbindung entdeckt!"
wait_until 30 "no cursor while the answer is typed" cursor_shown

# The line editor: typing, arrows, Home/End, Ins/Del, Backspace, Ctrl+Left/Right, Esc.
# Each step's row differs from the one before, so reaching it means the keys were taken.
keys -l "abc def"
wait_row 5 "abc def"
keys Left Left BSpace
wait_row 5 "abc ef"
keys Home x
wait_row 5 "xbc ef"
keys IC y End z
wait_row 5 "xybc efz"
keys C-Left C-Left q
wait_row 5 "qybc efz"
keys Home C-Right DC
wait_row 5 "qybc fz"
keys Escape
wait_row 5 ""
keys -l "ja"
wait_row 5 "ja"
keys Enter
wait_row 5 ""   # not j or n: the question again on a cleared screen
expect_row 4 "Soll der Fehler behoben werden [j/n]"

keys n Enter
# The count stands one second on each number: any of them shows the countdown has begun.
wait_row_matching 7 ' [321]'
expect_row 5 "n"
expected=$(sim_last_frame "$sim" --answer ja --answer n)
report_as_simulated() { [ "$(screen)" = "$expected" ]; }
wait_until 60 "the report as the simulated run shows it:$(printf '\n%s' "$expected")" report_as_simulated
# Each row's colour as the terminal shows it: the labels and the rows before them light
# grey (the colour at start), the values red, green and yellow.
expect_report_colours "1 light_grey Testergebnisse" "3 light_grey Bezeichnung:" "5 light_grey Tonumfang:" \
  "9 light_grey Schnelle Reaktion:" "10 red Tonsprung:" "12 light_grey Fehler entdeckt:" \
  "13 red Fehler in Verbindung" "15 light_grey Fehler behoben:" "16 green -Keine-" \
  "18 light_grey Unbehobene Fehler:" "19 yellow Fehler in Verbindung"

keys x
wait_line "EXIT=0" 30
wait_line "$MARK_TEXT" 30
cmp -s "$E2E_DIR/before" "$E2E_DIR/after" || fail "the terminal modes were not given back"
[ "$(cursor_visible)" = 1 ] || fail "the cursor is not shown again"
# The report stays on the screen; the key that ended the wait reached the shell.
screen | grep -qF "Unbehobene Fehler:" || fail "the last report did not stay"
wait_line '$ x' 30
echo "1 passed, 0 failed"
