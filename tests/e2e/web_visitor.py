#!/usr/bin/env python3
"""The page as visitors meet it, in Debian's chromium (headless, without flags that a
visitor's browser lacks), driven through the DevTools protocol:
  - a phone (390 x 844, touch, coarse pointer): the declined path (with Pause and "any
    key" in the first sweep) and then the repaired path, every key a tap on the page's
    on-screen keys (button[data-key=...]); each run's record is the simulator's with the
    same keys, line for line;
  - a desktop window: Esc first leaves the start prompt with its word on what starts
    it, a click starts; the title and the sound run; while the show runs no element lies
    outside the viewport at 320, 390 and 1280 px widths and on a phone held sideways
    (844 x 390), nothing scrolls sideways,
    the cells keep 9:16, and at 200 % zoom (half the CSS viewport at twice the device
    pixels, as the browser's zoom makes it) the screen is about twice as wide; Shift+Tab
    leaves the screen; Ctrl+Shift+C copies the selection; mute is remembered; stop ends
    the show through its end sequence;
  - no console error and no failed request on either page; with its server gone, a
    reload still shows the page (its service worker); opened from a file, the page says
    how to serve it.
  web_visitor.py BUILD_WEB_DIR SPEAKERTEST_SIM   (SPK_WEB_PHONE_SCREENSHOT=FILE: the phone
                                                  at the first question, as a PNG)
"""
import functools
import http.server
import json
import os
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), 'web'))
import web_show as show  # noqa: E402
from cdp import Browser  # noqa: E402
from web_show import CTRL, QUESTION, SHIFT, check, row_is, screen_has  # noqa: E402

TITLE = 'Wir testen ihren PC-Speaker! Kostenlos!'
SECOND_QUESTION = 'Soll ein Test durchgeführt werden [j/n]'
DECLINED_REPORT = 'Tonsprung:         Nicht getestet'
END_SHOWN = "!document.getElementById('again').hidden"
PROMPT_SHOWN = "(() => { const p = document.getElementById('prompt'); return !!p && !p.hidden; })()"

# Every element that is laid out and lies (partly) outside the viewport's width, and the
# page's own width against the viewport's.
OUTSIDE = r"""(() => {
  const w = document.documentElement.clientWidth, out = [];
  for (const e of document.querySelectorAll('body *')) {
    const r = e.getBoundingClientRect();
    if (r.width === 0 && r.height === 0) continue;
    if (r.left < -0.5 || r.right > w + 0.5) out.push((e.id || e.tagName) + ' ' + Math.round(r.left) + '..' + Math.round(r.right));
  }
  const s = document.getElementById('screen').getBoundingClientRect();
  const line = document.querySelector('#lines > div').getBoundingClientRect();
  return { width: w, scroll: document.documentElement.scrollWidth, out, screen: s.width, dpr: devicePixelRatio,
           cell: (line.width / 80) / line.height, keys: getComputedStyle(document.getElementById('keys')).display };
})()"""


# The lowest contrast of the page's own text (outside the show's cells) against what lies
# under it; disabled controls, which need none, aside.
CONTRAST = r"""(() => {
  const rgb = (c) => (c.match(/[\d.]+/g) || []).map(Number);
  const lum = ([r, g, b]) => { const f = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; };
                               return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b); };
  const under = (e) => { for (; e; e = e.parentElement) { const c = rgb(getComputedStyle(e).backgroundColor);
                                                          if (c.length === 3 || c[3] > 0.5) return c; } return [255, 255, 255]; };
  let worst = [99, ''];
  for (const e of document.querySelectorAll('body *')) {
    if (e.closest('#lines') || e.disabled || e.offsetParent === null) continue;
    if (![...e.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim())) continue;
    const a = lum(rgb(getComputedStyle(e).color)), b = lum(under(e));
    const ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
    if (ratio < worst[0]) worst = [ratio, e.id || e.tagName];
  }
  return worst;
})()"""


def visible(selector):
    return f"(() => {{ const e = document.querySelector({selector!r}); return !!e && e.offsetParent !== null && " \
           f"getComputedStyle(e).display !== 'none'; }})()"


