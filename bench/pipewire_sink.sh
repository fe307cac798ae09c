# Starts a PipeWire server of its own in DIR (a session bus, pipewire, its session
# manager and its PulseAudio-protocol server) with a 48 kHz float mono null sink as the
# default sink; sets PIPEWIRE_PIDS and exports PULSE_SERVER, HOME and XDG_RUNTIME_DIR.
#   source bench/pipewire_sink.sh; start_pipewire_sink DIR
has_pipewire() { command -v pipewire >/dev/null && command -v pipewire-pulse >/dev/null && command -v wireplumber >/dev/null && command -v dbus-daemon >/dev/null; }
start_pipewire_sink() {
  local dir=$1
  export HOME=$dir XDG_RUNTIME_DIR=$dir/run
  unset PIPEWIRE_RUNTIME_DIR PIPEWIRE_REMOTE PIPEWIRE_CONFIG_DIR PIPEWIRE_LATENCY PULSE_LATENCY_MSEC
  mkdir -p "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$dir/bus
  PIPEWIRE_PIDS=()
  dbus-daemon --session --nofork --address="$DBUS_SESSION_BUS_ADDRESS" >"$dir/dbus.log" 2>&1 &
  PIPEWIRE_PIDS+=($!)
  pipewire >"$dir/pipewire.log" 2>&1 &
  PIPEWIRE_PIDS+=($!)
  for _ in $(seq 50); do [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && break; sleep 0.1; done
  wireplumber >"$dir/wireplumber.log" 2>&1 &
  PIPEWIRE_PIDS+=($!)
  pipewire-pulse >"$dir/pipewire-pulse.log" 2>&1 &
  PIPEWIRE_PIDS+=($!)
  export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
  for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl load-module module-null-sink sink_name=nullsink rate=48000 format=float32le channels=1 >/dev/null || return 1
  for _ in $(seq 50); do pactl set-default-sink nullsink 2>/dev/null && pactl info | grep -q 'Default Sink: nullsink' && return 0; sleep 0.1; done
  echo "the PipeWire server did not start" >&2
  return 1
}
