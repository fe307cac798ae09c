# Helpers for the end-to-end tests: a private tmux server, waiting for screen text, and a
# PulseAudio server with a null sink. Everything started here is stopped by its pid.
#
# Every wait polls for a state that only the awaited event can bring about, up to a
# generous deadline; no fixed pause decides a result. A script that reads another screen
# (kitty) defines its own screen() after sourcing this file; the waits use it.
set -euo pipefail

E2E_DIR=$(mktemp -d "${TMPDIR:-/tmp}/speakertest-e2e.XXXXXX")
E2E_PIDS=()
TMUX_SOCKET="spk-$$-${E2E_DIR##*.}"

# The user's own sound server stays out of every test: nothing a test runs may reach it or
# collide with it (its runtime directory holds its pid file and socket, which a private
# server started here would otherwise find). The route to the sound is each test's choice.
unset PULSE_SERVER PULSE_RUNTIME_PATH PULSE_STATE_PATH PULSE_COOKIE PULSE_CLIENTCONFIG \
  PULSE_CONFIG PULSE_CONFIG_PATH PULSE_SINK PULSE_SOURCE PULSE_PROP PULSE_LATENCY_MSEC \
  PIPEWIRE_RUNTIME_DIR PIPEWIRE_REMOTE PIPEWIRE_CONFIG_DIR PIPEWIRE_LATENCY XDG_CONFIG_HOME \
  SPEAKERTEST_AUDIO
export HOME=$E2E_DIR XDG_RUNTIME_DIR=$E2E_DIR/run
mkdir -p "$XDG_RUNTIME_DIR"

# The processes a test started, each as PID:START (its start time in clock ticks since
# boot), so that the cleanup never hits a process that took the pid of one already gone:
# pids come round again within minutes on a busy machine.
start_time_of() { sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | awk '{print $20}'; }
track_pid() { E2E_PIDS+=("$1:$(start_time_of "$1")"); }

cleanup() {
  local status=$? entry pid
  for entry in "${E2E_PIDS[@]:-}"; do
    pid=${entry%%:*}
    [ -n "$pid" ] && [ "$(start_time_of "$pid")" = "${entry#*:}" ] && kill "$pid" 2>/dev/null || true
  done
  for entry in "${E2E_PIDS[@]:-}"; do
    pid=${entry%%:*}
    [ -n "$pid" ] && wait "$pid" 2>/dev/null || true
  done
  [ -n "${TMUX_STARTED:-}" ] && tmux -L "$TMUX_SOCKET" kill-server 2>/dev/null || true
  rm -rf "$E2E_DIR" 2>/dev/null || true
  exit "$status"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  if [ -n "${TMUX_STARTED:-}${SCREEN_STARTED:-}" ]; then
    echo "--- screen:" >&2
    screen >&2 2>/dev/null || true
  fi
  exit 1
}

# A tmux server of our own with one 80 x 25 pane running a plain shell.
start_tmux() {
  local cols=${1:-80} rows=${2:-25}
  tmux -L "$TMUX_SOCKET" -f /dev/null new-session -d -s t -x "$cols" -y "$rows" \
    "env -i PATH=$PATH HOME=$E2E_DIR TERM=xterm-256color LANG=C.UTF-8 PS1='$ ' bash --norc --noprofile"
  local pid
  pid=$(tmux -L "$TMUX_SOCKET" display -p -t t '#{pid}')
  track_pid "$pid"
  TMUX_STARTED=1
  tmux -L "$TMUX_SOCKET" set -g status off
  tmux -L "$TMUX_SOCKET" resize-window -t t -x "$cols" -y "$rows" 2>/dev/null || true
}

keys() { tmux -L "$TMUX_SOCKET" send-keys -t t "$@"; }
screen() { tmux -L "$TMUX_SOCKET" capture-pane -p -t t; }
screen_colours() { tmux -L "$TMUX_SOCKET" capture-pane -p -e -t t; }
row() { screen | sed -n "${1}p" | sed 's/[[:space:]]*$//'; }
cursor_visible() { tmux -L "$TMUX_SOCKET" display -p -t t '#{cursor_flag}'; }
cursor_shown() { [ "$(cursor_visible)" = 1 ]; }

# Polls a command until it succeeds: wait_until SECONDS WHAT COMMAND [ARGS...]. WHAT names
# the awaited event in the failure message.
wait_until() {
  local seconds=$1 what=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$what: not within ${seconds}s"
    sleep 0.1
  done
}

screen_has() { screen | grep -qF -- "$1"; }
screen_has_line() { screen | sed 's/[[:space:]]*$//' | grep -qxF -- "$1"; }
row_is() { [ "$(row "$1")" = "$2" ]; }
row_matches() { row "$1" | grep -qx -- "$2"; }

