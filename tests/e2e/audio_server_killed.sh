#!/usr/bin/env bash
# The audio device closed on a terminating signal (its stream leaves the server); then the
# audio server killed mid-show: the show goes on silently with its timing, does not hang,
# and says once on standard error, after the end, that the sound stopped.
#   audio_server_killed.sh SPEAKERTEST SPEAKERTEST_SIM
source "$(dirname "$0")/lib.sh"
program=$1 sim=$2

start_pulse
printf 'n\r\n' >"$E2E_DIR/in.txt"
SDL_AUDIODRIVER=pulseaudio setsid "$program" <"$E2E_DIR/in.txt" >/dev/null 2>&1 &
victim=$!
track_pid "$victim"
wait_until 60 "the program's stream never reached the server" pulse_has_sink_input
kill -TERM "$victim"
wait "$victim" 2>/dev/null || true
wait_until 30 "the stream outlived SIGTERM" eval '! pulse_has_sink_input'

started=$(date +%s.%N)
SDL_AUDIODRIVER=pulseaudio setsid timeout 150 "$program" <"$E2E_DIR/in.txt" \
  >"$E2E_DIR/out.txt" 2>"$E2E_DIR/err.txt" &
runner=$!
track_pid "$runner"
# Mid-show: the first sweep is sounding.
first_sweep_on() { grep -qF "> Tonumfang:" "$E2E_DIR/out.txt"; }
wait_until 60 "the first sweep did not begin" first_sweep_on
kill -KILL "$PULSE_PID"
wait "$runner" || fail "the program failed ($?): $(cat "$E2E_DIR/err.txt")"
ended=$(date +%s.%N)

cycles=$("$sim" --stdin "$E2E_DIR/in.txt" --stdout "$E2E_DIR/sim-out.txt" | awk '{print $1}')
cmp "$E2E_DIR/out.txt" "$E2E_DIR/sim-out.txt" || fail "standard output differs from the simulated run"
awk -v a="$started" -v b="$ended" -v c="$cycles" 'BEGIN { d = b - a - c / 1193180; exit !(d > -0.1 && d < 1.0) }' ||
  fail "the show took $(awk -v a="$started" -v b="$ended" 'BEGIN { print b - a }') s, the simulated one $cycles cycles"
[ "$(cat "$E2E_DIR/err.txt")" = "speakertest: the audio output stopped during the show; the rest ran silently" ] ||
  fail "standard error: $(cat "$E2E_DIR/err.txt")"
echo "1 passed, 0 failed"
