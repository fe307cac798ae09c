#!/usr/bin/env python3
"""The web page's cost as the OS counts it, against a bare page in the same run: headless
chromium (no autoplay flag) plays the declined show, and a bare page beside it (an
AudioWorklet that plays a square, nothing else) for as long, in interleaved rounds, each
in a browser of its own. For every process of the browser's tree, utime + stime from
/proc/PID/stat over the measured time, summed by kind (the renderers, the audio service,
the whole browser), and the wake-ups of the page's renderer (the one that runs its
AudioWorklet): the voluntary and involuntary context switches of its main thread and of
all its threads (/proc/PID/task/*/status). It prints each round, the medians, the ratios
show / bare, the page's own count of the output's gaps (silence while the show held the
page off) for each show, and whether the page, served by a plain static server, could
share memory with a worker (cross-origin isolation).
  bench/web_page.py BUILD_WEB_DIR [ROUNDS] [LEAD]   (LEAD: ?lead=N, samples; default the
                                                    page's own)"""
import functools
import http.server
import os
import re
import statistics
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'e2e', 'web'))
from cdp import Browser  # noqa: E402

AUDIO_WORKLET_THREAD = 'Realtime AudioW'   # the thread's name, cut to 15 characters by the kernel
CLOCK_TICKS = os.sysconf('SC_CLK_TCK')
QUESTION = 'Soll der Fehler behoben werden [j/n]'
DECLINED_REPORT = 'Tonsprung:         Nicht getestet'
END_SHOWN = "!document.getElementById('again').hidden"

# The bare peer: the same kind of output node (an AudioWorklet at 48 kHz, an interactive
# latency), playing a 440 Hz square from a key or click on, and nothing else.
BARE_PAGE = """<!doctype html><meta charset="utf-8"><title>bare</title>
<body><p id="state">press a key</p><script>
const source = `class Square extends AudioWorkletProcessor {
  constructor() { super(); this.phase = 0; }
  process(inputs, outputs) {
    const out = outputs[0][0];
    for (let i = 0; i < out.length; i++) {
      out[i] = this.phase < 0.5 ? 0.25 : -0.25;
      this.phase += 440 / sampleRate; if (this.phase >= 1) this.phase -= 1;
    }
    return true;
  }
}
registerProcessor('square', Square);`;
let started = false;
async function start() {
  if (started) return;
  started = true;
  const ctx = new AudioContext({ sampleRate: 48000, latencyHint: 'interactive' });
  await ctx.audioWorklet.addModule(URL.createObjectURL(new Blob([source], { type: 'application/javascript' })));
  new AudioWorkletNode(ctx, 'square').connect(ctx.destination);
  await ctx.resume();
  document.getElementById('state').textContent = ctx.state;
}
window.addEventListener('keydown', start);
window.addEventListener('click', start);
</script>
"""


def process_tree(root):
    """Pids of the root and all its descendants, with their command lines."""
    children = {}
    for name in os.listdir('/proc'):
        if not name.isdigit():
            continue
        try:
            with open(f'/proc/{name}/stat') as f:
                ppid = int(f.read().rsplit(')', 1)[1].split()[1])
        except OSError:
            continue
        children.setdefault(ppid, []).append(int(name))
    out, todo = {}, [root]
    while todo:
        pid = todo.pop()
        try:
            with open(f'/proc/{pid}/cmdline', 'rb') as f:
                out[pid] = f.read().split(b'\0')
        except OSError:
            continue
        todo.extend(children.get(pid, []))
    return out


def kind(cmdline):
    # A zygote's child writes its arguments back as one string, joined by spaces.
    args = b' '.join(cmdline).decode(errors='replace')
    flag = lambda name: (re.search(r'(?:^| )' + name + r'=(\S+)', args) or [None, ''])[1]  # noqa: E731
    t = flag('--type')
    if t == 'utility':
        return 'audio' if flag('--utility-sub-type').startswith('audio.') else 'utility'
    return t or 'browser'


def cpu_seconds(pid):
    with open(f'/proc/{pid}/stat') as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def switches(pid):
    """Context switches of each thread, by thread name (the main thread as 'main')."""
    out = {}
    for tid in os.listdir(f'/proc/{pid}/task'):
        try:
            with open(f'/proc/{pid}/task/{tid}/comm') as f:
                name = 'main' if int(tid) == pid else f.read().strip()
            with open(f'/proc/{pid}/task/{tid}/status') as f:
                for line in f:
                    if line.startswith(('voluntary_ctxt_switches', 'nonvoluntary_ctxt_switches')):
                        out[name] = out.get(name, 0) + int(line.split()[1])
                    if name == 'main' and line.startswith('nonvoluntary_ctxt_switches'):
                        out['main, involuntary'] = int(line.split()[1])
        except OSError:
            pass
    return out


