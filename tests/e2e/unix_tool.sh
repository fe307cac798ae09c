#!/usr/bin/env bash
# The program as a Unix tool, in a tmux pane as a user meets it:
#  - the command line of both programs: --version, --help, and what is refused (one line
#    on standard error naming the argument and the hint, exit 2, nothing drawn);
#  - the host key, Ctrl+F9, during a sweep and while an answer is typed: the program
#    ends, exit 0, the terminal's modes and the cursor as before;
#  - a printer that does not exist, switched on with Ctrl+Alt+P: the screen's German
#    report, and on standard error the path, the variable and the system's reason;
#  - answers piped with line feeds only: a line on standard error says that an answer
#    ends with CR; with CR LF no such line.
#   unix_tool.sh SPEAKERTEST SPEAKERTEST_SIM
source "$(dirname "$0")/lib.sh"
program=$1 sim=$2
question="Soll der Fehler behoben werden [j/n]"
version=$(sed -n 's/^project(speakertest .*VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")
[ -n "$version" ] || fail "no version in CMakeLists.txt's project()"

# The piped runs take a whole show each: side by side with the rest.
printf 'n\n' >"$E2E_DIR/lf.in"
printf 'n\r\n' >"$E2E_DIR/crlf.in"
for name in lf crlf; do
  (SDL_AUDIODRIVER=dummy setsid timeout 200 "$program" <"$E2E_DIR/$name.in" >"$E2E_DIR/$name.out" \
     2>"$E2E_DIR/$name.err"; echo $? >"$E2E_DIR/$name.rc") &
  track_pid $!
done

start_tmux 80 25
keys "cd $E2E_DIR; P=$program; S=$sim" Enter

# The screen after the command, trailing blanks and blank rows at the end dropped.
shown() { screen | sed 's/[[:space:]]*$//' | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'; }
# COMMAND (with $P or $S), exit code, standard output (a fixed string that its first line
# holds; empty: none at all), and the one line on standard error (empty: none).
command_case() {
  local n=$1 command=$2 code=$3 out=$4 err=$5
  keys "clear; $command >o.txt; echo EXIT=\$?-$n" Enter
  wait_line "EXIT=$code-$n" 30
  local want="EXIT=$code-$n"$'\n$'
  [ -n "$err" ] && want="$err"$'\n'"$want"
  [ "$(shown)" = "$want" ] || fail "'$command': the screen is not '$want'"
  if [ -z "$out" ]; then
    [ ! -s "$E2E_DIR/o.txt" ] || fail "'$command' wrote to standard output: $(head -c 200 "$E2E_DIR/o.txt")"
  else
    head -n 1 "$E2E_DIR/o.txt" | grep -qF -- "$out" || fail "'$command': standard output begins '$(head -n 1 "$E2E_DIR/o.txt")'"
  fi
}
n=0
while IFS='|' read -r command code out err; do
  n=$((n + 1))
  command_case "$n" "$command" "$code" "$out" "$err"
done <<EOF
\$P --version|0|speakertest $version|
\$S --version|0|speakertest-sim $version|
\$P --help|0|usage: speakertest|
\$P --bogus|2||speakertest: unknown option '--bogus' (see speakertest --help)
\$P help|2||speakertest: unexpected argument 'help' (see speakertest --help)
\$P -v|2||speakertest: unknown option '-v' (see speakertest --help)
\$P --audio-check=x|2||speakertest: unknown option '--audio-check=x' (see speakertest --help)
\$P --volume 101|2||speakertest: --volume: '101' is not 0 to 100 (see speakertest --help)
SPEAKERTEST_VOLUME=loud \$P|2||speakertest: SPEAKERTEST_VOLUME: 'loud' is not 0 to 100 (see speakertest --help)
\$S --bogus|2||speakertest-sim: unknown option '--bogus' (see speakertest-sim --help)
EOF
echo "command lines: ok"

# Ctrl+F9 during the first sweep, and while an answer is typed at the first question.
run_program
wait_for "> Tonumfang:" 30
keys C-F9
wait_until 30 "Ctrl+F9 during a sweep did not end the program" process_gone "$pid"
wait_line "EXIT=0" 30
check_given_back "Ctrl+F9 during a sweep"
run_program
wait_row 4 "$question" 180
keys -l "ab"
wait_row 5 "ab"
keys C-F9
wait_until 30 "Ctrl+F9 at the question did not end the program" process_gone "$pid"
wait_line "EXIT=0" 30
check_given_back "Ctrl+F9 at the question"
echo "the host key: ok"

# The printer echo switched on during a sweep (Esc, Ctrl+P) with a printer that is not
# there: the first screen text it echoes is the error, long before a key is read.
keys "clear; SPEAKERTEST_PRINTER=/nonexistent/x \$P 2>err.txt; echo EXIT=\$?" Enter
wait_for "> Tonumfang:" 30
keys -H 1b 10
wait_for "Gerät nicht verfügbar in Modul SPKRTEST an Adresse" 30
! screen_has "$question" || fail "Ctrl+Alt+P took effect only when a key was read"
wait_for "Beliebige Taste zum Fortsetzen drücken" 10
repeat_until_line 30 "EXIT=0" keys q
grep -qxF "speakertest: printer /nonexistent/x (SPEAKERTEST_PRINTER): No such file or directory" "$E2E_DIR/err.txt" ||
  fail "standard error does not name the printer and the reason: $(cat "$E2E_DIR/err.txt")"
echo "a missing printer: ok"

# The piped runs.
for name in lf crlf; do
  wait_until 180 "the run with $name line ends did not end" test -s "$E2E_DIR/$name.rc"
  [ "$(cat "$E2E_DIR/$name.rc")" = 0 ] || fail "$name: exit $(cat "$E2E_DIR/$name.rc")"
done
grep -q "Eingabe nach Dateiende" "$E2E_DIR/lf.out" || fail "line feeds only: no error 62 report"
tr '\n' ' ' <"$E2E_DIR/lf.err" | grep -qF "an answer ends with CR (Enter)" ||
  fail "line feeds only: standard error does not say that answers end with CR: $(cat "$E2E_DIR/lf.err")"
! grep -q "CR" "$E2E_DIR/crlf.err" || fail "CR LF: standard error speaks of CR: $(cat "$E2E_DIR/crlf.err")"
echo "4 passed, 0 failed"
