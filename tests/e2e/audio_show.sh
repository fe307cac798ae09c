#!/usr/bin/env bash
# A whole show of the real program, with its own audio settings, through a PulseAudio
# null sink whose monitor is recorded: the recording must be the simulated run's sound
# sample for sample (check_recording), the text on standard output the simulated run's,
# and the show must take the simulated run's time.
#   audio_show.sh SPEAKERTEST SPEAKERTEST_SIM CHECK_RECORDING ANSWERS [plain|stop|short_stop|server_stop|slow_server|latency|restart|half [pulse|sdl [LAST_TONE]]]
# ANSWERS is printf text for standard input ('n\r\n'). "stop" stops the program for 3.5 s
# mid-show (SIGSTOP, SIGCONT: longer than the 3 s a slow server may hold the show back, which
# a stop of the program's own must not count as), "short_stop" three times for 0.6 s
# (shorter than a lost device's silence, longer than the keeper's watch); "restart" kills the audio server mid-show and starts a new
# one, whose recording must hold the show's sound again at one new lag; "server_stop" stops
# the audio server for 1 s (its connection stays): the program keeps its stream, and the
# show, held while nothing is heard, ends that much later; "slow_server" stops the server
# for 0.4 s again and again, each time it has run a little, until the program gives its
# stream up: the show keeps its time from then on, and standard error says once that the
# sound server is too slow; "latency" gives the program's
# stream a second of latency: the show keeps its sound and its time. "half" plays at
# --volume 50: the recording must be the simulated sound times 0.5. "sdl" sends
# the sound through SDL's audio layer instead of the program's own PulseAudio stream.
# LAST_TONE measures the last tone of a recording by its zero crossings; the declined
# show's is checked against its pitch and length as stated here.
source "$(dirname "$0")/lib.sh"
program=$1 sim=$2 check=$3 answers=$4 mode=${5:-plain} route=${6:-pulse} last_tone=${7:-}
case $route in
  pulse) unset SPEAKERTEST_AUDIO; output="audio output: PulseAudio," ;;
  sdl) export SPEAKERTEST_AUDIO=sdl; output="audio output: SDL driver pulseaudio," ;;
  *) echo "unknown route $route" >&2; exit 2 ;;
esac
# A machine that runs many tests at once can starve the audio server itself: up to two
# device underruns (a short silence after which the sound goes on exactly where it was)
# pass, and are reported; SPK_AUDIO_UNDERRUNS=0 holds a run to none.
underruns=${SPK_AUDIO_UNDERRUNS:-2}

has_recorder() { [ -n "$(pactl --server="unix:$1" list short source-outputs 2>/dev/null)" ]; }
record() {  # record SERVER_SOCKET FILE
  parec --server="unix:$1" -d nullsink.monitor --format=float32le --rate=48000 --channels=1 --raw \
    --latency-msec=10 >"$2" 2>>"$E2E_DIR/parec.log" &
  track_pid $!
  wait_until 60 "the recorder did not connect" has_recorder "$1"
}
printed() { grep -qF -- "$1" "$E2E_DIR/out.txt"; }
# The sound the server holds of the program's stream, in microseconds.
stream_buffer_usec() { LC_ALL=C pactl list sink-inputs | awk '$1 == "Buffer" && $2 == "Latency:" { print $3 }'; }
stream_holds_a_second() {
  local usec
  usec=$(stream_buffer_usec)
  [ -n "$usec" ] && [ "$usec" -ge 800000 ]
}

