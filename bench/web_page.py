#!/usr/bin/env python3
"""The web page's use of the browser's one thread: headless chromium runs the show for
SECONDS of the opening sweeps; the page counts its wake-ups (each audio chunk played, each
key) and the time from each wake-up to the next sleep: the clock and the script running,
the samples rendered, the Asyncify unwind and rewind. It also says whether the page,
served by a plain static server, could share memory with a worker (cross-origin
isolation), which a script blocking in a worker on the machine's lock would need.
  bench/web_page.py BUILD_WEB_DIR [SECONDS] [LEAD]"""
import functools
import http.server
import os
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'e2e', 'web'))
from cdp import Browser  # noqa: E402


def main():
    web_dir = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 20
    lead = int(sys.argv[3]) if len(sys.argv) > 3 else 2048

    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), functools.partial(Quiet, directory=web_dir))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    browser = Browser()
    try:
        page = browser.new_page()
        page.send('Page.navigate', {'url': f'http://127.0.0.1:{server.server_port}/index.html?lead={lead}'})
        page.wait_for("(() => { const p = document.getElementById('prompt'); return !!p && !p.hidden; })()", 60,
                      'start prompt')
        page.key('Space', ' ', 32, text=' ')
        time.sleep(seconds)
        s = page.evaluate('[SpeakerPage.stats, performance.now(), self.crossOriginIsolated, '
                          'typeof SharedArrayBuffer]')
    finally:
        browser.close()
        server.shutdown()
    stats, now, isolated, shared = s
    elapsed = (now - stats['since']) / 1000
    wasm = os.path.getsize(os.path.join(web_dir, 'index.wasm'))
    js = os.path.getsize(os.path.join(web_dir, 'index.js'))
    print(f'web page, lead {lead} samples: {stats["wakes"] / elapsed:.0f} wake-ups a second, '
          f'{stats["busyMs"] * 1000 / max(1, stats["wakes"]):.0f} us each, '
          f'{stats["busyMs"] / 10 / elapsed:.2f} % of one core over {elapsed:.1f} s, '
          f'{stats["gapSamples"]} samples of gaps; '
          f'index.wasm {wasm / 1024:.0f} KiB, index.js {js / 1024:.0f} KiB; served as a plain static page: '
          f'crossOriginIsolated {str(isolated).lower()}, SharedArrayBuffer {shared}')


if __name__ == '__main__':
    main()
