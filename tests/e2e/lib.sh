# Helpers for the end-to-end tests: a private tmux server, waiting for screen text, and a
# PulseAudio server with a null sink. Everything started here is stopped by its pid.
set -euo pipefail

E2E_DIR=$(mktemp -d "${TMPDIR:-/tmp}/speakertest-e2e.XXXXXX")
E2E_PIDS=()
TMUX_SOCKET="spk-$$"

cleanup() {
  local status=$? pid
  for pid in "${E2E_PIDS[@]:-}"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  for pid in "${E2E_PIDS[@]:-}"; do
    [ -n "$pid" ] && wait "$pid" 2>/dev/null || true
  done
  sleep 0.2
  rm -rf "$E2E_DIR" 2>/dev/null || true
  exit "$status"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  if [ -n "${TMUX_STARTED:-}" ]; then
    echo "--- screen:" >&2
    tmux -L "$TMUX_SOCKET" capture-pane -p -t t >&2 2>/dev/null || true
  fi
  exit 1
}

# A tmux server of our own with one 80 x 25 pane running a plain shell.
start_tmux() {
  local cols=${1:-80} rows=${2:-25}
  tmux -L "$TMUX_SOCKET" -f /dev/null new-session -d -s t -x "$cols" -y "$rows" \
    "env -i PATH=$PATH HOME=$E2E_DIR TERM=xterm-256color PS1='$ ' bash --norc --noprofile"
  local pid
  pid=$(tmux -L "$TMUX_SOCKET" display -p -t t '#{pid}')
  E2E_PIDS+=("$pid")
  TMUX_STARTED=1
  tmux -L "$TMUX_SOCKET" set -g status off
  tmux -L "$TMUX_SOCKET" resize-window -t t -x "$cols" -y "$rows" 2>/dev/null || true
}

keys() { tmux -L "$TMUX_SOCKET" send-keys -t t "$@"; }
screen() { tmux -L "$TMUX_SOCKET" capture-pane -p -t t; }
screen_colours() { tmux -L "$TMUX_SOCKET" capture-pane -p -e -t t; }
row() { screen | sed -n "${1}p" | sed 's/[[:space:]]*$//'; }
cursor_visible() { tmux -L "$TMUX_SOCKET" display -p -t t '#{cursor_flag}'; }

# Waits until the screen holds the text (a fixed string), up to the given seconds.
wait_for() {
  local text=$1 seconds=${2:-30} i
  for ((i = 0; i < seconds * 10; i++)); do
    if screen | grep -qF -- "$text"; then return 0; fi
    sleep 0.1
  done
  fail "no '$text' on the screen after ${seconds}s"
}

expect_row() {
  local n=$1 want=$2 got
  got=$(row "$n")
  [ "$got" = "$want" ] || fail "row $n is '$got', not '$want'"
}

# A PulseAudio server with a 48 kHz float mono null sink, on a socket of its own.
start_pulse() {
  export HOME=$E2E_DIR XDG_RUNTIME_DIR=$E2E_DIR/run
  mkdir -p "$XDG_RUNTIME_DIR"
  local sock=$E2E_DIR/pulse.sock
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --enable-memfd=no --disallow-exit \
    --load="module-native-protocol-unix socket=$sock auth-anonymous=1" \
    --load="module-null-sink sink_name=nullsink rate=48000 format=float32le channels=1 norewinds=1" \
    >"$E2E_DIR/pulse.log" 2>&1 &
  PULSE_PID=$!
  E2E_PIDS+=("$PULSE_PID")
  export PULSE_SERVER=unix:$sock
  local i
  for ((i = 0; i < 100; i++)); do
    pactl info >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  cat "$E2E_DIR/pulse.log" >&2
  fail "the PulseAudio server did not start"
}