def snapshot(root):
    """For every process of the tree: its kind, CPU seconds and its threads' switches."""
    out = {}
    for pid, cmdline in process_tree(root).items():
        try:
            out[pid] = (kind(cmdline), cpu_seconds(pid), switches(pid))
        except OSError:
            pass
    return out


def cost(before, after, seconds):
    """CPU of each kind as a share of one core, and the renderers' wake-ups a second."""
    cpu, threads = {}, {}
    for pid, (k, c, s) in after.items():
        c0, s0 = before[pid][1:] if pid in before and before[pid][0] == k else (0, {})
        cpu[k] = cpu.get(k, 0) + (c - c0) / seconds
        # The page's renderer is the one that runs the page's AudioWorklet.
        if k == 'renderer' and any(name.startswith(AUDIO_WORKLET_THREAD) for name in s):
            for name, n in s.items():
                threads[name] = threads.get(name, 0) + (n - s0.get(name, 0)) / seconds
    return {'renderer': cpu.get('renderer', 0), 'audio': cpu.get('audio', 0), 'browser tree': sum(cpu.values()),
            'wakes': threads.get('main', 0), 'all threads': sum(n for name, n in threads.items() if name != 'main, involuntary'),
            'threads': threads}


def wait_on_page(page, condition, seconds):
    """Waits without asking the page again and again (each question would wake its
    renderer): one promise, settled by the page when a change of its document makes the
    condition true."""
    expression = ('new Promise((resolve) => { const check = () => { if (' + condition + ') { seen.disconnect(); '
                  'resolve(true); } }; const seen = new MutationObserver(check); seen.observe(document, '
                  '{ subtree: true, childList: true, characterData: true, attributes: true }); check(); })')
    page.send('Runtime.evaluate', {'expression': expression, 'awaitPromise': True}, timeout=seconds)


def open_page(browser, url):
    page = browser.new_page()
    page.send('Page.navigate', {'url': url})
    return page


def show_round(port, lead):
    """The declined show, measured from its title to the end of its report."""
    browser = Browser()
    try:
        query = f'?lead={lead}' if lead else ''
        page = open_page(browser, f'http://127.0.0.1:{port}/index.html{query}')
        page.wait_for("(() => { const p = document.getElementById('prompt'); return !!p && !p.hidden; })()", 60,
                      'start prompt')
        page.key('KeyX', 'x', 88, text='x')
        page.wait_for("SpeakerPage.audioState() === 'running' && SpeakerPage.played() > 0", 60, 'sound running')
        before, t0 = snapshot(browser.proc.pid), time.monotonic()
        woken_before = page.evaluate('SpeakerPage.stats.wakes')
        wait_on_page(page, f"(document.querySelectorAll('#lines > div')[3] || {{}}).textContent?.trimEnd() === "
                           f"{QUESTION!r}", 120)
        for code, key, vk, text in (('KeyN', 'n', 78, 'n'), ('Enter', 'Enter', 13, '\r')):
            page.key(code, key, vk, text=text)
        wait_on_page(page, f"document.getElementById('lines').textContent.includes({DECLINED_REPORT!r})", 60)
        page.key('Space', ' ', 32, text=' ')
        wait_on_page(page, END_SHOWN, 60)
        seconds = time.monotonic() - t0
        result = cost(before, snapshot(browser.proc.pid), seconds)
        run, woken, isolated = page.evaluate('[SpeakerPage.runs[0], SpeakerPage.stats.wakes, '
                                             '`${self.crossOriginIsolated}, SharedArrayBuffer ${typeof SharedArrayBuffer}`]')
        result.update({'page wakes': (woken - woken_before) / seconds}, seconds=seconds, gaps=run['starved'], dropped=run['dropped'],
                      lead=page.evaluate('SpeakerPage.lead'),
                      isolated=isolated)
        return result
    finally:
        browser.close()


