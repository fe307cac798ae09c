#!/usr/bin/env bash
# The audio tests beside a sound server of the user's: with PULSE_RUNTIME_PATH and
# PULSE_SERVER pointing at a running server (as in a desktop session), a whole show
# through the test's own server still passes, and the user's server never sees the show.
#   beside_user_server.sh AUDIO_SHOW_SCRIPT ARGS...
source "$(dirname "$0")/lib.sh"

# The user's server: a runtime directory of its own with its pid file and socket.
user_runtime=$E2E_DIR/user-runtime
mkdir -p "$user_runtime"
PULSE_RUNTIME_PATH=$user_runtime pulseaudio -n --daemonize=no --exit-idle-time=-1 --enable-memfd=no --disallow-exit \
  --load="module-native-protocol-unix auth-anonymous=1" --load="module-null-sink sink_name=usersink" \
  >"$E2E_DIR/user-pulse.log" 2>&1 &
track_pid $!
user_server=unix:$user_runtime/native
user_server_up() { pactl --server="$user_server" info >/dev/null 2>&1; }
wait_until 60 "the user's server did not start" user_server_up
[ -s "$user_runtime/pid" ] || fail "the user's server wrote no pid file"
# Every client that connects gets the next index: the one of a look before the show and of
# one after it differ by one exactly when nothing else connected in between.
client_index() { pactl --server="$user_server" info | awk -F': ' '$1 == "Client Index" { print $2 }'; }
before=$(client_index)

PULSE_RUNTIME_PATH=$user_runtime PULSE_SERVER=$user_server bash "$@" || fail "the audio test failed beside the user's server"
after=$(client_index)
[ "$after" = $((before + 1)) ] || fail "$((after - before - 1)) clients of the test connected to the user's server"
echo "1 passed, 0 failed"
