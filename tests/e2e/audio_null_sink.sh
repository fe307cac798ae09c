#!/usr/bin/env bash
# The real program's sound through SDL and a PulseAudio null sink: the recording of the
# sink's monitor holds the first test's tones at their pitches, durations and without a
# gap; the show keeps its timing and writes its text to standard output as the
# simulated run does.
#   audio_null_sink.sh SPEAKERTEST SPEAKERTEST_SIM CHECK_RECORDING
source "$(dirname "$0")/lib.sh"
program=$1 sim=$2 check=$3

start_pulse
granted=$(SDL_AUDIODRIVER=pulseaudio "$program" --audio-check) || fail "no device: $granted"
[ "$granted" = "audio output: SDL driver pulseaudio, 48000 Hz, float32 mono, 256 frames a buffer" ] ||
  fail "granted: $granted"
parec -d nullsink.monitor --format=float32le --rate=48000 --channels=1 --raw --latency-msec=10 \
  >"$E2E_DIR/rec.raw" 2>"$E2E_DIR/parec.log" &
parec=$!
track_pid "$parec"
wait_until 60 "the recording did not start" pulse_has_source_output
started=$(date +%s.%N)
# A 256-frame device buffer is 5 ms: a busy CI machine can miss that now and then, and a
# device underrun would be heard as a gap that the program did not make. The test gives
# the stream 50 ms of room, for a machine whose every core is busy (SDL still calls back
# 256 frames at a time).
printf 'n\r\n' | SDL_AUDIODRIVER=pulseaudio PULSE_LATENCY_MSEC=50 setsid timeout 150 "$program" >"$E2E_DIR/out.txt" 2>"$E2E_DIR/err.txt" </dev/stdin ||
  fail "the program failed: $(cat "$E2E_DIR/err.txt")"
ended=$(date +%s.%N)
kill "$parec"

[ ! -s "$E2E_DIR/err.txt" ] || fail "it said: $(cat "$E2E_DIR/err.txt")"
printf 'n\r\n' >"$E2E_DIR/in.txt"
cycles=$("$sim" --stdin "$E2E_DIR/in.txt" --stdout "$E2E_DIR/sim-out.txt" | awk '{print $1}')
cmp "$E2E_DIR/out.txt" "$E2E_DIR/sim-out.txt" || fail "standard output differs from the simulated run"
# The real run keeps the simulated run's time (start-up and the device's latency aside).
awk -v a="$started" -v b="$ended" -v c="$cycles" 'BEGIN { d = b - a - c / 1193180; exit !(d > -0.1 && d < 1.0) }' ||
  fail "the show took $(awk -v a="$started" -v b="$ended" 'BEGIN { print b - a }') s, the simulated one $cycles cycles"
"$check" "$E2E_DIR/rec.raw"
