#!/usr/bin/env python3
"""The show in a real browser: Debian's chromium, headless, drives the page through the
DevTools protocol with real key and mouse events. Three runs, one after the other on the
page's "run again" control:
  1. started by Shift (which cannot unlock the page's audio: the prompt stays and says
     what can) and then a letter; the declined path ("n"); a lone Shift ends the report;
     the keys that follow the end do not start another run;
  2. the repaired path with the extra test ("j", "j"); a key after each report;
  3. Ctrl+PrtSc at the title (the printer text offered for download holds what follows),
     Ctrl+C at the question, then a key at the prompt.
For each run, the page's record of its keys is played back on the simulated machine
(speakertest-sim --keys, at the same cycles, from the same time of day), and then:
  - the page's record (every frame, tone, speaker switch, clock change and key, with its
    cycle) is the simulated one, line for line;
  - every screen that the page's DOM showed is one of the simulated frames, and every
    frame that stood for a quarter of a second or more (title, headings, status screens,
    questions, the bar, the counts, the reports) was shown, in order;
  - the audio output, tapped inside the page's audio graph (the show's samples, without
    the silence of a gap when a busy machine held the page off), holds every edge of the
    square wave that the simulated tone events give (timer chip in square-wave mode) at
    its time within one sample, aligned once a run, and no edge besides; each tone's
    pitch follows from its edges.
  web_show.py BUILD_WEB_DIR SPEAKERTEST_SIM     (SPK_WEB_SCREENSHOT=FILE: the page at the
                                                 first report, as a PNG)
"""
import array
import base64
import bisect
import functools
import http.server
import os
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), 'web'))
from cdp import Browser  # noqa: E402

TIMER_HZ = 1193180
LEAD = 24000          # samples the page renders ahead (0.5 s): room for a busy machine
FRAME_STANDS = TIMER_HZ // 4
SHIFT, CTRL = 8, 2

# Reads the DOM: each state of the screen's rows as the simulator writes a frame.
COLLECTOR = r"""
window.__screens = [];
new MutationObserver(() => {
  const rows = document.querySelectorAll('#lines > div');
  if (rows.length !== 25) return;
  const out = [];
  for (const row of rows) {
    const runs = Array.from(row.children).map((sp) => {
      const f = +/\bf(\d+)/.exec(sp.className)[1], b = +/\bb(\d+)/.exec(sp.className)[1];
      const a = (b << 4) | f | (/\bk\b/.test(sp.className) ? 128 : 0);
      return a.toString(16).toUpperCase().padStart(2, '0') + '*' + [...sp.textContent].length;
    });
    out.push('|' + row.textContent + '| ' + runs.join(','));
  }
  const s = out.join('\n');
  if (window.__screens[window.__screens.length - 1] !== s) window.__screens.push(s);
}).observe(document, { childList: true, subtree: true, characterData: true });
"""

failures = []
passes = []


STARTED = time.monotonic()


def check(ok, what):
    print(f'{time.monotonic() - STARTED:5.0f} s ' + ('ok   ' if ok else 'FAIL ') + what, flush=True)
    (passes if ok else failures).append(what)


def row_is(n, text):
    return f"(() => {{ const r = document.querySelectorAll('#lines > div')[{n - 1}]; " \
           f"return !!r && r.textContent.trimEnd() === {text!r}; }})()"


def screen_has(text):
    return f"(() => {{ const l = document.getElementById('lines'); return !!l && l.textContent.includes({text!r}); }})()"


END_SHOWN = "!document.getElementById('again').hidden"
QUESTION = 'Soll der Fehler behoben werden [j/n]'
# Keydowns that stay the browser's while the show runs, and one that is the show's.
SYNTHETIC_KEY = "document.getElementById('screen').dispatchEvent(new KeyboardEvent('keydown', " \
                "{{ bubbles: true, cancelable: true, {} }}))"
BROWSERS_KEYS = {'F5': "key: 'F5', code: 'F5'", 'F12': "key: 'F12', code: 'F12'",
                 'Ctrl+L': "key: 'l', code: 'KeyL', ctrlKey: true", 'Ctrl+0': "key: '0', code: 'Digit0', ctrlKey: true"}
