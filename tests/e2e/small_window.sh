#!/usr/bin/env bash
# A window smaller than 80 x 25: the screen's rows 1.. as far as they fit and a notice in
# the window's last row (a narrow window taller than the screen: nothing else below the
# screen's rows), gone once the window is large enough; at 80 x 24 the notice only
# while the key line is on. With no audio server the notice about it is the first thing
# the program writes, before any screen output, and comes again after the end.
#   small_window.sh SPEAKERTEST
source "$(dirname "$0")/lib.sh"
program=$1

last_row_is() { [ "$(screen | tail -n 1 | sed 's/[[:space:]]*$//')" = "$1" ]; }
expect_last_row() { wait_until 10 "the last row did not become '$1'" last_row_is "$1"; }
resize() { tmux -L "$TMUX_SOCKET" resize-window -t t -x "$1" -y "$2"; }

start_tmux 60 20
tmux -L "$TMUX_SOCKET" pipe-pane -O -t t "cat > $E2E_DIR/raw"
# No audio server, no sound card: the show runs silently and says so on standard error,
# which goes to this window too.
keys "printf 'MARK-%s\n' BEGIN; PULSE_SERVER=unix:$E2E_DIR/no-server $program; printf 'MARK-%s\n' END" Enter

wait_for "Wir testen ihren PC-Speaker! Kostenlos!" 10
expect_last_row "speakertest needs a window of 80 x 25; this one is 60 x 20"
expect_row 1 "Wir testen ihren PC-Speaker! Kostenlos!"
wait_for "> Tonumfang:" 10
expect_row 2 "> Tonumfang:"
[ "$(screen | wc -l)" -eq 20 ] || fail "the window does not hold 20 rows"

# Taller than the screen and too narrow: below the screen's 25 rows only the notice.
resize 70 60
expect_last_row "speakertest needs a window of 80 x 25; this one is 70 x 60"
expect_row 1 "Wir testen ihren PC-Speaker! Kostenlos!"
[ -z "$(screen | sed -n '26,59p' | tr -d '[:space:]')" ] || fail "rows 26 to 59 of a 70 x 60 window hold text"

resize 80 25
expect_last_row ""
screen | grep -q "speakertest needs" && fail "the notice stayed at 80 x 25"
expect_row 1 "Wir testen ihren PC-Speaker! Kostenlos!"

wait_for "Soll der Fehler behoben werden [j/n]" 120
key_line="1       2       3       4       5       6       7       8       9       10"
keys C-t   # the key line on, in row 25
expect_last_row "$key_line"
resize 80 24   # row 25 out of the window: the notice in its place
expect_last_row "speakertest needs a window of 80 x 25; this one is 80 x 24"
expect_row 2 "Fehler in Verbindung entdeckt!"
expect_row 4 "Soll der Fehler behoben werden [j/n]"
keys C-t   # the key line off: row 25 is blank, nothing is missing
expect_last_row ""
expect_row 4 "Soll der Fehler behoben werden [j/n]"
[ "$(screen | wc -l)" -eq 24 ] || fail "the window does not hold 24 rows"
keys C-t
expect_last_row "speakertest needs a window of 80 x 25; this one is 80 x 24"
resize 80 25
expect_last_row "$key_line"
keys C-t
expect_last_row ""
keys n Enter
wait_for "Unbehobene Fehler:" 30
keys x
wait_for "MARK-END" 10

# The raw bytes the window received: the notice right after the shell's own line,
# before the first escape sequence, wrapped at a space to the 60 columns then; and once
# more after the last screen, wrapped to the 80 columns by then, right before the shell's
# line after the program.
first=$'speakertest: no audio output found (no sound server or\r\ndevice); the show runs silently. speakertest --audio-check\r\nsays what was tried; check that a sound server (PipeWire or\r\nPulseAudio) runs\r\n'
last=$'speakertest: no audio output found (no sound server or device); the show runs\r\nsilently. speakertest --audio-check says what was tried; check that a sound\r\nserver (PipeWire or PulseAudio) runs\r\n'
raw=$(cat "$E2E_DIR/raw"; echo .)
after_begin=${raw#*MARK-BEGIN$'\r\n'}
[ "$after_begin" != "$raw" ] || fail "no start mark in the window's bytes"
[ "${after_begin:0:${#first}}" = "$first" ] ||
  fail "the program's first bytes are not the notice: $(printf %q "${after_begin:0:120}")"
before_end=${raw%MARK-END*}
[ "${before_end: -${#last}}" = "$last" ] ||
  fail "the program's last bytes are not the notice: $(printf %q "${before_end: -120}")"
echo "1 passed, 0 failed"
