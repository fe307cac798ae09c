#!/usr/bin/env bash
# The kitty keyboard protocol against a real kitty (under Xvfb, software OpenGL), keys
# injected through XTEST: Pause holds the show and an ordinary key resumes it,
# Ctrl+Pause is Ctrl+Break, Ctrl+Left and F1 reach the line editor as the tables say, a
# held key repeats, a lone Shift ends the key wait, and the protocol is popped at the end.
#   kitty_keys.sh SPEAKERTEST XTEST_KEYS
source "$(dirname "$0")/lib.sh"
program=$1 xkeys=$2

display=":$((100 + $$ % 800))"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$E2E_DIR/xvfb.log" 2>&1 &
E2E_PIDS+=($!)
export DISPLAY=$display LIBGL_ALWAYS_SOFTWARE=1
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || fail "Xvfb did not start"
sock=$E2E_DIR/kitty.sock
kitty -o allow_remote_control=yes --listen-on "unix:$sock" -o initial_window_width=80c \
  -o initial_window_height=25c -o remember_window_size=no --config NONE \
  env -i PATH="$PATH" HOME="$E2E_DIR" TERM=xterm-kitty PS1='$ ' bash --norc --noprofile \
  >"$E2E_DIR/kitty.log" 2>&1 &
E2E_PIDS+=($!)

text() { kitty @ --to "unix:$sock" get-text 2>/dev/null; }
krow() { text | sed -n "${1}p" | sed 's/[[:space:]]*$//'; }
send() { kitty @ --to "unix:$sock" send-text "$1" >/dev/null; }
kwait() {
  local what=$1 seconds=${2:-30} i
  for ((i = 0; i < seconds * 10; i++)); do
    text | grep -qF -- "$what" && return 0
    sleep 0.1
  done
  text >&2 || true
  fail "no '$what' in kitty after ${seconds}s"
}
kexpect() {
  local got
  got=$(krow "$1")
  [ "$got" = "$2" ] || { text >&2; fail "kitty row $1 is '$got', not '$2'"; }
}
press() { "$xkeys" "$@"; }

kwait '$' 30
send $'echo warm\n'
kwait warm 10

# Pause during the first sweep holds the show; an ordinary key resumes it.
send "clear; $program; echo EXIT=\$?"$'\n'
kwait "> Tonumfang:" 15
sleep 1
press Pause
sleep 8
kexpect 2 "> Tonumfang:"
press down:Shift_L up:Shift_L   # a modifier does not end the pause
sleep 1
kexpect 2 "> Tonumfang:"
press q
kwait "> Tonumfang: OK" 3
# Ctrl+Pause is Ctrl+Break: the program is interrupted at the next question.
kwait ">> Aufstieg:" 5
press ctrl+Pause
kwait "Soll der Fehler behoben werden [j/n]" 90
kwait "*Unterbrochen*" 5
kexpect 5 "*Unterbrochen*"
kwait "Beliebige Taste zum Fortsetzen" 5
sleep 0.5
press q
kwait "EXIT=0" 5
# The protocol was popped: the shell reads plain keys again.
press e c h o space p o p p e d Return
kwait "popped" 5
text | grep -q '^popped' || fail "the shell did not get plain keys after the end"

# A signal from outside pops the protocol too.
send "clear; sh -c 'echo \$\$ > $E2E_DIR/kpid; exec $program'; echo EXIT=\$?"$'\n'
kwait "> Tonumfang:" 15
kill -TERM "$(cat "$E2E_DIR/kpid")"
kwait "EXIT=143" 5
sleep 1
press e c h o space s i g n a l e d Return
kwait "signaled" 5
text | grep -q '^signaled' || fail "the shell did not get plain keys after SIGTERM"

# The line editor under the protocol; a lone Shift ends the report's key wait.
send "clear; $program; echo EXIT=\$?"$'\n'
kwait "Soll der Fehler behoben werden [j/n]" 90
sleep 0.5
press a b c ctrl+Left x
sleep 0.5
kexpect 5 "xbc"
press F1 down:Shift_L up:Shift_L End
sleep 0.5
kexpect 5 "xbc"
press hold:z:900
sleep 0.5
case "$(krow 5)" in xbczzz*) ;; *) text >&2; fail "a held key did not repeat: '$(krow 5)'" ;; esac
press Escape n Return
kwait " 3" 5
kwait "Unbehobene Fehler:" 10
sleep 0.5
press down:Shift_L up:Shift_L
kwait "EXIT=0" 5
echo "2 passed, 0 failed"
