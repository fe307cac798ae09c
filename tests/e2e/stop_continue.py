#!/usr/bin/env python3
"""A stop followed within 1 ms by a continue, 300 times, on the program's own
pseudo-terminal: after each pair the program is running and serves the next request (a
resize, whose notice names the new size), so no continue was used up before the stop
it was to end. Then the show goes on to its end.

    stop_continue.py SPEAKERTEST
"""
import os
import select
import signal
import sys
import tempfile
import time

import pty_child

PROGRAM = sys.argv[1]
PAIRS = 300
# The continue follows the stop by 0 to 0.9 ms, spread over the pairs.
GAP_NS = 900_000
TITLE = "Wir testen ihren PC-Speaker! Kostenlos!".encode()
QUESTION = "Soll der Fehler behoben werden [j/n]".encode()
REPORT = "Unbehobene Fehler:".encode()


def fail(what):
    print("FAIL:", what, file=sys.stderr)
    print("1 failed")
    sys.exit(1)


columns = 79
home = tempfile.mkdtemp(prefix="speakertest-stop-")
# No sound server, no sound card: the show runs silently on its own clock.
pid, master = pty_child.start(PROGRAM, {
    "PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "xterm-256color", "HOME": home,
    "XDG_RUNTIME_DIR": home, "PULSE_SERVER": "unix:" + home + "/no-server", "SDL_AUDIODRIVER": "dummy"},
    columns=columns)
output = bytearray()


def read_until(text, since, seconds):
    """Reads the program's output until `text` is in it from offset `since` on."""
    deadline = time.monotonic() + seconds
    while text not in output[since:]:
        left = deadline - time.monotonic()
        if left <= 0:
            return False
        r, _, _ = select.select([master], [], [], min(left, 1.0))
        if r:
            try:
                data = os.read(master, 65536)
            except OSError:
                return False
            if not data:
                return False
            output.extend(data)
        # The question comes with the show's pace; a stopped program never answers.
    return True


def state():
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0]


try:
    if not read_until(TITLE, 0, 30):
        fail("the title did not come")
    within_1ms = 0
    for n in range(PAIRS):
        # Some of the continues land where the program is about to stop itself.
        gap = n * GAP_NS // PAIRS
        sent = time.perf_counter_ns()
        os.kill(pid, signal.SIGTSTP)
        while time.perf_counter_ns() - sent < gap:
            pass
        os.kill(pid, signal.SIGCONT)
        within_1ms += time.perf_counter_ns() - sent < 1_000_000
        # The resize is served only after the stop before it: its notice means the
        # program ran on after that stop.
        columns = 78 if columns == 79 else 79
        mark = len(output)
        pty_child.set_size(master, 25, columns)
        if not read_until(f"this one is {columns} x 25".encode(), mark, 30):
            fail(f"pair {n + 1}: the program did not go on (state {state()})")
        if state() in ("T", "t"):
            fail(f"pair {n + 1}: the program is stopped after it went on")
    print(f"{PAIRS} stops each followed by a continue ({within_1ms} within 1 ms): the program ran on every time")
    pty_child.set_size(master, 25, 80)
    if not read_until(QUESTION, 0, 120):
        fail(f"the question did not come (state {state()})")
    os.write(master, b"n\r")
    if not read_until(REPORT, 0, 30):
        fail("the report did not come")
    mark = len(output)
    os.write(master, b"x")
    _, status = os.waitpid(pid, 0)
    pid = 0
    if not (os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0):
        fail(f"the program ended with status {status}")
    print("1 passed, 0 failed")
finally:
    if pid:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
    os.close(master)