class Recorder:
    """Console errors, uncaught exceptions and failed requests of the pages."""

    def __init__(self, browser):
        self.browser = browser
        self.errors = []

    def drain(self):
        while not self.browser.events.empty():
            m = self.browser.events.get()
            method, params = m.get('method'), m.get('params', {})
            if method == 'Runtime.exceptionThrown':
                self.errors.append('exception: ' + json.dumps(params.get('exceptionDetails', {}))[:300])
            elif method == 'Runtime.consoleAPICalled' and params.get('type') == 'error':
                self.errors.append('console.error: ' + json.dumps(params.get('args', []))[:300])
            elif method == 'Log.entryAdded' and params.get('entry', {}).get('level') == 'error':
                self.errors.append('log: ' + params['entry'].get('text', '')[:300])


def serve(web_dir, failed):
    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def log_request(self, code='-', size='-'):
            if isinstance(code, int) and code >= 400 or str(code).startswith(('4', '5')):
                failed.append(f'{self.path}: {code}')

    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), functools.partial(Quiet, directory=web_dir))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def open_page(browser, url, setup=()):
    page = browser.new_page()
    for method in ('Page.enable', 'Runtime.enable', 'Log.enable'):
        page.send(method)
    for method, params in setup:
        page.send(method, params)
    page.send('Page.navigate', {'url': url})
    return page


def tap_key(page, name):
    selector = f'button[data-key="{name}"]'
    page.wait_for(visible(selector), 60, f'the on-screen key {name}')
    page.tap(*page.center(selector))


def phone_runs(page, screenshot):
    """Both paths on a phone, by taps alone."""
    page.wait_for(PROMPT_SHOWN, 60, 'start prompt')
    check(page.evaluate("matchMedia('(pointer: coarse)').matches"), 'phone: the pointer is coarse')
    page.tap(*page.center('#prompt'))
    page.wait_for(row_is(1, TITLE), 60, 'title after a tap')
    page.wait_for(visible('button[data-key="Ctrl+C"]') + ' && ' + visible('button[data-key="Pause"]'), 60,
                  'Ctrl+C and Pause among the on-screen keys')
    # Pause in the first sweep holds the show; the one "any key" goes on.
    page.wait_for(screen_has('> Tonumfang:'), 60, 'the first sweep')
    tap_key(page, 'Pause')
    tap_key(page, 'Space')
    page.wait_for(row_is(4, QUESTION), 120, 'first question')
    for name in ('j', 'n', 'Enter', 'Backspace'):
        page.wait_for(visible(f'button[data-key="{name}"]'), 60, f'the on-screen key {name} at the question')
    check(not page.evaluate(visible('button[data-key="Space"]')), 'phone: at the question no "any key"')
    if screenshot:
        page.screenshot(screenshot)
    tap_key(page, 'n')
    tap_key(page, 'Enter')
    page.wait_for(row_is(10, DECLINED_REPORT), 60, 'report of the declined path')
    check(not page.evaluate(visible('button[data-key="j"]')), 'phone: at a report no answer keys')
    tap_key(page, 'Space')
    page.wait_for(END_SHOWN, 30, 'end of the declined run')
    page.tap(*page.center('#again'))
    page.wait_for("document.getElementById('again').hidden", 30, 'a new run after a tap on "run again"')
    page.wait_for(row_is(4, QUESTION), 120, 'first question')
    tap_key(page, 'j')
    tap_key(page, 'Enter')
    page.wait_for(screen_has(SECOND_QUESTION), 60, 'second question')
    tap_key(page, 'j')
    tap_key(page, 'Enter')
    page.wait_for(row_is(19, '-Keine-'), 120, 'report of the repaired path')
    tap_key(page, 'Space')
    page.wait_for(row_is(10, DECLINED_REPORT), 60, 'report of the declined path')
    tap_key(page, 'Space')
    page.wait_for(END_SHOWN, 30, 'end of the repaired run')
    return page.evaluate('SpeakerPage.runs')


