#!/usr/bin/env python3
"""How late a typed key's echo appears on the web page: headless chromium plays the show
up to its first question, then types j and Backspace in turn (real key events through
the DevTools protocol, a second or so after the question is shown and between 0.1 and
0.6 s apart, as a person types). For each key, the page's own clock: the time its
keydown arrives against the time the screen first changes after it (the echo's screen
put into the DOM). It prints each delay and their median and range.
  bench/web_key_echo.py BUILD_WEB_DIR [KEYS] [QUERY]   (QUERY: e.g. lead=19200)"""
import functools
import http.server
import os
import random
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'e2e', 'web'))
from cdp import Browser  # noqa: E402

QUESTION = 'Soll der Fehler behoben werden [j/n]'

# The page's record: each keydown's time, and each change of the screen's text with its time.
RECORDER = r"""
window.__keydowns = []; window.__screens = [];
window.addEventListener('keydown', () => window.__keydowns.push(performance.now()), true);
new MutationObserver(() => {
  const lines = document.getElementById('lines');
  const text = lines ? lines.textContent : '';
  const s = window.__screens;
  if (!s.length || s[s.length - 1].text !== text) s.push({ at: performance.now(), text });
}).observe(document, { childList: true, subtree: true, characterData: true });
"""


def echo_delay(page, n):
    """Milliseconds from the n-th keydown to the first screen change after it."""
    expr = (f"(() => {{ const k = window.__keydowns[{n}]; if (k === undefined) return null; "
            "const s = window.__screens.find((x) => x.at >= k); return s ? s.at - k : null; })()")
    end = time.monotonic() + 30
    while time.monotonic() < end:
        d = page.evaluate(expr)
        if d is not None:
            return d
        time.sleep(0.02)
    raise AssertionError(f'no echo of key {n}')


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def started_show(browser, url):
    """The page at the url, recording, its show started by a key."""
    page = browser.new_page()
    page.send('Page.enable')
    page.send('Page.addScriptToEvaluateOnNewDocument', {'source': RECORDER})
    page.send('Page.navigate', {'url': url})
    page.wait_for("(() => { const p = document.getElementById('prompt'); return !!p && !p.hidden; })()", 60,
                  'start prompt')
    page.key('KeyX', 'x', 88, text='x')
    return page


def main():
    web_dir = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 12
    query = '?' + sys.argv[3] if len(sys.argv) > 3 else ''
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), functools.partial(Quiet, directory=web_dir))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    browser = Browser()
    rand = random.Random(1)
    try:
        page = started_show(browser, f'http://127.0.0.1:{server.server_port}/index.html{query}')
        page.wait_for(f"(document.querySelectorAll('#lines > div')[3] || {{}}).textContent?.trimEnd() === "
                      f"{QUESTION!r}", 180, 'first question')
        lead = page.evaluate('SpeakerPage.lead')
        time.sleep(1.0)
        first = page.evaluate('window.__keydowns.length')
        delays = []
        for i in range(count):
            if i % 2 == 0:
                page.key('KeyJ', 'j', 74, text='j')
            else:
                page.key('Backspace', 'Backspace', 8)
            delays.append(echo_delay(page, first + i))
            time.sleep(rand.uniform(0.1, 0.6))
        print(f'lead {lead}: echo delays (ms) ' + ', '.join(f'{d:.0f}' for d in delays))
        print(f'median {statistics.median(delays):.0f} ms, {min(delays):.0f} to {max(delays):.0f} ms over {count} keys')
    finally:
        browser.close()
        server.shutdown()


if __name__ == '__main__':
    main()
