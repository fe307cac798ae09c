#!/usr/bin/env bash
# The edges of the process, all runs side by side:
#  - standard input closed, with no terminal and in a terminal: end of input, the error
#    62 report at the first answer, exit 0; no audio library's messages on standard error;
#  - a non-blocking pipe whose answer comes late: read as typed, not as the input's end;
#  - SIGTERM while that answer is waited for: served, the program ends by it;
#  - standard error closed in a terminal: the typed answer's echo is on the terminal;
#  - Ctrl+Alt+P on a legacy terminal switches the printer echo on: the report reaches
#    the printer file;
#  - the printer a FIFO that nobody reads: the device error report, the key prompt,
#    exit 0, no hang.
#   process_edges.sh SPEAKERTEST SPEAKERTEST_SIM NONBLOCKING_STDIN
source "$(dirname "$0")/lib.sh"
program=$1 sim=$2 nonblocking=$3
question="Soll der Fehler behoben werden [j/n]"

# Runs without a terminal, in the background, standard input from the file or closed
# ("-"); each run leaves NAME.out, NAME.err, NAME.rc. (An asynchronous command's input
# is /dev/null unless it is redirected right on it, so it is.)
no_terminal() {
  local name=$1 input=$2
  shift 2
  local run=(env SDL_AUDIODRIVER=dummy setsid timeout 200 "$@")
  if [ "$input" = - ]; then
    ("${run[@]}" <&- >"$E2E_DIR/$name.out" 2>"$E2E_DIR/$name.err" &
     echo $! >"$E2E_DIR/$name.pid"; rc=0; wait $! || rc=$?; echo $rc >"$E2E_DIR/$name.rc") &
  else
    ("${run[@]}" <"$input" 7>&- 8>&- >"$E2E_DIR/$name.out" 2>"$E2E_DIR/$name.err" &
     echo $! >"$E2E_DIR/$name.pid"; rc=0; wait $! || rc=$?; echo $rc >"$E2E_DIR/$name.rc") &
  fi
  track_pid $!
  until [ -s "$E2E_DIR/$name.pid" ]; do sleep 0.05; done
  track_pid "$(cat "$E2E_DIR/$name.pid")"  # the timeout, which passes a kill on
}

# Waits until the file holds the text (a fixed string).
wait_in_file() {
  local file=$1 text=$2 seconds=$3 i
  for ((i = 0; i < seconds * 10; i++)); do
    grep -qF -- "$text" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "no '$text' in $(basename "$file") after ${seconds}s"
}

# Panes of their own on the private tmux server.
pane() {
  tmux -L "$TMUX_SOCKET" new-session -d -s "$1" -x 80 -y 25 \
    "env -i PATH=$PATH HOME=$E2E_DIR TERM=xterm-256color LANG=C.UTF-8 PS1='$ ' bash --norc --noprofile"
  track_pid "$(tmux -L "$TMUX_SOCKET" display -p -t "$1" '#{pid}')"
}
pane_keys() { local p=$1; shift; tmux -L "$TMUX_SOCKET" send-keys -t "$p" "$@"; }
pane_wait() {
  local p=$1 text=$2 seconds=$3 i
  for ((i = 0; i < seconds * 10; i++)); do
    tmux -L "$TMUX_SOCKET" capture-pane -p -t "$p" | grep -qF -- "$text" && return 0
    sleep 0.1
  done
  echo "--- screen of $p:" >&2
  tmux -L "$TMUX_SOCKET" capture-pane -p -t "$p" >&2
  fail "$p: no '$text' on the screen after ${seconds}s"
}

start_tmux 80 25
mkfifo "$E2E_DIR/printer.fifo"
printf 'n\r\n' >"$E2E_DIR/declined.in"
"$sim" --stdin /dev/null --stdout "$E2E_DIR/closed.sim" >/dev/null
"$sim" --stdin "$E2E_DIR/declined.in" --stdout "$E2E_DIR/late.sim" >/dev/null

# This one opens whatever audio output there is: the audio libraries' complaints (no
# card, no server) must not reach standard error.
no_terminal closed - env -u SDL_AUDIODRIVER "$program"
# The writer sends the answer only once the question is out: every read before it
# meets an empty non-blocking pipe.
mkfifo "$E2E_DIR/late.pipe"
exec 7<>"$E2E_DIR/late.pipe"
no_terminal late "$E2E_DIR/late.pipe" "$nonblocking" "$program"
mkfifo "$E2E_DIR/never.pipe"
exec 8<>"$E2E_DIR/never.pipe"
no_terminal never "$E2E_DIR/never.pipe" "$program"

