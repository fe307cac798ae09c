#!/usr/bin/env python3
"""The foreground colour of each row of a tmux pane, as the terminal shows it.

Reads `tmux capture-pane -p -e` on standard input (the escape codes carry from one
row to the next) and prints, for each row, the SGR parameters of the foreground colour
its first visible glyph is drawn in ("default" for none), or "-" for a blank row.
"""
import re
import sys

SGR = re.compile(r"\x1b\[([0-9;:]*)m")


def foreground_after(params, fg):
    """The foreground once the SGR parameters have been applied to `fg`."""
    values = params.replace(":", ";").split(";") if params else ["0"]
    i = 0
    while i < len(values):
        v = values[i] or "0"
        if v == "0" or v == "39":
            fg = "default"
        elif v in ("38",) and i + 1 < len(values):
            n = 3 if values[i + 1] == "2" else 1
            fg = ";".join(values[i:i + 2 + n])
            i += 1 + n
        elif len(v) == 2 and v[0] in "39" and v[1] in "01234567":
            fg = v
        i += 1
    return fg


def main():
    fg = "default"
    for line in sys.stdin.read().split("\n"):
        first = None
        at = 0
        for m in SGR.finditer(line):
            if first is None and line[at:m.start()].strip():
                first = fg
            fg = foreground_after(m.group(1), fg)
            at = m.end()
        if first is None and line[at:].strip():
            first = fg
        print(first if first is not None else "-")


if __name__ == "__main__":
    main()
