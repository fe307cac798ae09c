#!/usr/bin/env bash
# A storm of resizes at a question, redrawn once a frame. Then a paste of 10 MB into an
# answer: nothing crashes, the program's memory stays bounded
# (peak resident set below 40 MB), the line stops short of 255 bytes (the paste arrives
# typed ahead, so in groups of 16: 240 fit, every further group is refused whole), the
# bells for the refused keys are a few a second, not one for each group, the keys after
# the paste still reach the editor, and the show goes on.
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
bytes_written() { awk '$1 == "wchar:" { print $2 }' "/proc/$pid/io"; }

# First a storm of resizes at the question: it is redrawn once a frame (40 ms), not once
# a signal. One resize and a key after it: the bytes of one redraw (and an echo).
w0=$(bytes_written)
kill -WINCH "$pid"
wait_until 30 "no redraw after a resize" eval '[ "$(bytes_written)" -gt "$w0" ]'
keys x
wait_row 5 "x"
redraw=$(($(bytes_written) - w0))
keys BSpace
wait_row 5 ""
w1=$(bytes_written)
t0=$(date +%s%N)
for ((i = 0; i < 500; i++)); do kill -WINCH "$pid"; done
storm_ms=$((($(date +%s%N) - t0) / 1000000))
# Served in order: the resizes passed on before the key are drawn before its echo.
keys y
wait_row 5 "y"
storm=$(($(bytes_written) - w1))
[ "$storm" -le $((redraw * (storm_ms / 40 + 4))) ] ||
  fail "$storm bytes for 500 resizes in $storm_ms ms, $redraw for one"
echo "the resize storm: $storm bytes for 500 resizes in $storm_ms ms, $redraw for one"
keys BSpace
wait_row 5 ""

paste_bytes=$((10 << 20))
head -c "$paste_bytes" /dev/zero | tr '\0' 'a' >"$E2E_DIR/paste"
tmux -L "$TMUX_SOCKET" pipe-pane -o -t t "cat > $E2E_DIR/output"
before=$(bytes_read)
pasted_at=$SECONDS
tmux -L "$TMUX_SOCKET" load-buffer "$E2E_DIR/paste"
tmux -L "$TMUX_SOCKET" paste-buffer -t t
paste_read() { [ $(($(bytes_read) - before)) -ge "$paste_bytes" ]; }
wait_until 120 "the program did not read the paste" paste_read
# Keys are served in order: the key line that Ctrl+T shows in row 25 means the editor
# is done with the paste. The keys it held were entered in groups of up to 16, so the
# line holds 240 to 255 bytes.
keys C-t
wait_until 60 "the key line did not come after the paste" eval '[ -n "$(row 25)" ]'
a80=$(printf 'a%.0s' $(seq 80))
expect_row 5 "$a80"
expect_row 6 "$a80"
expect_row 7 "$a80"
row_matches 8 'a\{0,15\}' || fail "row 8 is '$(row 8)', not the line's end"
line_end=$(row 8)
keys BSpace
if [ -n "$line_end" ]; then wait_row 8 "${line_end:1}"; else wait_row 7 "${a80:1}"; fi
done_at=$SECONDS
peak_kb=$(awk '$1 == "VmHWM:" { print $2 }' "/proc/$pid/status")
[ "$peak_kb" -lt $((40 << 10)) ] || fail "a peak resident set of $peak_kb kB for the paste"
# At most four bells a second (the terminal's gap of 250 ms), and at least the one for
# the first refused group; a bell for each of them would be thousands.
bells() { tr -cd '\a' <"$E2E_DIR/output" | wc -c; }
tmux -L "$TMUX_SOCKET" pipe-pane -t t
[ "$(bells)" -ge 1 ] || fail "no bell for the refused keys"
[ "$(bells)" -le $((4 * (done_at - pasted_at + 1) + 1)) ] ||
  fail "$(bells) bells in $((done_at - pasted_at)) s for the refused keys"
echo "the paste: a peak resident set of $peak_kb kB, $(bells) bells in $((done_at - pasted_at)) s"
keys C-t Escape
wait_row 5 ""
keys n Enter
wait_row_matching 7 ' [321]'
wait_for "Unbehobene Fehler:" 30
keys Space
wait_line "EXIT=0" 30
echo "1 passed, 0 failed"
