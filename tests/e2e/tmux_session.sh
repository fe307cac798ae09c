#!/usr/bin/env bash
# The terminal session in tmux: a paste of 5000 characters before a report does not hang
# it, and the 15 keys the keyboard buffer held reach the shell after the end; a key typed
# at the title costs no CPU while the show plays; after a stop and `fg` the cursor stays
# hidden; a crash after a stop and continue gives the terminal back.
#   tmux_session.sh SPEAKERTEST
source "$(dirname "$0")/lib.sh"
program=$1

start_tmux 80 25

# The paste arrives while the countdown runs and nothing reads keys; the report's key
# wait then ends at the next key, which the full buffer drops with the bell.
run_program
wait_for "Soll der Fehler behoben werden [j/n]" 90
keys n Enter
wait_for " 3" 5
head -c 5000 /dev/zero | tr '\0' 'a' >"$E2E_DIR/paste"
tmux -L "$TMUX_SOCKET" load-buffer "$E2E_DIR/paste"
tmux -L "$TMUX_SOCKET" paste-buffer -t t
wait_for "Unbehobene Fehler:" 10
keys x
wait_until 30 "the program did not end at the key" process_gone "$pid"
wait_line "EXIT=0" 10
# What the buffer held is the shell's now: 15 keys, no more. They go back into the
# terminal's input by TIOCSTI, which a kernel may refuse to all but CAP_SYS_ADMIN.
tiocsti_allowed() {
  local knob=/proc/sys/dev/tty/legacy_tiocsti caps
  [ ! -r "$knob" ] || [ "$(cat "$knob")" = 1 ] && return 0
  caps=$(awk '/^CapEff:/ {print $2}' /proc/self/status)
  (( (16#$caps >> 21) & 1 ))
}
if tiocsti_allowed; then
  wait_line "\$ aaaaaaaaaaaaaaa" 10
  keys C-u
else
  echo "the held keys are not checked: this kernel refuses TIOCSTI here"
fi
echo "paste before a report: ok"

# CPU from the start to the first question, with a key typed at the title, against a run
# without one; both run at the same time, in two windows.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
tmux -L "$TMUX_SOCKET" new-window -d -t t:1 "sh -c 'echo \$\$ > $E2E_DIR/pid2; exec $program'"
run_program
keys q
with_key=$pid
wait_until 30 "the second program did not start" test -s "$E2E_DIR/pid2"
without_key=$(cat "$E2E_DIR/pid2")
started=$(date +%s)
question="Soll der Fehler behoben werden [j/n]"
a= b=
for _ in $(seq 1200); do
  [ -z "$a" ] && screen | grep -qF "$question" && a=$(cpu_ticks "$with_key")
  [ -z "$b" ] && tmux -L "$TMUX_SOCKET" capture-pane -p -t t:1 | grep -qF "$question" && b=$(cpu_ticks "$without_key")
  [ -n "$a" ] && [ -n "$b" ] && break
  sleep 0.1
done
[ -n "$a" ] && [ -n "$b" ] || fail "the question did not come in both windows"
hz=$(getconf CLK_TCK)
span=$(($(date +%s) - started))
echo "CPU up to the question: $a ticks with a key typed at the title, $b without ($hz a second, ${span} s)"
# Within 1 % of a core over the show's first ${span} s.
[ $((a - b)) -le $((hz * span / 100)) ] || fail "a key typed at the title costs CPU"
kill -TERM "$without_key"
kill -TERM "$with_key"
wait_line "EXIT=143" 10
check_given_back "SIGTERM"
echo "typed-ahead key costs nothing: ok"

# Stopped and continued by the shell: the cursor stays hidden as the show goes on.
run_program
wait_for "> Tonumfang:" 10
kill -s TSTP "$pid"
wait_until 10 "SIGTSTP did not stop the program" process_stopped "$pid"
next_mark
keys "$MARK_CMD" Enter
wait_line "$MARK_TEXT" 10
keys "clear; fg" Enter
mark_gone() { ! screen_has "$MARK_TEXT"; }
wait_until 10 "the screen was not cleared" mark_gone
wait_for "Wir testen ihren PC-Speaker! Kostenlos!" 10
wait_for "> Tonumfang: OK" 15
[ "$(cursor_visible)" = 0 ] || fail "the cursor shows after the stop and continue"
wait_for ">> Aufstieg:" 15
[ "$(cursor_visible)" = 0 ] || fail "the cursor shows at the next stage"
# A crash now still restores what the terminal had.
kill -s SEGV "$pid"
wait_until 30 "SIGSEGV did not end the program" process_gone "$pid"
# The job that `fg` resumed is reported by the shell itself.
wait_for "Segmentation fault" 10
check_given_back "SIGSEGV after a stop and continue"
echo "stop, continue, crash: ok"
echo "3 passed, 0 failed"