def layout_checks(page):
    """While the show runs: the widths, and the zoom."""
    for width, height in ((320, 800), (390, 800), (1280, 800), (844, 390)):
        page.send('Emulation.setDeviceMetricsOverride',
                  {'width': width, 'height': height, 'deviceScaleFactor': 1, 'mobile': width < 1000})
        page.settle()
        got = page.evaluate(OUTSIDE)
        check(not got['out'] and got['scroll'] <= got['width'] and abs(got['cell'] - 9 / 16) < 0.01,
              f'{width} x {height}: no element outside the viewport ({got["out"][:3]}), page {got["scroll"]} px wide, '
              f'screen {got["screen"]:.0f} px, cells {got["cell"]:.4f} wide to high (9:16 = 0.5625), '
              f'on-screen keys {got["keys"]}')
    widths = []
    for zoom in (1, 2):
        page.send('Emulation.setDeviceMetricsOverride',
                  {'width': 1600 // zoom, 'height': 1200 // zoom, 'deviceScaleFactor': zoom, 'mobile': False})
        page.settle()
        got = page.evaluate(OUTSIDE)
        widths.append(got['screen'] * got['dpr'])
    check(1.9 <= widths[1] / widths[0] <= 2.1,
          f'200 % zoom: the screen {widths[1]:.0f} device pixels wide against {widths[0]:.0f} at 100 %')
    page.send('Emulation.clearDeviceMetricsOverride')


def desktop_run(page):
    page.wait_for(PROMPT_SHOWN, 60, 'start prompt')
    page.key('Escape', 'Escape', 27)
    check(page.evaluate("!document.getElementById('prompt').hidden && !document.getElementById('hint').hidden"),
          'Esc first: the prompt stays and says "click or press a letter key"')
    worst, where = page.evaluate(CONTRAST)
    check(worst >= 4.5, f'the page\'s own text has a contrast of at least 4.5:1 (lowest {worst:.1f}:1, {where})')
    page.click(*page.center('#prompt'))
    page.wait_for(row_is(1, TITLE), 60, 'title after Esc and a click')
    page.wait_for("SpeakerPage.audioState() === 'running' && SpeakerPage.played() > SpeakerPage.rate / 2", 60,
                  'sound running after Esc and a click')
    check(page.evaluate("[...document.fonts].some((f) => f.family.includes('PC 437') && f.status === 'loaded') && "
                        "getComputedStyle(document.getElementById('rows')).getPropertyValue('--sx') === '1'"),
          'the screen is drawn in the PC font, its cells 9:16 unstretched')
    layout_checks(page)
    # Shift+Tab leaves the screen for the controls; the show does not see it.
    page.evaluate("document.getElementById('screen').focus()")
    page.key('Tab', 'Tab', 9, modifiers=SHIFT)
    check(page.evaluate("!!document.activeElement.closest('header')"),
          'Shift+Tab moves the focus from the screen to the controls: ' + page.evaluate('document.activeElement.id'))
    # Ctrl+Shift+C copies the selected text while the show runs, and is no Ctrl+C.
    page.evaluate("(() => { window.__copied = null; document.addEventListener('copy', () => "
                  "{ window.__copied = String(getSelection()); }); const r = document.createRange(); "
                  "r.selectNodeContents(document.querySelector('#lines > div')); getSelection().removeAllRanges(); "
                  "getSelection().addRange(r); document.getElementById('screen').focus(); })()")
    page.key('ControlLeft', 'Control', 17, modifiers=CTRL, up=False)
    page.key('KeyC', 'C', 67, modifiers=CTRL | SHIFT)
    page.send('Input.dispatchKeyEvent', {'type': 'keyUp', 'code': 'ControlLeft', 'key': 'Control',
                                         'windowsVirtualKeyCode': 17})
    copied = page.evaluate('window.__copied') or ''
    check(copied.strip() == TITLE, f'Ctrl+Shift+C copies the selection ({copied.strip()!r})')
    page.click(*page.center('#mute'))
    check(page.evaluate("document.getElementById('mute').getAttribute('aria-pressed')") == 'true', 'mute pressed')
    # Stopped in the first sweep: the end sequence switches the speaker off.
    page.wait_for(screen_has('> Tonumfang:'), 60, 'the first sweep')
    page.click(*page.center('#stop'))
    page.wait_for(END_SHOWN, 30, 'end of the run after stop')
    trace = page.evaluate('SpeakerPage.runs[0].trace').rstrip('\n').split('\n')
    texts = [line.partition(' ')[2] for line in trace if not line.startswith('|')]
    at = texts.index('stop') if 'stop' in texts else len(texts)
    switches = [t for t in texts[:at] if t in ('speaker on', 'speaker off')]
    on = bool(switches) and switches[-1] == 'speaker on'
    check(not any(t.startswith(('key Ctrl+C', 'key Shift+Tab', 'key Release Ctrl+C')) for t in texts),
          'neither Ctrl+Shift+C nor Shift+Tab reached the show')
    check(at < len(texts) and texts[-1] == 'exit 0' and on and 'speaker off' in texts[at:],
          'stop in the first sweep: the show ends through its end sequence (the speaker off, then the exit): '
          + ' | '.join(texts[max(0, at - 2):])[:200])


def main():
    web_dir, sim = sys.argv[1], sys.argv[2]
    failed = []
    phone_server, desktop_server = serve(web_dir, failed), serve(web_dir, failed)
    workdir = tempfile.mkdtemp(prefix='spk-web-visitor-')
    browser = Browser()
    recorder = Recorder(browser)
    try:
        phone = open_page(browser, f'http://127.0.0.1:{phone_server.server_port}/index.html?lead={show.LEAD}', [
            ('Emulation.setDeviceMetricsOverride', {'width': 390, 'height': 844, 'deviceScaleFactor': 3, 'mobile': True}),
            ('Emulation.setTouchEmulationEnabled', {'enabled': True, 'maxTouchPoints': 5}),
            ('Emulation.setEmitTouchEventsForMouse', {'enabled': True, 'configuration': 'mobile'})])
        runs = phone_runs(phone, os.environ.get('SPK_WEB_PHONE_SCREENSHOT'))

        desktop = open_page(browser, f'http://127.0.0.1:{desktop_server.server_port}/index.html?tap=1')
        desktop_run(desktop)
        recorder.drain()
        check(not recorder.errors, 'no console errors' + ('' if not recorder.errors else ': ' + recorder.errors[0]))
        check(not failed, 'no failed request' + ('' if not failed else ': ' + ', '.join(failed[:3])))

        desktop.send('Runtime.evaluate', {'expression': 'navigator.serviceWorker.ready', 'awaitPromise': True})
        desktop_server.shutdown()
        desktop_server.server_close()
        desktop.send('Page.reload')
        desktop.wait_for(PROMPT_SHOWN, 60, 'the page reloaded with its server gone')
        check(page_remembers_mute(desktop), 'offline: the reload shows the page; mute is remembered')

        local = open_page(browser, 'file://' + os.path.abspath(os.path.join(web_dir, 'index.html')))
        local.wait_for(visible('#served'), 30, 'the word on serving the page')
        check('make serve' in local.evaluate("document.getElementById('served').textContent"),
              'opened from a file: the page says to serve it with make serve')
    finally:
        browser.close()
        phone_server.shutdown()

    names = ['phone, declined', 'phone, repaired']
    check(len(runs) == 2, f'phone: two runs ended ({len(runs)})')
    for n, (name, run) in enumerate(zip(names, runs)):
        simulated = show.replay(sim, show.parse_trace(run['trace']), run['start'], workdir, n)
        same = simulated == run['trace']
        check(same, f'{name}: the page\'s record is the simulator\'s, line for line' +
              ('' if same else ': ' + show.first_difference(run['trace'], simulated)))
        typed = ''.join(t[4:] for _, t, _ in show.parse_trace(run['trace']) if t.startswith('key ') and len(t) == 5)
        check(typed == ['n', 'jj'][n], f'{name}: the tapped answers are {typed!r}')
    check(' key Pause\n' in runs[0]['trace'], 'phone: the tapped Pause reached the show')
    print(f'{len(show.passes)} passed, {len(show.failures)} failed')
    return 1 if show.failures else 0


def page_remembers_mute(page):
    return page.evaluate("document.getElementById('mute').getAttribute('aria-pressed')") == 'true'


if __name__ == '__main__':
    sys.exit(main())
