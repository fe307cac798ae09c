#!/usr/bin/env python3
"""A terminal unknown to terminfo on a pseudo-terminal: when it answers no query, the
program runs in plain mode and writes no escape sequence after the query; when it
answers, the screen is drawn in cells.

    silent_terminal.py SPEAKERTEST
"""
import os
import select
import signal
import sys
import time

PROGRAM = sys.argv[1]
QUERY = b"\x1b[?u\x1b[c"
TITLE = b"Wir testen ihren PC-Speaker! Kostenlos!"
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)


def run(answers):
    """The output up to the title; the program is then ended."""
    pid, master = os.forkpty()
    if pid == 0:
        os.execve(PROGRAM, [PROGRAM], {"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                                        "HOME": os.environ.get("HOME", "/tmp"),
                                        "TERM": "no-such-terminal", "LANG": "C.UTF-8",
                                        "PULSE_SERVER": "unix:/nonexistent"})
    output = b""
    answered = False
    deadline = time.monotonic() + 60
    while TITLE not in output and time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 1)
        if not ready:
            continue
        try:
            output += os.read(master, 4096)
        except OSError:
            break
        if answers and not answered and QUERY in output:
            os.write(master, b"\x1b[?62;22c")  # device attributes, and no kitty flags
            answered = True
    os.kill(pid, signal.SIGTERM)
    os.waitpid(pid, 0)
    os.close(master)
    return output


silent = run(answers=False)
check(TITLE in silent, "no title from the silent terminal")
after_query = silent.split(QUERY, 1)[-1]
check(QUERY in silent, "the terminal was not asked")
check(b"\x1b" not in after_query, f"an escape sequence after the query: {after_query[:120]!r}")
check(b"plain text" in after_query, "no note that the show runs as plain text")

answering = run(answers=True)
check(b"\x1b[?2026h" in answering and b"plain text" not in answering,
      "the answering terminal did not get the screen in cells")

if failures:
    sys.exit(1)
print("2 passed, 0 failed")
