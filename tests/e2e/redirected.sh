#!/usr/bin/env bash
# Redirected runs with no terminal at all: the answers from standard input, the text on
# standard output exactly as the simulated run writes it (CR LF line ends); input cut off
# inside an answer gives the error 62 report and no key prompt; nothing waits forever.
#   redirected.sh SPEAKERTEST SPEAKERTEST_SIM
source "$(dirname "$0")/lib.sh"
program=$1 sim=$2

run_both() {
  local name=$1 input=$2
  printf "$input" >"$E2E_DIR/$name.in"
  SDL_AUDIODRIVER=dummy setsid timeout 200 "$program" <"$E2E_DIR/$name.in" >"$E2E_DIR/$name.out" 2>"$E2E_DIR/$name.err" ||
    fail "$name: exit $?"
  "$sim" --stdin "$E2E_DIR/$name.in" --stdout "$E2E_DIR/$name.sim" >/dev/null
  cmp "$E2E_DIR/$name.out" "$E2E_DIR/$name.sim" || fail "$name: standard output differs from the simulated run"
}

run_both cut 'j\r\nj'
grep -q $'\r\nEingabe nach Dateiende in Modul SPKRTEST an Adresse [0-9A-F]\\{4\\}:[0-9A-F]\\{4\\}\r$' "$E2E_DIR/cut.out" ||
  fail "no error 62 report at the end"
grep -q "Beliebige Taste" "$E2E_DIR/cut.out" && fail "a key prompt with redirected streams"
# The missing audio output told twice, at the start and after the end, wrapped at a space,
# and nothing else on standard error.
notice=$'speakertest: no audio output found (no sound server or device); the show runs\nsilently. speakertest --audio-check says what was tried; check that a sound\nserver (PipeWire or PulseAudio) runs'
[ "$(cat "$E2E_DIR/cut.err")" = "$notice"$'\n'"$notice" ] ||
  fail "standard error is not the notice twice: $(printf %q "$(cat "$E2E_DIR/cut.err")")"

run_both repaired 'j\r\nj\r\n'
tail -c 60 "$E2E_DIR/repaired.out" | grep -q $'Fehler in Verbindung\r$' || fail "the repaired path did not end with its report"
echo "2 passed, 0 failed"
