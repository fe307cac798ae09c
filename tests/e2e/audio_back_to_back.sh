#!/usr/bin/env bash
# Two declined shows one after the other through one PulseAudio null sink that rewinds (as
# a sink does by default, without norewinds): each takes its simulated time, and each
# one's recording is the simulated sound sample for sample.
#   audio_back_to_back.sh SPEAKERTEST SPEAKERTEST_SIM CHECK_RECORDING
# A rewinding null sink that nothing listens to renders up to 2 s ahead (its largest
# latency), and a stream that comes within those 2 s is heard only after them: no client
# can shorten that. So a recorder listens from before the first show to after the second,
# as a user would, and the first show begins once the sink plays at the recorder's latency.
source "$(dirname "$0")/lib.sh"
program=$1 sim=$2 check=$3

start_pulse ""
recorders() { pactl list short source-outputs 2>/dev/null | wc -l; }
record() {  # record FILE: a recorder of the sink's monitor, in $recorder
  local before
  before=$(recorders)
  parec -d nullsink.monitor --format=float32le --rate=48000 --channels=1 --raw --latency-msec=10 \
    >"$1" 2>>"$E2E_DIR/parec.log" &
  recorder=$!
  track_pid "$recorder"
  wait_until 60 "the recorder did not connect" eval '[ "$(recorders)" -gt "$before" ]'
}
sink_latency_usec() { LC_ALL=C pactl list sinks | awk '$1 == "Latency:" && !seen { print $2; seen = 1 }'; }
sink_plays_now() { [ "$(sink_latency_usec)" -lt 50000 ]; }

printf 'n\r\n' >"$E2E_DIR/in.txt"
"$sim" --stdin "$E2E_DIR/in.txt" --stdout "$E2E_DIR/sim-out.txt" --trace >"$E2E_DIR/trace.txt"
cycles=$(awk '$2 == "exit" { print $1 }' "$E2E_DIR/trace.txt")
record "$E2E_DIR/rec1.raw"
wait_until 60 "the sink did not come down to the recorder's latency" sink_plays_now
for show in 1 2; do
  if [ "$show" = 2 ]; then
    # The first show's recorder goes once the second one listens: the sink is never
    # without a listener between the shows.
    first=$recorder
    record "$E2E_DIR/rec2.raw"
    kill "$first"
  fi
  started=$(date +%s.%N)
  setsid timeout 300 "$program" <"$E2E_DIR/in.txt" >"$E2E_DIR/out$show.txt" 2>"$E2E_DIR/err$show.txt" ||
    fail "show $show failed ($?): $(cat "$E2E_DIR/err$show.txt")"
  ended=$(date +%s.%N)
  [ ! -s "$E2E_DIR/err$show.txt" ] || fail "show $show said: $(cat "$E2E_DIR/err$show.txt")"
  cmp "$E2E_DIR/out$show.txt" "$E2E_DIR/sim-out.txt" || fail "show $show's standard output differs from the simulated run"
  awk -v a="$started" -v b="$ended" -v c="$cycles" -v n="$show" \
    'BEGIN { d = b - a - c / 1193180; print "show " n " took " d " s longer than simulated"; exit !(d > -1 && d < 1) }' ||
    fail "show $show took $(awk -v a="$started" -v b="$ended" 'BEGIN { print b - a }') s, the simulated one $cycles cycles"
done
for show in 1 2; do
  "$check" "$E2E_DIR/trace.txt" "$E2E_DIR/rec$show.raw" --underruns 2 || fail "show $show's recording is not the simulated sound"
done
echo "1 passed, 0 failed"
