#!/usr/bin/env bash
# The repaired path's two reports in a real terminal (tmux), each row in the colour the
# terminal shows: the repaired report, then the declined one, whose first rows are black.
#   tmux_repaired_report.sh SPEAKERTEST
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/report_colours.sh"
program=$1

start_tmux 80 25
keys "clear; $program; echo EXIT=\$?" Enter
wait_for "Soll der Fehler behoben werden [j/n]" 120
keys j Enter
wait_for "Soll ein Test durchgef" 60
keys n Enter
# The repaired report, drawn whole once its last row shows: the key wait has begun.
wait_row 19 "-Keine-" 120
expect_report_colours "1 light_grey Testergebnisse" "3 light_grey Bezeichnung:" "10 light_grey Tonsprung:" \
  "12 light_grey Fehler entdeckt:" "13 red Fehler in Verbindung" "15 light_grey Fehler behoben:" \
  "16 green Fehler in Verbindung" "18 light_grey Unbehobene Fehler:" "19 yellow -Keine-"
keys x
wait_row 10 "Tonsprung:         Nicht getestet" 30
wait_row 19 "Fehler in Verbindung" 30
expect_report_colours "1 black Testergebnisse" "9 black Schnelle Reaktion:" "10 red Tonsprung:" \
  "12 light_grey Fehler entdeckt:" "13 red Fehler in Verbindung" "16 green -Keine-" "19 yellow Fehler in Verbindung"
keys x
wait_line "EXIT=0" 30
echo "1 passed, 0 failed"
