#!/usr/bin/env python3
"""The program on a pseudo-terminal that answers as kitty does and keeps count of the
keyboard flags pushed and popped: stops and continues, a terminal that stops reading
while the window is resized, the signals that end the program, and the host key.

    kitty_pty.py SPEAKERTEST
"""
import fcntl
import os
import re
import select
import signal
import struct
import sys
import termios
import time

PROGRAM = sys.argv[1]
PUSH = re.compile(rb"\x1b\[>(\d*)u")
POP = re.compile(rb"\x1b\[<(\d*)u")
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)


class Run:
    """One run of the program as the session leader on a fresh pseudo-terminal."""

    def __init__(self):
        self.master, slave = os.openpty()
        self.set_size(25, 80)
        self.found = termios.tcgetattr(slave)
        self.pid = os.fork()
        if self.pid == 0:
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            for fd in (0, 1, 2):
                os.dup2(slave, fd)
            env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "xterm-kitty",
                   "HOME": os.environ.get("HOME", "/tmp")}
            if "TSAN_OPTIONS" in os.environ:  # a run of a build with ThreadSanitizer
                env["TSAN_OPTIONS"] = os.environ["TSAN_OPTIONS"]
            os.execve(PROGRAM, [PROGRAM], env)
        self.slave = slave  # kept open to read the modes
        self.output = b""
        self.depth = 0  # the kitty flags the program has pushed and not popped
        self.pushes = 0
        self.status = None

    def set_size(self, rows, columns):
        fcntl.ioctl(self.master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def take(self, data):
        self.output += data
        # The queries are answered as kitty answers them: flags 0, then the attributes.
        if b"\x1b[?u" in data:
            os.write(self.master, b"\x1b[?0u\x1b[?62;c")
        for m in re.finditer(rb"\x1b\[>(\d*)u|\x1b\[<(\d*)u", data):
            if m.group(0).startswith(b"\x1b[>"):
                self.depth += 1
                self.pushes += 1
            else:
                self.depth -= int(m.group(2) or b"1")

    def read_for(self, seconds, until=None, since=0):
        """Reads what the program writes, up to `seconds` or until `until` appears in
        the output from offset `since` on."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if until is not None and until in self.output[since:]:
                return True
            r, _, _ = select.select([self.master], [], [], 0.05)
            if r:
                try:
                    data = os.read(self.master, 65536)
                except OSError:
                    return until is None
                if not data:
                    return until is None
                self.take(data)
        return until is None or until in self.output[since:]

    def stopped(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG | os.WUNTRACED)
            if pid and os.WIFSTOPPED(status):
                return True
            self.read_for(0.05)
        return False

    def ended(self, seconds, reading=True):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = status
                return True
            if reading:
                self.read_for(0.02)
            else:
                time.sleep(0.02)
        return False

    def modes_found(self):
        return termios.tcgetattr(self.slave) == self.found

    def cursor_shown(self):
        return self.output.rfind(b"\x1b[?25h") > self.output.rfind(b"\x1b[?25l")

    def check_ended_with(self, code, what):
        """The program has exited with `code` and given everything back."""
        check(self.status is not None and os.WIFEXITED(self.status) and os.WEXITSTATUS(self.status) == code,
              f"{what}: status {self.status}")
        check(self.depth == 0, f"{what}: kitty flags left pushed (depth {self.depth})")
        check(self.modes_found(), f"{what}: the modes were not given back")
        check(self.cursor_shown(), f"{what}: the cursor is hidden")

    def finish(self):
        if self.status is None:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        os.close(self.master)
        os.close(self.slave)


TITLE = "Wir testen ihren PC-Speaker! Kostenlos!".encode()
STAGE = "> Tonumfang:".encode()
QUESTION = "Soll der Fehler behoben werden [j/n]".encode()
REPORT = "Unbehobene Fehler:".encode()

# Stopped by the terminal's stop key (SIGTSTP) and continued: the flags are popped while
# stopped and pushed again once. Stopped from outside (SIGSTOP, which cannot be caught)
# and continued, and a lone continue: nothing is pushed again. The end pops them.
run = Run()
check(run.read_for(10, TITLE), "the title did not come")
# The first frame does not wait for the answer; the flags follow it.
check(run.read_for(10, b"\x1b[>"), "the kitty flags were not pushed")
check(run.pushes == 1 and run.depth == 1, f"kitty flags after the start: {run.pushes} pushes, depth {run.depth}")
check(run.read_for(10, STAGE), "the first sweep did not come")
os.kill(run.pid, signal.SIGTSTP)
check(run.stopped(5), "SIGTSTP did not stop the program")
run.read_for(0.2)
check(run.depth == 0, f"kitty flags pushed while stopped (depth {run.depth})")
check(run.modes_found(), "the modes were not given back while stopped")
check(run.cursor_shown(), "the cursor is hidden while stopped")
mark = len(run.output)
os.kill(run.pid, signal.SIGCONT)
check(run.read_for(5, TITLE, since=mark), "no redraw after the continue")
run.read_for(0.5)
check(run.depth == 1 and run.pushes == 2, f"after SIGCONT: {run.pushes} pushes, depth {run.depth}")
check(not run.modes_found(), "raw mode not taken again after the continue")
os.kill(run.pid, signal.SIGSTOP)
check(run.stopped(5), "SIGSTOP did not stop the program")
os.kill(run.pid, signal.SIGCONT)
run.read_for(1)
os.kill(run.pid, signal.SIGCONT)
run.read_for(1)
check(run.depth == 1 and run.pushes == 2, f"after SIGSTOP/SIGCONT and a lone SIGCONT: {run.pushes} pushes, depth {run.depth}")
check(not run.cursor_shown(), "the cursor shows after the continues")
# Then the show to its end, answered as kitty sends the keys with these flags.
check(run.read_for(120, QUESTION), "the question did not come")
os.write(run.master, b"\x1b[110u\x1b[13u")
check(run.read_for(30, REPORT), "the report did not come")
os.write(run.master, b"\x1b[120u")
check(run.ended(10), "the last key did not end the program")
run.read_for(0.2)
run.check_ended_with(0, "the end")
run.finish()
print("stop and continue: done")

# The terminal stops reading for 10 s while the window is resized again and again; then
# SIGTERM ends the program within a second though the terminal still does not read. In
# the second run the terminal reads again at once and gets the give-back bytes.
for resumes in (False, True):
    run = Run()
    check(run.read_for(10, STAGE), "the first sweep did not come")
    deadline = time.monotonic() + 10
    size = 0
    while time.monotonic() < deadline:
        size += 1
        run.set_size(24 + size % 2, 80)
        time.sleep(0.05)
    sent = time.monotonic()
    os.kill(run.pid, signal.SIGTERM)
    ended = run.ended(5, reading=resumes)
    took = time.monotonic() - sent
    print(f"SIGTERM ended the program {took:.3f} s after it was sent (terminal reading: {resumes})")
    # The program gives up on the terminal within a second; the rest is room for a busy
    # machine's scheduler (the figure above is the measure).
    check(ended and took < 2.5, f"SIGTERM took {took:.3f} s while the terminal did not read")
    check(run.modes_found(), "the modes were not given back after SIGTERM")
    if resumes:
        run.read_for(0.5)
        check(run.depth == 0, f"the give-back did not pop the kitty flags (depth {run.depth})")
        check(run.cursor_shown(), "the give-back did not show the cursor")
    run.finish()
print("a terminal that does not read: done")

# Signals whose default is to terminate end the program through the give-back.
for sig in (signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGXCPU):
    run = Run()
    check(run.read_for(10, TITLE), "the title did not come")
    os.kill(run.pid, sig)
    check(run.ended(5), f"{sig.name} did not end the program")
    run.read_for(0.2)
    check(run.status is not None and os.WIFSIGNALED(run.status) and os.WTERMSIG(run.status) == sig,
          f"{sig.name}: status {run.status}")
    check(run.depth == 0, f"{sig.name}: kitty flags left pushed")
    check(run.modes_found(), f"{sig.name}: the modes were not given back")
    check(run.cursor_shown(), f"{sig.name}: the cursor is hidden")
    run.finish()
print("terminating signals: done")

# The host key, Ctrl+F9, during a sweep as kitty sends it with the flags pushed: going
# down (its event type given, or left to its default) and up again. It ends the program
# at once: exit 0, the flags popped, the modes and the cursor as found.
for keys in (b"\x1b[20;5:1~\x1b[20;5:3~", b"\x1b[20;5~\x1b[20;5:3~"):
    run = Run()
    check(run.read_for(10, STAGE), "the first sweep did not come")
    os.write(run.master, keys)
    check(run.ended(30), f"Ctrl+F9 ({keys!r}) did not end the program")
    run.read_for(0.2)
    run.check_ended_with(0, "Ctrl+F9")
    run.finish()
print("the host key: done")

if failures:
    print(f"{len(failures)} failed", file=sys.stderr)
    sys.exit(1)
print("4 passed, 0 failed")