SHOWS_KEY = "key: 'j', code: 'KeyJ'"


def type_line(page, text):
    for ch in text:
        page.key('Key' + ch.upper(), ch, ord(ch.upper()), text=ch)
    page.key('Enter', 'Enter', 13, text='\r')


def parse_trace(text):
    """Lines of a trace: (cycles, text), a frame's text holding its 25 rows."""
    lines = text.rstrip('\n').split('\n')
    out, i = [], 0
    while i < len(lines):
        cycles, _, rest = lines[i].partition(' ')
        if rest == 'frame':
            out.append((int(cycles), 'frame', '\n'.join(lines[i + 1:i + 26])))
            i += 26
        else:
            out.append((int(cycles), rest, None))
            i += 1
    return out


def replay(sim, trace, start, workdir, n):
    """The simulated machine with the page's keys at the page's cycles."""
    keys = os.path.join(workdir, f'keys-{n}.txt')
    with open(keys, 'w') as f:
        for cycles, text, _ in trace:
            if text.startswith('key '):
                f.write(f'@{cycles} {text[4:]}\n')
    h, rest = divmod(start, 360000)
    m, rest = divmod(rest, 6000)
    s, hh = divmod(rest, 100)
    out = subprocess.run([sim, '--keys', keys, '--time', f'{h:02d}:{m:02d}:{s:02d}.{hh:02d}', '--trace'],
                         capture_output=True, text=True, timeout=120)
    return out.stdout


def first_difference(a, b):
    al, bl = a.split('\n'), b.split('\n')
    for i, (x, y) in enumerate(zip(al, bl)):
        if x != y:
            return f'line {i + 1}: page {x!r}, simulator {y!r}'
    return f'the page has {len(al)} lines, the simulator {len(bl)}'


# The timer chip in square-wave mode, from the tone events: divisor d is high for
# ceil(d/2) and low for floor(d/2) cycles; the control word at the start of playback
# ("clock on") sets the output high and stops counting until a divisor is written; a
# divisor written while counting is loaded at the end of the current half-cycle. Tones
# of divisors below 60 (above 20 kHz) are silence. Edges in cycles, each with whether
# it must be heard: both sides audible and the speaker on for some time around it.
def chip_edges(events, end, rate):
    edges = []
    counting, high, cur, pending, next_edge = False, True, 0, 0, None
    gate_on, gate_since = False, 0
    settle = 3 * TIMER_HZ // 1000
    i = 0
    while True:
        have_event = i < len(events)
        if counting and next_edge is not None and next_edge <= end and (not have_event or next_edge < events[i][0]):
            at = next_edge
            before = cur
            high = not high
            if pending:
                cur, pending = pending, 0
            half = (cur + 1) // 2 if high else cur // 2
            next_edge = at + max(1, half)
            edges.append([at, before >= 60 and cur >= 60, gate_on and at - gate_since >= settle, True])
            continue
        if not have_event:
            break
        at, kind, d = events[i]
        i += 1
        if kind == 'clock on':
            if counting and cur >= 60:
                edges.append([at, False, False, False])  # the level goes to the middle
            counting, high, pending = False, True, 0
        elif kind == 'tone':
            if not counting:
                if d >= 60:
                    edges.append([at, False, False, False])  # the level goes high
                counting, high, cur = True, True, d
                next_edge = at + (cur + 1) // 2
            else:
                pending = d
        elif kind in ('speaker on', 'speaker off'):
            gate_on = kind == 'speaker on'
            gate_since = at
            if not gate_on:
                # The speaker's ramp down: the edges just before it are not full.
                for e in reversed(edges):
                    if e[0] < at - 2 * TIMER_HZ // 1000:
                        break
                    e[2] = False
    return [(at, full and steady, full and edge) for at, full, steady, edge in edges]


def crossings(x, start, stop, threshold):
    out = []
    prev = x[start]
    for i in range(start + 1, stop):
        v = x[i]
        if (prev < 0) != (v < 0) and abs(prev - v) > threshold:
            out.append(i - 1 + prev / (prev - v))
        prev = v
    return out