pane noerr
pane_keys noerr "$program > $E2E_DIR/noerr.out 2>&-; echo EXIT=\$?" Enter
pane closedin
pane_keys closedin "$program <&-; echo EXIT=\$?" Enter
pane echo
pane_keys echo "SPEAKERTEST_PRINTER=$E2E_DIR/printer.txt $program; echo EXIT=\$?" Enter
pane fifo
pane_keys fifo "SPEAKERTEST_PRINTER=$E2E_DIR/printer.fifo $program; echo EXIT=\$?" Enter

# Closed standard input, no terminal.
wait_in_file "$E2E_DIR/closed.rc" "" 120
[ "$(cat "$E2E_DIR/closed.rc")" = 0 ] || fail "closed standard input: exit $(cat "$E2E_DIR/closed.rc")"
grep -q $'\r\nEingabe nach Dateiende in Modul' "$E2E_DIR/closed.out" || fail "closed standard input: no error 62 report"
cmp "$E2E_DIR/closed.out" "$E2E_DIR/closed.sim" || fail "closed standard input: not the simulated run with empty input"
! grep -q "ALSA lib" "$E2E_DIR/closed.err" || fail "library messages on standard error: $(head -c 300 "$E2E_DIR/closed.err")"
echo "closed standard input: ok"

# Closed standard input in a terminal: the keyboard is the terminal's, the answer's input
# is at its end (and with input redirected there is no key prompt).
pane_wait closedin "$question" 120
pane_wait closedin "Eingabe nach Dateiende in Modul" 10
pane_wait closedin "EXIT=0" 10
echo "closed standard input in a terminal: ok"

# The late answer.
wait_in_file "$E2E_DIR/late.out" "$question" 120
printf 'n\r\n' >&7
exec 7>&-
wait_in_file "$E2E_DIR/late.rc" "" 120
[ "$(cat "$E2E_DIR/late.rc")" = 0 ] || fail "non-blocking input: exit $(cat "$E2E_DIR/late.rc")"
cmp "$E2E_DIR/late.out" "$E2E_DIR/late.sim" || fail "non-blocking input: not the run that reads n as typed"
echo "non-blocking input read as typed: ok"

# A terminating signal while the answer is waited for.
wait_in_file "$E2E_DIR/never.out" "$question" 120
kill -TERM "$(cat "$E2E_DIR/never.pid")"  # the timeout passes it on
wait_in_file "$E2E_DIR/never.rc" "" 20
[ "$(cat "$E2E_DIR/never.rc")" = 143 ] || fail "SIGTERM while input is awaited: exit $(cat "$E2E_DIR/never.rc")"
exec 8>&-
echo "SIGTERM while input is awaited: ok"

# Standard error closed: the display still reaches the terminal.
wait_in_file "$E2E_DIR/noerr.out" "$question" 120
pane_keys noerr -l "xyz"
pane_wait noerr "xyz" 10
pane_keys noerr C-c
pane_wait noerr "EXIT=0" 10
grep -q '\*Unterbrochen\*' "$E2E_DIR/noerr.out" || fail "2>&-: no interruption on standard output"
echo "standard error closed: ok"

# The printer echo switched on with Ctrl+Alt+P (Esc, Ctrl+P) at the question.
pane_wait echo "$question" 120
[ ! -s "$E2E_DIR/printer.txt" ] || fail "the printer got text before the echo was on"
pane_keys echo -H 1b 10
pane_keys echo n Enter
pane_wait echo "Unbehobene Fehler:" 30
wait_in_file "$E2E_DIR/printer.txt" "Unbehobene Fehler:" 10
grep -q $'\r$' "$E2E_DIR/printer.txt" || fail "the printer's lines do not end in 13, 10"
pane_keys echo q
pane_wait echo "EXIT=0" 10
echo "printer echo from a legacy terminal: ok"

# The FIFO printer that nobody reads.
pane_wait fifo "$question" 120
pane_keys fifo -H 1b 10
pane_keys fifo n Enter
pane_wait fifo "Laufzeitfehler am Gerät in Modul" 10
pane_wait fifo "Beliebige Taste zum Fortsetzen" 10
# Enter, when it comes late, only gives the shell an empty line.
repeat_until 30 "fifo: the key prompt did not end" \
  'tmux -L "$TMUX_SOCKET" capture-pane -p -t fifo | grep -qF "EXIT=0"' pane_keys fifo Enter
echo "printer that never answers: ok"
echo "7 passed, 0 failed"