start_pulse
granted=$(SDL_AUDIODRIVER=pulseaudio "$program" --audio-check) || fail "no audio output: $granted"
[[ $granted == "$output"* ]] || fail "the sound goes another way: $granted"
record "$E2E_DIR/pulse.sock" "$E2E_DIR/rec.raw"
printf "$answers" >"$E2E_DIR/in.txt"
volume=()
[ "$mode" = half ] && volume=(--volume 50)
started=$(date +%s.%N)
latency=()
[ "$mode" = latency ] && latency=(PULSE_LATENCY_MSEC=1000)
env "${latency[@]}" SDL_AUDIODRIVER=pulseaudio setsid timeout 300 "$program" "${volume[@]}" <"$E2E_DIR/in.txt" >"$E2E_DIR/out.txt" 2>"$E2E_DIR/err.txt" &
runner=$!
track_pid "$runner"
wait_until 60 "the program's stream never reached the server" pulse_has_sink_input
stopped=0 stops=0
case $mode in
  stop | short_stop)
    # As the third test's sweep begins, stopped for a while.
    stopped=3.5 stops=1
    [ "$mode" = short_stop ] && stopped=0.6 stops=3
    wait_until 60 "the third test did not begin" printed ">>> Abstieg:"
    stream=$(pactl list short sink-inputs | cut -f1)
    for ((i = 0; i < stops; ++i)); do
      [ "$i" -gt 0 ] && sleep 0.4
      kill -STOP -- -"$runner"
      sleep "$stopped"
      kill -CONT -- -"$runner"
    done
    # Taken for a lost device, a stop would have made the program open a new stream by the
    # time a later test begins.
    wait_until 60 "the fifth test did not begin" printed ">>>>> Schnelle Reaktion:"
    [ "$(pactl list short sink-inputs | cut -f1)" = "$stream" ] ||
      fail "the program's stream is not the one it had before it was stopped"
    stopped=$(awk -v s="$stopped" -v n="$stops" 'BEGIN { print s * n }')
    ;;
  server_stop)
    stopped=1 stops=1
    wait_until 60 "the third test did not begin" printed ">>> Abstieg:"
    stream=$(pactl list short sink-inputs | cut -f1)
    kill -STOP "$PULSE_PID"
    sleep "$stopped"
    kill -CONT "$PULSE_PID"
    wait_until 60 "the fifth test did not begin" printed ">>>>> Schnelle Reaktion:"
    [ "$(pactl list short sink-inputs | cut -f1)" = "$stream" ] ||
      fail "the program's stream is not the one it had before the server was stopped"
    ;;
  slow_server)
    wait_until 60 "the third test did not begin" printed ">>> Abstieg:"
    stops=0
    while pulse_has_sink_input; do
      [ "$stops" -lt 100 ] || fail "the program kept its stream through $stops stops of the server"
      kill -STOP "$PULSE_PID"
      sleep 0.4
      kill -CONT "$PULSE_PID"
      stops=$((stops + 1))
    done
    echo "the program gave its stream up after $stops stops of the server"
    ;;
  latency)
    # The stream holds a second of sound ahead of the listener, as the server counts it.
    wait_until 60 "the program's stream does not hold a second of sound" stream_holds_a_second
    echo "the server holds $(stream_buffer_usec) us of the program's stream"
    wait_until 120 "the question did not come" printed "[j/n]"
    asked=$(date +%s.%N)
    ;;
  restart)
    # As the second test's sweep begins; the new server takes the program's socket only
    # once its own recorder listens, so that recording holds all the program sends it.
    wait_until 60 "the second test did not begin" printed ">> Aufstieg:"
    kill -KILL "$PULSE_PID"
    wait "$PULSE_PID" 2>/dev/null || true
    rm -f "$E2E_DIR/pulse.sock"
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --enable-memfd=no --disallow-exit \
      --load="module-native-protocol-unix socket=$E2E_DIR/recorder.sock auth-anonymous=1" \
      --load="module-null-sink sink_name=nullsink rate=48000 format=float32le channels=1 norewinds=1" \
      >"$E2E_DIR/pulse2.log" 2>&1 &
    track_pid $!
    wait_until 60 "the new server did not start" eval 'pactl --server="unix:$E2E_DIR/recorder.sock" info >/dev/null 2>&1'
    record "$E2E_DIR/recorder.sock" "$E2E_DIR/rec2.raw"
    pactl --server="unix:$E2E_DIR/recorder.sock" load-module module-native-protocol-unix \
      "socket=$E2E_DIR/pulse.sock" auth-anonymous=1 >/dev/null || fail "the new server did not take the socket"
    ;;
