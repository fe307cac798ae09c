#!/usr/bin/env bash
# A paste of 10 000 characters into an answer: nothing crashes, the line stops short of
# 255 bytes (the paste arrives typed ahead, so in groups of 16: 240 fit, every further
# group is refused whole), the keys after the paste still reach the editor, and the show
# goes on.
#   tmux_paste.sh SPEAKERTEST
source "$(dirname "$0")/lib.sh"
program=$1

start_tmux 80 25
keys "$program; echo EXIT=\$?" Enter
wait_for "Soll der Fehler behoben werden [j/n]" 90
sleep 0.3
head -c 10000 /dev/zero | tr '\0' 'a' >"$E2E_DIR/paste"
tmux -L "$TMUX_SOCKET" pipe-pane -o -t t "cat > $E2E_DIR/output"
tmux -L "$TMUX_SOCKET" load-buffer "$E2E_DIR/paste"
tmux -L "$TMUX_SOCKET" paste-buffer -t t
a80=$(printf 'a%.0s' $(seq 80))
for _ in $(seq 300); do
  [ "$(row 7)" = "$a80" ] && break
  sleep 0.1
done
sleep 3  # whatever of the paste is still on its way
expect_row 5 "$a80"
expect_row 6 "$a80"
expect_row 7 "$a80"
expect_row 8 ""
keys BSpace
sleep 0.5
expect_row 7 "${a80:1}"
# Every group that did not fit rang the bell once: 9760 bytes refused in groups of at
# most 16.
tmux -L "$TMUX_SOCKET" pipe-pane -t t
bells=$(tr -cd '\a' <"$E2E_DIR/output" | wc -c)
[ "$bells" -ge 610 ] && [ "$bells" -le 9760 ] || fail "$bells bells for the refused groups"
keys Escape
sleep 0.3
expect_row 5 ""
keys n Enter
wait_for " 3" 5
wait_for "Unbehobene Fehler:" 10
keys Space
wait_for "EXIT=0" 10
echo "1 passed, 0 failed"