# The screen holds the text (a fixed string) somewhere.
wait_for() { wait_until "${2:-30}" "no '$1' on the screen" screen_has "$1"; }
# Some row of the screen is exactly the text (trailing blanks aside).
wait_line() { wait_until "${2:-30}" "no line '$1' on the screen" screen_has_line "$1"; }
# Row N becomes the text within the seconds (the screen is shown if it does not).
wait_row() { wait_until "${3:-30}" "row $1 did not become '$2'" row_is "$1" "$2"; }
# Row N becomes a match of the basic regular expression (the whole row) within the seconds.
wait_row_matching() { wait_until "${3:-30}" "row $1 did not match '$2'" row_matches "$1" "$2"; }

# Runs the command (a key press) again and again, a second apart, until the check (a
# command line) holds: for a key wait that throws away the keys of its first moments, as
# the key prompt after an error or an interruption does.
#   repeat_until SECONDS WHAT CHECK COMMAND [ARGS...]
repeat_until() {
  local seconds=$1 what=$2 check=$3 i
  shift 3
  local deadline=$((SECONDS + seconds))
  while "$@"; do
    for ((i = 0; i < 10; i++)); do
      eval "$check" && return 0
      sleep 0.1
    done
    [ "$SECONDS" -lt "$deadline" ] || fail "$what: not within ${seconds}s"
  done
  fail "'$*' failed"
}
# The same until some row of the screen is the text.
repeat_until_line() {
  local seconds=$1 text=$2
  shift 2
  repeat_until "$seconds" "no line '$text' on the screen" 'screen_has_line "$text"' "$@"
}

expect_row() {
  local n=$1 want=$2 got
  got=$(row "$n")
  [ "$got" = "$want" ] || fail "row $n is '$got', not '$want'"
}

# A shell command that prints a marker, and the marker as printed. The typed command holds
# the marker as arithmetic, so the marker on a line of its own means the command has run.
MARK_COUNT=0
next_mark() {
  MARK_COUNT=$((MARK_COUNT + 1))
  MARK_CMD="echo \"mark-\$(($MARK_COUNT * 7))-\""
  MARK_TEXT="mark-$((MARK_COUNT * 7))-"
}

# Runs the program ($program) in the shell with its pid in $pid, the modes before it in
# $E2E_DIR/before, and its exit code printed after it as EXIT=n.
run_program() {
  rm -f "$E2E_DIR/pid"
  keys "clear; stty -g > $E2E_DIR/before; sh -c 'echo \$\$ > $E2E_DIR/pid; exec $program'; echo EXIT=\$?" Enter
  # The pid is written after the clear, so the title seen after it is this run's.
  wait_until 30 "the program did not start" test -s "$E2E_DIR/pid"
  pid=$(cat "$E2E_DIR/pid")
  wait_for "Wir testen ihren PC-Speaker! Kostenlos!" 30
}

# After the program ended: the modes as the shell sees them now, and the cursor.
check_given_back() {
  local what=$1
  next_mark
  keys "stty -g > $E2E_DIR/after; $MARK_CMD" Enter
  wait_line "$MARK_TEXT" 30
  cmp -s "$E2E_DIR/before" "$E2E_DIR/after" || fail "$what: the terminal modes were not given back"
  cursor_shown || fail "$what: the cursor is not shown again"
}

# The process with the pid is gone (reaped, or a zombie nobody waits for).
process_gone() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) || return 0
  case "$state" in Z*) return 0 ;; esac
  return 1
}
process_stopped() { case "$(ps -o stat= -p "$1" 2>/dev/null)" in T*) return 0 ;; esac; return 1; }

# A PulseAudio server with a 48 kHz float mono null sink, on a socket of its own; the
# sink's further arguments (default norewinds=1) may be given.
start_pulse() {
  local sock=$E2E_DIR/pulse.sock sink_args=${1-norewinds=1}
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --enable-memfd=no --disallow-exit \
    --load="module-native-protocol-unix socket=$sock auth-anonymous=1" \
    --load="module-null-sink sink_name=nullsink rate=48000 format=float32le channels=1 $sink_args" \
    >"$E2E_DIR/pulse.log" 2>&1 &
  PULSE_PID=$!
  track_pid "$PULSE_PID"
  export PULSE_SERVER=unix:$sock
  local deadline=$((SECONDS + 60))
  until pactl info >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$deadline" ] || { cat "$E2E_DIR/pulse.log" >&2; fail "the PulseAudio server did not start"; }
    sleep 0.1
  done
}

# Whether the PulseAudio server has a stream from a client playing or recording.
pulse_has_sink_input() { [ -n "$(pactl list short sink-inputs 2>/dev/null)" ]; }
pulse_has_source_output() { [ -n "$(pactl list short source-outputs 2>/dev/null)" ]; }