esac
wait "$runner" || fail "the program failed ($?): $(cat "$E2E_DIR/err.txt")"
ended=$(date +%s.%N)

if [ "$mode" = slow_server ]; then
  [ "$(cat "$E2E_DIR/err.txt")" = "speakertest: the sound server is too slow; the rest of the show ran silently" ] ||
    fail "standard error: $(cat "$E2E_DIR/err.txt")"
else
  [ ! -s "$E2E_DIR/err.txt" ] || fail "it said: $(cat "$E2E_DIR/err.txt")"
fi
"$sim" --stdin "$E2E_DIR/in.txt" --stdout "$E2E_DIR/sim-out.txt" --trace >"$E2E_DIR/trace.txt"
cmp "$E2E_DIR/out.txt" "$E2E_DIR/sim-out.txt" || fail "standard output differs from the simulated run"
cycles=$(awk '$2 == "exit" { print $1 }' "$E2E_DIR/trace.txt")
# While the program stands still the server still plays what it was handed (up to two
# 40 ms buffers), so each stop delays the show by that much less. A stopped server asks
# for nothing meanwhile, and what its sink takes at once as it catches up when it goes on
# is silence: the show ends no earlier than the stop later.
# A server too slow holds the show back up to the 3 s after which the program goes on
# without it.
early=$(awk -v n="$stops" 'BEGIN { print 0.2 + 0.1 * n }')
[ "$mode" = server_stop ] && early=0
[ "$mode" = slow_server ] && stopped=3 early=0.2
awk -v a="$started" -v b="$ended" -v c="$cycles" -v s="$stopped" -v e="$early" \
  'BEGIN { d = b - a - c / 1193180 - s; print "the show took " d " s longer than simulated and stopped"; exit !(d > -e && d < 1.5) }' ||
  fail "the show took $(awk -v a="$started" -v b="$ended" 'BEGIN { print b - a }') s, the simulated one $cycles cycles and $stopped s stopped"
if [ "$mode" = latency ]; then
  # Its frame, on a simulated screen that shows what is printed (read to the end: a reader
  # that quits early can break the simulator's pipe).
  question=$("$sim" --stdin "$E2E_DIR/in.txt" --trace | awk '$2 == "frame" { at = $1 } !asked && /\[j\/n\]/ { print at; asked = 1 }')
  awk -v a="$started" -v q="$asked" -v c="$question" 'BEGIN { d = q - a - c / 1193180; print "the question came " d " s after its simulated moment"; exit !(d > -2 && d < 2) }' ||
    fail "the question came too far from its simulated moment"
fi
case $mode in
  plain | latency) "$check" "$E2E_DIR/trace.txt" "$E2E_DIR/rec.raw" --underruns "$underruns" ;;
  half) "$check" "$E2E_DIR/trace.txt" "$E2E_DIR/rec.raw" --underruns "$underruns" --gain 0.5 ;;
  stop | short_stop | server_stop)
    "$check" "$E2E_DIR/trace.txt" "$E2E_DIR/rec.raw" --stop "$(awk -v s="$stopped" -v n="$stops" 'BEGIN { print s / n }')" \
      --stops "$stops" --underruns "$underruns"
    ;;
  restart) "$check" "$E2E_DIR/trace.txt" "$E2E_DIR/rec.raw" --restarted "$E2E_DIR/rec2.raw" --within 1 --underruns "$underruns" ;;
esac
# The declined show's last sound is the fanfare's whole note C of octave 0: 65 Hz for 504
# periods of 2048/1193180 s (0.8651 s), then silence.
if [ -n "$last_tone" ] && [ "$mode" = plain ] && [ "$answers" = 'n\r\n' ]; then
  "$last_tone" "$E2E_DIR/rec.raw" 65 0.8651 || fail "the last tone is not C of octave 0 for a whole note"
fi
