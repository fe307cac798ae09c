"""A small DevTools protocol client: Debian's chromium, headless, driven over the
debugging pipe (file descriptors 3 and 4, one JSON message each, ended by a NUL)."""
import base64
import json
import os
import queue
import shutil
import subprocess
import tempfile
import threading
import time

CHROMIUM = os.environ.get('SPK_CHROMIUM', '/usr/bin/chromium')


def browser_environment(profile):
    """The test's environment without any route to the user's own sound server: the
    browser's sound goes nowhere (no server answers at the address it is given), its
    configuration and runtime files stay in its profile."""
    env = {k: v for k, v in os.environ.items() if not k.startswith(('PULSE_', 'PIPEWIRE_'))}
    runtime = os.path.join(profile, 'run')
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env.update(HOME=profile, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(profile, 'config'),
               PULSE_SERVER='unix:' + os.path.join(runtime, 'no-sound-server'))
    return env


class Browser:
    def __init__(self, width=1000, height=800):
        self.profile = tempfile.mkdtemp(prefix='spk-web-profile-')
        to_browser_r, to_browser_w = os.pipe()
        from_browser_r, from_browser_w = os.pipe()

        def child_fds():
            a, b = os.dup(to_browser_r), os.dup(from_browser_w)
            os.dup2(a, 3)
            os.dup2(b, 4)

        flags = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                 '--disable-background-networking', '--disable-component-update', '--disable-sync',
                 '--disable-background-timer-throttling', '--disable-renderer-backgrounding',
                 f'--window-size={width},{height}', '--user-data-dir=' + self.profile,
                 '--disable-crash-reporter', '--disable-breakpad', '--remote-debugging-pipe']
        if os.geteuid() == 0:
            flags.append('--no-sandbox')  # chromium's sandbox refuses to run as root
        self.log = open(os.path.join(self.profile, 'chromium.log'), 'w')
        self.proc = subprocess.Popen([CHROMIUM, *flags, 'about:blank'], pass_fds=(3, 4, to_browser_r, from_browser_w),
                                     preexec_fn=child_fds, stdin=subprocess.DEVNULL, stdout=self.log,
                                     stderr=self.log, env=browser_environment(self.profile))
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.out = os.fdopen(to_browser_w, 'wb', buffering=0)
        self.inp = os.fdopen(from_browser_r, 'rb', buffering=0)
        self.next_id = 0
        self.pending = {}
        self.lock = threading.Lock()
        self.events = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        buf = b''
        while True:
            chunk = self.inp.read(1 << 20)
            if not chunk:
                break
            buf += chunk
            while b'\0' in buf:
                raw, buf = buf.split(b'\0', 1)
                msg = json.loads(raw)
                if 'id' in msg:
                    with self.lock:
                        slot = self.pending.pop(msg['id'], None)
                    if slot:
                        slot.put(msg)
                else:
                    self.events.put(msg)
        with self.lock:
            for slot in self.pending.values():
                slot.put({'error': 'the browser closed the pipe'})

    def send(self, method, params=None, session=None, timeout=120):
        with self.lock:
            self.next_id += 1
            ident = self.next_id
            slot = queue.Queue()
            self.pending[ident] = slot
        msg = {'id': ident, 'method': method, 'params': params or {}}
        if session:
            msg['sessionId'] = session
        self.out.write(json.dumps(msg).encode() + b'\0')
        reply = slot.get(timeout=timeout)
        if 'error' in reply:
            raise RuntimeError(f'{method}: {reply["error"]}')
        return reply['result']

    def new_page(self):
        target = self.send('Target.createTarget', {'url': 'about:blank'})['targetId']
        session = self.send('Target.attachToTarget', {'targetId': target, 'flatten': True})['sessionId']
        return Page(self, session)

    def close(self):
        try:
            self.send('Browser.close', timeout=10)
        except Exception:
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)


class Page:
    def __init__(self, browser, session):
        self.browser = browser
        self.session = session

    def send(self, method, params=None, timeout=120):
        return self.browser.send(method, params, self.session, timeout)

    def evaluate(self, expression):
        r = self.send('Runtime.evaluate', {'expression': expression, 'returnByValue': True})
        if 'exceptionDetails' in r:
            raise RuntimeError(f'{expression[:80]}: {r["exceptionDetails"]}')
        return r['result'].get('value')

    def wait_for(self, expression, seconds, what):
        """Waits until the expression is true: the awaited event's own output."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if self.evaluate(expression):
                return
            time.sleep(0.05)
        rows = self.evaluate("Array.from(document.querySelectorAll('#lines > div'), (r) => r.textContent.trimEnd())"
                             ".join('\\n')")
        raise AssertionError(f'no {what} after {seconds} s; the screen:\n{rows}')

    def key(self, code, key, vk, modifiers=0, text=None, up=True):
        """One key going down (and up): real input events through the browser."""
        down = {'type': 'keyDown' if text else 'rawKeyDown', 'code': code, 'key': key,
                'windowsVirtualKeyCode': vk, 'modifiers': modifiers}
        if text:
            down['text'] = text
        self.send('Input.dispatchKeyEvent', down)
        if up:
            self.send('Input.dispatchKeyEvent', {'type': 'keyUp', 'code': code, 'key': key,
                                                 'windowsVirtualKeyCode': vk, 'modifiers': modifiers})

    def click(self, x, y):
        for kind in ('mousePressed', 'mouseReleased'):
            self.send('Input.dispatchMouseEvent', {'type': kind, 'x': x, 'y': y, 'button': 'left', 'clickCount': 1})

    def tap(self, x, y):
        """A finger's tap: a touch going down and up at one point."""
        self.send('Input.dispatchTouchEvent', {'type': 'touchStart', 'touchPoints': [{'x': x, 'y': y}]})
        self.send('Input.dispatchTouchEvent', {'type': 'touchEnd', 'touchPoints': []})

    def center(self, selector):
        """The middle of the element in the viewport."""
        return self.evaluate(f"(() => {{ const r = document.querySelector({selector!r}).getBoundingClientRect(); "
                             "return [r.x + r.width / 2, r.y + r.height / 2]; })()")

    def settle(self):
        """Returns once the page has laid out and painted what it was given."""
        self.send('Runtime.evaluate', {'expression': 'new Promise((r) => requestAnimationFrame(() => '
                                       'requestAnimationFrame(() => r(true))))', 'awaitPromise': True})

    def screenshot(self, path):
        data = self.send('Page.captureScreenshot', {'format': 'png'})['data']
        with open(path, 'wb') as f:
            f.write(base64.b64decode(data))