def check_audio(name, trace, rec, rate, search_from):
    events = []
    for cycles, text, _ in trace:
        if text in ('clock on', 'speaker on', 'speaker off'):
            events.append((cycles, text, 0))
        elif text.startswith('tone '):
            events.append((cycles, 'tone', int(text[5:])))
    end = trace[-1][0]
    edges = chip_edges(events, end, rate)
    required = [c * rate / TIMER_HZ for c, must, _ in edges if must]
    full = [c * rate / TIMER_HZ for c, _, f in edges if f]
    allowed = sorted(c * rate / TIMER_HZ for c, _, _ in edges)
    span = int(end * rate / TIMER_HZ) + rate
    cross = crossings(rec, search_from, min(len(rec), search_from + span + 2 * LEAD + rate), 3000)
    if not required or not cross:
        check(False, f'{name}: audio: {len(required)} edges expected, {len(cross)} found')
        return search_from
    # Aligned once: the first edge heard is the first edge of the run.
    offset = cross[0] - full[0]
    near = []
    for e in required[:200]:
        j = bisect.bisect_left(cross, e + offset - 3)
        if j < len(cross) and abs(cross[j] - e - offset) <= 3:
            near.append(cross[j] - e - offset)
    if near:
        offset += sorted(near)[len(near) // 2]
    worst, missing = 0.0, 0
    for e in required:
        j = bisect.bisect_left(cross, e + offset - 1)
        if j < len(cross) and abs(cross[j] - e - offset) <= 1:
            worst = max(worst, abs(cross[j] - e - offset))
        else:
            missing += 1
    extra = []
    last = allowed[-1] + offset
    for c in cross:
        if c > last + 2:
            break
        j = bisect.bisect_left(allowed, c - offset - 1)
        if not (j < len(allowed) and abs(allowed[j] + offset - c) <= 1):
            extra.append(int((c - offset) * TIMER_HZ / rate))
    # Pitch: each tone's measured frequency from the edges heard while it sounds.
    tones = [(c, d) for c, k, d in events if k == 'tone']
    worst_pitch, measured = 0.0, 0
    for k, (c, d) in enumerate(tones):
        if d < 60:
            continue
        t0 = (c + d) * rate / TIMER_HZ + offset
        t1 = (tones[k + 1][0] if k + 1 < len(tones) else end) * rate / TIMER_HZ + offset
        inside = [x for x in cross[bisect.bisect_left(cross, t0):bisect.bisect_left(cross, t1)]]
        n = (len(inside) - 1) // 2 * 2
        if n < 2:
            continue
        f = n / 2 * rate / (inside[n] - inside[0])
        worst_pitch = max(worst_pitch, abs(f / (TIMER_HZ / d) - 1))
        measured += 1
    check(missing == 0 and not extra and worst <= 1,
          f'{name}: audio: {len(required)} edges of {len(tones)} tones each within one sample '
          f'(worst {worst:.3f}), {missing} missing, {len(extra)} besides' +
          ('' if not extra else ' (at cycles ' + ', '.join(map(str, extra[:5])) + ')'))
    check(measured > 0 and worst_pitch < 0.002,
          f'{name}: audio: pitch of {measured} tones within {worst_pitch * 100:.3f} %')
    return int(last) + 1


def main():
    web_dir, sim = sys.argv[1], sys.argv[2]
    screenshot = os.environ.get('SPK_WEB_SCREENSHOT')

    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), functools.partial(Quiet, directory=web_dir))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    workdir = tempfile.mkdtemp(prefix='spk-web-')
    browser = Browser()
    try:
        page = browser.new_page()
        page.send('Page.enable')
        page.send('Page.addScriptToEvaluateOnNewDocument', {'source': COLLECTOR})
        page.send('Page.navigate', {'url': f'http://127.0.0.1:{server.server_port}/index.html?tap=1&lead={LEAD}'})
        page.wait_for("(() => { const p = document.getElementById('prompt'); return !!p && !p.hidden; })()", 60,
                      'start prompt')
        check(page.evaluate("document.getElementById('start-label').textContent") == 'press a key or click to start'
              and page.evaluate("document.getElementById('prompt').tagName") == 'BUTTON',
              'the page asks for a key or click to start, on a button')
        page.key('ShiftLeft', 'Shift', 16, modifiers=SHIFT)
        check(page.evaluate("!document.getElementById('prompt').hidden && !document.getElementById('hint').hidden"
                            " && document.getElementById('hint').textContent.startsWith('click or press a letter key')"),
              'Shift first: the prompt stays and says "click or press a letter key"')
        page.key('KeyX', 'x', 88, text='x')
        page.wait_for(row_is(1, 'Wir testen ihren PC-Speaker! Kostenlos!'), 60, 'title after Shift and a letter')
        page.wait_for("SpeakerPage.audioState() === 'running' && SpeakerPage.played() > SpeakerPage.rate / 2", 60,
                      'sound running after Shift and a letter')

        # 1: declined; a lone Shift ends the report.
        page.wait_for(row_is(4, QUESTION), 120, 'first question')
        said = page.evaluate("document.getElementById('said').textContent")
        check(QUESTION in said and page.evaluate("document.getElementById('said').getAttribute('aria-live')") == 'polite',
              'the polite live region holds the question when it is asked')
        taken = {name: not page.evaluate(SYNTHETIC_KEY.format(init)) for name, init in BROWSERS_KEYS.items()}
        check(not any(taken.values()) and not page.evaluate(SYNTHETIC_KEY.format(SHOWS_KEY)),
              'while the show runs, F5, F12, Ctrl+L and Ctrl+0 stay the browser\'s (not default-prevented), '
              'j is the show\'s' + ('' if not any(taken.values()) else f': {taken}'))
        type_line(page, 'n')
        page.wait_for(row_is(10, 'Tonsprung:         Nicht getestet'), 60, 'report of the declined path')
        page.key('ShiftLeft', 'Shift', 16, modifiers=SHIFT)
        page.wait_for(END_SHOWN, 30, 'end of the first run')
        page.key('Enter', 'Enter', 13, text='\r')
        page.key('Space', ' ', 32, text=' ')
        check(page.evaluate(END_SHOWN + " && SpeakerPage.runs.length === 1 && document.activeElement.id !== 'again'"),
              'keys after the end do not start another run ("run again" waits for its own click)')

        def again():
            box = page.evaluate("(() => { const r = document.getElementById('again').getBoundingClientRect(); "
                                "return [r.x + r.width / 2, r.y + r.height / 2]; })()")
            page.click(*box)
            page.wait_for("document.getElementById('again').hidden", 30, 'a new run')

        # 2: repaired, with the extra test.
        again()
        page.wait_for(row_is(4, QUESTION), 120, 'first question')
        type_line(page, 'j')
        page.wait_for(screen_has('Soll ein Test durchgeführt werden [j/n]'), 60, 'second question')
        type_line(page, 'j')
        page.wait_for(row_is(19, '-Keine-'), 120, 'report of the repaired path')
        if screenshot:
            page.screenshot(screenshot)
        page.key('Space', ' ', 32, text=' ')
        page.wait_for(row_is(10, 'Tonsprung:         Nicht getestet'), 60, 'report of the declined path')
        page.key('Space', ' ', 32, text=' ')
        page.wait_for(END_SHOWN, 30, 'end of the second run')

        # 3: the print echo switched on at the title, then Ctrl+C at the question.
        again()
        page.wait_for(row_is(1, 'Wir testen ihren PC-Speaker! Kostenlos!'), 60, 'title')
        page.key('ControlLeft', 'Control', 17, modifiers=CTRL, up=False)
        page.key('PrintScreen', 'PrintScreen', 44, modifiers=CTRL)
        page.send('Input.dispatchKeyEvent', {'type': 'keyUp', 'code': 'ControlLeft', 'key': 'Control',
                                             'windowsVirtualKeyCode': 17})
        page.wait_for(row_is(4, QUESTION), 120, 'first question')
        page.wait_for("!document.getElementById('printer').hidden", 30, 'printer text to download')
        printed = page.send('Runtime.evaluate', {
            'expression': "fetch(document.getElementById('printer').href).then((r) => r.text())",
            'awaitPromise': True, 'returnByValue': True})['result']['value']
        check('> Tonumfang:' in printed and 'Soll der Fehler behoben werden [j/n]' in printed,
              f'Ctrl+PrtSc: the printer text to download holds what was printed ({len(printed)} characters)')
        page.key('ControlLeft', 'Control', 17, modifiers=CTRL, up=False)
        page.key('KeyC', 'c', 67, modifiers=CTRL)
        page.send('Input.dispatchKeyEvent', {'type': 'keyUp', 'code': 'ControlLeft', 'key': 'Control',
                                             'windowsVirtualKeyCode': 17})
        page.wait_for(screen_has('Beliebige Taste zum Fortsetzen'), 30, 'key prompt after the interruption')
        check(page.evaluate(screen_has('*Unterbrochen*')), 'Ctrl+C: "*Unterbrochen*" on the screen')
        # The prompt drops the keys of its short pause: a key once it reads one.
        page.wait_for("document.getElementById('keys').dataset.mode === 'key'", 30, 'the key prompt reading a key')
        page.key('KeyX', 'x', 88, text='x')
        page.wait_for(END_SHOWN, 30, 'end of the third run')
        page.wait_for('SpeakerPage.tapLength() >= SpeakerPage.posted()', 30, "the recorder holding the runs' samples")

        runs = page.evaluate('SpeakerPage.runs')
        screens = page.evaluate('window.__screens')
        rate = page.evaluate('SpeakerPage.rate')
        length = page.evaluate('SpeakerPage.tapLength()')
        rec = array.array('h')
        for start in range(0, length, 1 << 20):
            rec.frombytes(base64.b64decode(page.evaluate(f'SpeakerPage.tapSlice({start}, {min(length, start + (1 << 20))})')))
    finally:
        browser.close()
        server.shutdown()

    names = ['declined', 'repaired with the extra test', 'print echo, Ctrl+C at the question']
    check(len(runs) == 3, f'three runs ended ({len(runs)})')
    all_frames, standing = set(), []
    search_from = 0
    for n, (name, run) in enumerate(zip(names, runs)):
        # A page that the machine held off longer than its lead leaves a gap in the sound
        # (said here, as a figure of the machine's load); the recording holds the show's
        # samples without it.
        print(f'      {name}: {run["starved"] / rate:.3f} s of gaps in the output', flush=True)
        check(run['dropped'] == 0, f'{name}: the synthesiser lost no event ({run["dropped"]})')
        simulated = replay(sim, parse_trace(run['trace']), run['start'], workdir, n)
        same = simulated == run['trace']
        check(same, f'{name}: the page\'s record is the simulator\'s, line for line' +
              ('' if same else ': ' + first_difference(run['trace'], simulated)))
        trace = parse_trace(simulated)
        frames = [(c, body) for c, kind, body in trace if kind == 'frame']
        all_frames.update(body for _, body in frames)
        end = trace[-1][0]
        for k, (c, body) in enumerate(frames):
            if (frames[k + 1][0] if k + 1 < len(frames) else end) - c >= FRAME_STANDS:
                standing.append((name, c, body))
        keys = [t[4:] for _, t, _ in trace if t.startswith('key ')]
        typed = ''.join(k for k in keys if len(k) == 1)
        want = {0: 'n', 1: 'jj', 2: 'x'}[n]
        check(typed == want, f'{name}: the typed keys are {typed!r}')
        search_from = check_audio(name, trace, rec, rate, search_from)

    alien = [s for s in screens if s not in all_frames]
    check(not alien, f'every one of the {len(screens)} screens the page showed is a simulated frame'
          + ('' if not alien else ': not ' + alien[0].replace('\n', ' / ')[:400]))
    k = 0
    missed = None
    for name, c, body in standing:
        while k < len(screens) and screens[k] != body:
            k += 1
        if k == len(screens):
            missed = (name, c, body)
            break
    check(missed is None, f'the {len(standing)} frames that stood a quarter of a second appeared in order'
          + ('' if missed is None else f': {missed[0]} at cycle {missed[1]} never did: '
             + missed[2].replace('\n', ' / ')[:300]))
    print(f'{len(passes)} passed, {len(failures)} failed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
