#!/usr/bin/env bash
# A paste of 10 000 characters into an answer: nothing crashes, the line stops short of
# 255 bytes (the paste arrives typed ahead, so in groups of 16: 240 fit, every further
# group is refused whole), the keys after the paste still reach the editor, and the show
# goes on.
#   tmux_paste.sh SPEAKERTEST
source "$(dirname "$0")/lib.sh"
program=$1

start_tmux 80 25
# No audio device: then the program reads nothing but the keys, so the count of bytes it
# has read tells when the paste has gone in.
keys "SDL_AUDIODRIVER=dummy sh -c 'echo \$\$ > $E2E_DIR/pid; exec $program' 2>/dev/null; echo EXIT=\$?" Enter
wait_row 4 "Soll der Fehler behoben werden [j/n]" 180
pid=$(cat "$E2E_DIR/pid")
bytes_read() { awk '$1 == "rchar:" { print $2 }' "/proc/$pid/io"; }
head -c 10000 /dev/zero | tr '\0' 'a' >"$E2E_DIR/paste"
tmux -L "$TMUX_SOCKET" pipe-pane -o -t t "cat > $E2E_DIR/output"
before=$(bytes_read)
tmux -L "$TMUX_SOCKET" load-buffer "$E2E_DIR/paste"
tmux -L "$TMUX_SOCKET" paste-buffer -t t
paste_read() { [ $(($(bytes_read) - before)) -ge 10000 ]; }
wait_until 120 "the program did not read the paste" paste_read
a80=$(printf 'a%.0s' $(seq 80))
wait_row 7 "$a80"
expect_row 5 "$a80"
expect_row 6 "$a80"
expect_row 8 ""
keys BSpace
wait_row 7 "${a80:1}"
# Every group that did not fit rang the bell once: 9760 bytes refused in groups of at
# most 16.
bells() { tr -cd '\a' <"$E2E_DIR/output" | wc -c; }
enough_bells() { [ "$(bells)" -ge 610 ]; }
wait_until 30 "$(bells) bells for the refused groups" enough_bells
tmux -L "$TMUX_SOCKET" pipe-pane -t t
[ "$(bells)" -le 9760 ] || fail "$(bells) bells for the refused groups"
keys Escape
wait_row 5 ""
keys n Enter
wait_row_matching 7 ' [321]'
wait_for "Unbehobene Fehler:" 30
keys Space
wait_line "EXIT=0" 30
echo "1 passed, 0 failed"
