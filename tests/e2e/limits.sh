#!/usr/bin/env bash
# The program under the process's limits, from a shell in tmux:
#  - so few descriptors that the run cannot be set up: one line on standard error, exit 1,
#    the terminal's modes as they were; a few more: the show runs and SIGTERM ends it;
#  - a stack limit of 16 KiB: the show runs;
#  - an address space too small for every thread the sound wants: the show runs (with
#    sound or without), no abort.
#   limits.sh SPEAKERTEST
source "$(dirname "$0")/lib.sh"
program=$1

start_pulse
start_tmux 80 25

# Runs the command line in the shell and waits for its exit code line; the modes before
# and after it are compared.
run_limited() {
  local line=$1 code=$2 what=$3
  next_mark
  keys "clear; stty -g > $E2E_DIR/before; $line; echo EXIT=\$?-$MARK_TEXT; stty -g > $E2E_DIR/after" Enter
  wait_line "EXIT=$code-$MARK_TEXT" 60
  cmp -s "$E2E_DIR/before" "$E2E_DIR/after" || fail "$what: the terminal's modes changed"
}

run_limited "prlimit --nofile=8 $program" 1 "8 descriptors"
screen_has "speakertest: cannot start:" || fail "8 descriptors: no word why the program cannot start"
screen_has "Wir testen" && fail "8 descriptors: the show started"
echo "too few descriptors: told, exit 1, terminal untouched: ok"

# The show under a limit (PREFIX: what runs it in sh), ended by SIGTERM once its first
# stage is on the screen.
show_then_term() {
  local prefix=$1 what=$2
  rm -f "$E2E_DIR/pid"
  next_mark
  keys "clear; stty -g > $E2E_DIR/before; sh -c 'echo \$\$ > $E2E_DIR/pid; $prefix $program'; echo EXIT=\$?-$MARK_TEXT" Enter
  wait_until 30 "$what: the program did not start" test -s "$E2E_DIR/pid"
  wait_for "> Tonumfang:" 60
  kill -TERM "$(cat "$E2E_DIR/pid")"
  wait_line "EXIT=143-$MARK_TEXT" 30
  check_given_back "$what"
}

show_then_term "exec prlimit --nofile=12" "12 descriptors"
echo "12 descriptors: the show runs and SIGTERM ends it: ok"
show_then_term "ulimit -s 16; exec" "a 16 KiB stack"
echo "a 16 KiB stack: the show runs: ok"
show_then_term "exec prlimit --as=100000000" "100 MB of address space"
echo "100 MB of address space: the show runs: ok"
echo "4 passed, 0 failed"
