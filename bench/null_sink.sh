# Starts a PulseAudio server with a 48 kHz float mono null sink in DIR, on a socket of its
# own; sets NULL_SINK_PID and exports PULSE_SERVER, HOME and XDG_RUNTIME_DIR.
#   source bench/null_sink.sh; start_null_sink DIR
start_null_sink() {
  local dir=$1
  export HOME=$dir XDG_RUNTIME_DIR=$dir/run
  mkdir -p "$XDG_RUNTIME_DIR"
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --enable-memfd=no \
    --load="module-native-protocol-unix socket=$dir/sock auth-anonymous=1" \
    --load="module-null-sink sink_name=nullsink rate=48000 format=float32le channels=1 norewinds=1" \
    >"$dir/pulse.log" 2>&1 &
  NULL_SINK_PID=$!
  export PULSE_SERVER=unix:$dir/sock
  for _ in $(seq 50); do pactl info >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "the PulseAudio server did not start" >&2
  return 1
}