def bare_round(port, seconds):
    browser = Browser()
    try:
        page = open_page(browser, f'http://127.0.0.1:{port}/bare.html')
        page.wait_for("document.readyState === 'complete'", 60, 'the bare page')
        page.key('KeyX', 'x', 88, text='x')
        page.wait_for("document.getElementById('state').textContent === 'running'", 60, 'the bare sound running')
        before, t0 = snapshot(browser.proc.pid), time.monotonic()
        time.sleep(seconds)
        return cost(before, snapshot(browser.proc.pid), time.monotonic() - t0)
    finally:
        browser.close()


def serve(web_dir, bare_dir):
    class Pages(http.server.SimpleHTTPRequestHandler):
        def translate_path(self, path):
            if path.split('?')[0] == '/bare.html':
                return os.path.join(bare_dir, 'bare.html')
            return super().translate_path(path)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), functools.partial(Pages, directory=web_dir))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    web_dir = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    lead = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    bare_dir = tempfile.mkdtemp(prefix='spk-bare-page-')
    with open(os.path.join(bare_dir, 'bare.html'), 'w') as f:
        f.write(BARE_PAGE)
    server = serve(web_dir, bare_dir)
    shows, bares = [], []
    try:
        for r in range(rounds):
            show = show_round(server.server_port, lead)
            bare = bare_round(server.server_port, show['seconds'])
            shows.append(show)
            bares.append(bare)
            print(f'round {r + 1}: show (lead {show["lead"]}) {show["seconds"]:.1f} s: {described(show)}, gaps '
                  f'{show["gaps"]} samples, dropped events {show["dropped"]}; bare: {described(bare)}', flush=True)
    finally:
        server.shutdown()
    summary(shows, bares)


def described(x):
    return (f'renderer {x["renderer"] * 100:.2f} %, audio service {x["audio"] * 100:.2f} %, browser tree '
            f'{x["browser tree"] * 100:.2f} %, the page\'s renderer wakes {x["wakes"]:.1f} times a second (its '
            f'main thread, {x["threads"].get("main, involuntary", 0):.1f} of them involuntary; all its threads '
            f'{x["all threads"]:.0f})' + (f', the page itself {x["page wakes"]:.1f}' if 'page wakes' in x else ''))


def summary(shows, bares):
    med = lambda rows, key: statistics.median(x[key] for x in rows)  # noqa: E731
    ratios = lambda f: [f(s) / f(b) for s, b in zip(shows, bares)]  # noqa: E731
    both = ratios(lambda x: x['renderer'] + x['audio'])
    print(f'median over {len(shows)} rounds: renderer + audio service '
          f'{(med(shows, "renderer") + med(shows, "audio")) * 100:.2f} % against the bare page\'s '
          f'{(med(bares, "renderer") + med(bares, "audio")) * 100:.2f} %: ratio {statistics.median(both):.2f} '
          f'(rounds {", ".join(f"{r:.2f}" for r in both)}); renderer alone '
          f'{statistics.median(ratios(lambda x: x["renderer"])):.2f}; whole browser '
          f'{statistics.median(ratios(lambda x: x["browser tree"])):.2f}')
    involuntary = lambda x: x['threads'].get('main, involuntary', 0)  # noqa: E731
    print(f'the page\'s renderer, wake-ups of its main thread: show {med(shows, "wakes"):.1f}/s, bare {med(bares, "wakes"):.1f}/s; '
          f'its own (voluntary: it slept and was woken) show {statistics.median(x["wakes"] - involuntary(x) for x in shows):.1f}/s, '
          f'bare {statistics.median(x["wakes"] - involuntary(x) for x in bares):.1f}/s, the scheduler\'s (involuntary, from other load) '
          f'show {statistics.median(involuntary(x) for x in shows):.1f}/s, bare {statistics.median(involuntary(x) for x in bares):.1f}/s; '
          f'all its threads: show {med(shows, "all threads"):.0f}/s, bare {med(bares, "all threads"):.0f}/s; '
          f'gaps in the show\'s output: {", ".join(str(s["gaps"]) for s in shows)} samples')
    last_show, last_bare = shows[-1]['threads'], bares[-1]['threads']
    names = sorted(set(last_show) | set(last_bare), key=lambda n: -last_show.get(n, 0))
    print(f'served as a plain static page: crossOriginIsolated {shows[-1]["isolated"]}')
    print('the page\'s renderer, wake-ups a second by thread, show / bare (last round): ' + ', '.join(
        f'{n} {last_show.get(n, 0):.1f} / {last_bare.get(n, 0):.1f}' for n in names[:8]))


if __name__ == '__main__':
    main()
