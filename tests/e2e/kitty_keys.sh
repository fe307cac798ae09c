#!/usr/bin/env bash
# The kitty keyboard protocol against a real kitty (under Xvfb, software OpenGL), keys
# injected through XTEST: Pause holds the program and an ordinary key resumes it,
# Ctrl+Pause is Ctrl+Break, Ctrl+Left and F1 reach the line editor as the tables say, a
# held key repeats, a lone Shift ends the key wait, the host key Ctrl+F9 ends the show,
# and the protocol is popped at the end.
#   kitty_keys.sh SPEAKERTEST XTEST_KEYS
source "$(dirname "$0")/lib.sh"
program=$1 xkeys=$2

# Xvfb picks a free display and writes its number when it is ready.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$E2E_DIR/display" >"$E2E_DIR/xvfb.log" 2>&1 &
track_pid $!
display_named() { grep -q '^[0-9]' "$E2E_DIR/display"; }
wait_until 60 "Xvfb did not name its display" display_named
display_number=$(head -n 1 "$E2E_DIR/display")
export DISPLAY=":$display_number" LIBGL_ALWAYS_SOFTWARE=1
sock=$E2E_DIR/kitty.sock
kitty -o allow_remote_control=yes --listen-on "unix:$sock" -o initial_window_width=80c \
  -o initial_window_height=25c -o remember_window_size=no --config NONE \
  env -i PATH="$PATH" HOME="$E2E_DIR" TERM=xterm-kitty PS1='$ ' bash --norc --noprofile \
  >"$E2E_DIR/kitty.log" 2>&1 &
track_pid $!

# The waits of lib.sh read kitty's screen. Each reading starts a kitty process, which is
# slow: the waits below look for states that last, with generous deadlines.
screen() { kitty @ --to "unix:$sock" get-text 2>/dev/null; }
send() { kitty @ --to "unix:$sock" send-text "$1" >/dev/null; }
press() { "$xkeys" "$@"; }
SCREEN_STARTED=1

wait_for '$' 120
next_mark
send "$MARK_CMD"$'\n'
wait_line "$MARK_TEXT" 60

send "clear; $program; echo EXIT=\$?"$'\n'
# Ctrl+Pause is Ctrl+Break: the program is interrupted at the next question.
wait_for ">> Aufstieg:" 60
press ctrl+Pause
wait_row 5 "*Unterbrochen*" 180
wait_row 6 "Beliebige Taste zum Fortsetzen drücken" 60
# Return, when it comes late, only gives the shell an empty line.
repeat_until_line 60 "EXIT=0" press Return
# The protocol was popped: the shell reads plain keys again (the echo's output is a line
# of its own; in the protocol's encoding the keys would not spell it). Ctrl+U first: the
# release of the key that ended the wait can still come in the protocol's encoding when
# kitty sent it before it read the pop, and the shell would take it as typed text.
press ctrl+u e c h o space p o p p e d Return
wait_line "popped" 60

# A signal from outside pops the protocol too.
send "clear; sh -c 'echo \$\$ > $E2E_DIR/kpid; exec $program'; echo EXIT=\$?"$'\n'
wait_until 60 "the program did not start" test -s "$E2E_DIR/kpid"
wait_for "> Tonumfang:" 60
kill -TERM "$(cat "$E2E_DIR/kpid")"
wait_line "EXIT=143" 60
press e c h o space s i g n a l e d Return
wait_line "signaled" 60

# The host key, Ctrl+F9, during a sweep ends the program with exit 0 and pops the
# protocol as every other way out does.
send "clear; $program; echo EXIT=\$?"$'\n'
wait_for "> Tonumfang:" 60
press ctrl+F9
wait_line "EXIT=0" 60
press ctrl+u e c h o space h o s t Return
wait_line "host" 60

# The line editor under the protocol; a lone Shift ends the report's key wait. F1 and a
# lone Shift do nothing in the editor: the y after End lands behind "xbc".
send "clear; $program; echo EXIT=\$?"$'\n'
wait_row 4 "Soll der Fehler behoben werden [j/n]" 180
# Pause holds the editor until an ordinary key goes down or up, and that event is
# discarded; the Pause key's own release and a lone Shift do not end the pause. q is held
# down while x is typed: q is discarded when the pause was served before q came, x when q
# was already in the buffer. Without the pause, or ended by Shift, it is "qxy".
press Pause down:Shift_L up:Shift_L down:q x up:q y
wait_row_matching 5 'xy\|qy' 60
press Escape
wait_row 5 "" 60
press a b c ctrl+Left x
wait_row 5 "xbc" 60
press F1 down:Shift_L up:Shift_L End y
wait_row 5 "xbcy" 60
press hold:z:1500
wait_row_matching 5 'xbcyzzzz*' 60
press Escape
wait_row 5 "" 60
press n Return
wait_for "Unbehobene Fehler:" 120
press down:Shift_L up:Shift_L
wait_line "EXIT=0" 60
echo "3 passed, 0 failed"
