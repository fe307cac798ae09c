#!/usr/bin/env python3
"""How soon a stop (SIGTSTP) is served in each kind of wait of the show: a sound wait
(the first sweep), a delay (the countdown), the line editor (the question) and a key wait
(the report). The program runs as the session leader on a pseudo-terminal; the figure is
the time from the signal to the process being stopped (waitpid), over several stops.

    bench/stop_latency.py SPEAKERTEST [STOPS_PER_WAIT]
"""
import os
import select
import signal
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import pty_child  # noqa: E402

program = sys.argv[1]
stops = int(sys.argv[2]) if len(sys.argv) > 2 else 5

pid, master = pty_child.start(program, {"PATH": "/usr/bin:/bin", "TERM": "xterm-256color"})
output = b""


def read_until(text, seconds):
    global output
    start = len(output)
    deadline = time.monotonic() + seconds
    while text not in output[start:] and time.monotonic() < deadline:
        if select.select([master], [], [], 0.05)[0]:
            output += os.read(master, 65536)
    if text not in output[start:]:
        sys.exit(f"no {text!r} within {seconds} s; last output {output[-300:]!r}")


def drain(seconds):
    global output
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if select.select([master], [], [], 0.02)[0]:
            output += os.read(master, 65536)


def stop_latencies():
    took = []
    for _ in range(stops):
        sent = time.monotonic()
        os.kill(pid, signal.SIGTSTP)
        _, status = os.waitpid(pid, os.WUNTRACED)
        took.append((time.monotonic() - sent) * 1000)
        assert os.WIFSTOPPED(status)
        os.kill(pid, signal.SIGCONT)
        drain(0.05)
    return took


def report(wait, took):
    print(f"{wait:12} stop served in {statistics.median(took):6.2f} ms median, {max(took):6.2f} ms worst "
          f"({len(took)} stops)")


read_until("> Tonumfang:".encode(), 15)
report("sound wait", stop_latencies())
read_until("Soll der Fehler behoben werden [j/n]".encode(), 120)
drain(0.3)
report("line editor", stop_latencies())
os.write(master, b"n\r")
drain(0.5)  # into the countdown's three one-second delays
report("delay", stop_latencies())
read_until("Unbehobene Fehler:".encode(), 30)
drain(0.3)
report("key wait", stop_latencies())
os.write(master, b"x")
os.waitpid(pid, 0)
