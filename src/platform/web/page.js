// The page around the show: the start button, the audio output (an AudioWorklet that
// plays the samples the show renders ahead of it and reports what it has played), the
// screen as rows of text and what a screen reader is told of it, the keys (the
// keyboard's and the on-screen ones), the controls (volume, mute, stop, run again) and
// the printer text.
var SpeakerPage = (function () {
  const params = new URLSearchParams(location.search);
  const RATE = 48000;
  // The output holds up to `lead` samples ahead of what it plays and asks for more when
  // it holds `mark`: the page renders a chunk a few times a second, not at every quantum.
  // A key happens where the output's samples end, so the lead is also how late it is seen
  // and heard: while the show reads keys, the output is fed at the small `keyLead`.
  const LEAD = 19200, LEAD_PARTS = 4, KEY_LEAD = 2048, KEY_LEAD_PARTS = 2;
  const lead = Math.max(1536, Math.min(96000, parseInt(params.get('lead') || LEAD, 10) || LEAD));
  const keyLead = Math.max(1024, Math.min(lead, parseInt(params.get('keylead') || KEY_LEAD, 10) || KEY_LEAD));
  const page = {
    lead,
    mark: Math.max(512, Math.min(lead, parseInt(params.get('mark') || Math.floor(lead / LEAD_PARTS), 10) || 0)),
    keyLead,
    keyMark: Math.floor(keyLead / KEY_LEAD_PARTS),
  };

  // The output: a queue of rendered chunks, played in order; silence where the queue is
  // empty, which does not count as played. It tells the page what it has played (and at
  // which frame of the context's clock) once its queue has fallen to the mark, and when
  // the queue runs dry.
  const speakerSource = `
class SpeakerOutput extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.mark = options.processorOptions.mark;
    this.chunks = []; this.offset = 0; this.held = 0; this.played = 0; this.asked = false; this.starved = 0;
    this.running = false;
    this.port.onmessage = (e) => {
      if (typeof e.data === 'boolean') { this.running = e.data; this.fed = false; }
      else if (typeof e.data === 'number') this.mark = e.data;
      else { this.chunks.push(e.data); this.held += e.data.length; this.fed = true; this.asked = false; }
    };
  }
  process(inputs, outputs) {
    const out = outputs[0][0];
    // The second output marks the samples of the show (1) against silence (0).
    const mark = outputs[1] && outputs[1][0];
    let i = 0;
    while (i < out.length && this.chunks.length) {
      const c = this.chunks[0];
      const n = Math.min(out.length - i, c.length - this.offset);
      out.set(c.subarray(this.offset, this.offset + n), i);
      i += n; this.offset += n;
      if (this.offset === c.length) { this.chunks.shift(); this.offset = 0; }
    }
    if (mark) { mark.fill(1, 0, i); mark.fill(0, i); }
    if (i < out.length) {
      out.fill(0, i);
      // Silence while a run waits for samples is a gap that the show did not make.
      if (this.running && this.fed) this.starved += out.length - i;
    }
    this.played += i; this.held -= i;
    if ((!this.asked && this.held <= this.mark) || (i > 0 && this.chunks.length === 0)) {
      this.asked = true;
      this.port.postMessage({ played: this.played, frame: currentFrame + out.length, starved: this.starved });
    }
    return true;
  }
}
registerProcessor('speaker-output', SpeakerOutput);
// The test's recorder: the samples of the show that the speaker node gave the
// destination, without the silence of a gap (which the run counts on its own).
class SpeakerTap extends AudioWorkletProcessor {
  constructor() { super(); this.buf = new Float32Array(24000); this.n = 0; this.told = 0; }
  process(inputs) {
    const x = inputs[0] && inputs[0][0], mark = inputs[1] && inputs[1][0];
    if (!x || !mark) return true;
    let heard = false;
    for (let k = 0; k < x.length; k++) {
      if (mark[k] < 0.5) continue;
      heard = true;
      this.buf[this.n++] = x[k];
      if (this.n === this.buf.length) {
        this.port.postMessage(this.buf); this.buf = new Float32Array(24000); this.n = this.told = 0;
      }
    }
    // Where the show's samples stop (its end, a gap), the part of a chunk taken so far.
    if (!heard && this.n !== this.told) { this.told = this.n; this.port.postMessage({ tail: this.buf.slice(0, this.n) }); }
    return true;
  }
}
registerProcessor('speaker-tap', SpeakerTap);
`;

  let audio = null, speaker = null, posted = 0, played = 0, playedFrame = 0, starved = 0;
  let silentStart = 0, wake = null, timer = null, isRunning = false, glyphs = null;
  const keys = [];
  const tapChunks = [];
  let tapTail = null;
  const el = (id) => document.getElementById(id);

  function news() {
    if (timer !== null) { clearTimeout(timer); timer = null; }
    if (wake) { const w = wake; wake = null; w(); }
  }

  async function openAudio() {
    try {
      const ctx = new AudioContext({ sampleRate: RATE, latencyHint: 'interactive' });
      const url = URL.createObjectURL(new Blob([speakerSource], { type: 'application/javascript' }));
      await ctx.audioWorklet.addModule(url);
      speaker = new AudioWorkletNode(ctx, 'speaker-output', { numberOfInputs: 0, numberOfOutputs: 2,
                                     outputChannelCount: [1, 1], processorOptions: { mark: page.mark } });
      speaker.port.onmessage = (e) => {
        played = e.data.played;
        playedFrame = e.data.frame;
        starved = page.stats.gapSamples = e.data.starved;
        news();
      };
      volume = ctx.createGain();
      applyVolume();
      speaker.connect(volume, 0);
      volume.connect(ctx.destination);
      if (params.has('tap')) {
        const tap = new AudioWorkletNode(ctx, 'speaker-tap', { numberOfInputs: 2, numberOfOutputs: 1, outputChannelCount: [1] });
        tap.port.onmessage = (e) => {
          if (e.data.tail) tapTail = e.data.tail;
          else { tapChunks.push(e.data); tapTail = null; }
        };
        const mute = ctx.createGain();
        mute.gain.value = 0;
        speaker.connect(tap, 0, 0); speaker.connect(tap, 1, 1); tap.connect(mute); mute.connect(ctx.destination);
      }
      await ctx.resume();
      audio = ctx;
      page.rate = ctx.sampleRate;
      return ctx.sampleRate;
    } catch (err) {
      el('note').textContent = 'No audio output (' + err + '): the show runs silently.';
      silentStart = performance.now();
      page.rate = RATE;
      return RATE;
    }
  }

  // The start: the prompt waits for a key or a click that lets the page play sound (a
  // browser unlocks audio only on such a gesture: not on Shift, Ctrl, Alt or Esc, which
  // leave the prompt with a word on what does).
  const UNLOCKING_NOT = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'Escape', 'CapsLock', 'NumLock',
                                 'ScrollLock', 'Fn', 'OS']);
  function unlocksAudio(e) {
    if (navigator.userActivation) return navigator.userActivation.isActive;
    return !UNLOCKING_NOT.has(e.key);
  }
  const inControls = (node) => !!(node && node.closest && node.closest('header, #keys'));

  page.waitForStart = () => new Promise((resolve) => {
    if (location.protocol === 'file:') return;  // the page says how to serve it
    const prompt = el('prompt');
    prompt.hidden = false;
    let started = false;
    const start = async () => {
      if (started) return;
      started = true;
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('click', onClick, true);
      prompt.hidden = true;
      el('screen').focus();
      resolve(await openAudio());
    };
    const onKey = (e) => {
      if (!e.isTrusted || browsersKey(e) || inControls(e.target)) return;
      e.preventDefault();
      if (unlocksAudio(e)) start();
      else el('hint').hidden = false;
    };
    const onClick = (e) => {
      if (!e.isTrusted || (inControls(e.target))) return;
      start();
    };
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('click', onClick, true);
  });

  // "run again" takes its own click, or a key pressed on it once the user has moved
  // there, never a key that was meant for the show's last report.
  page.waitForAgain = () => new Promise((resolve) => {
    const again = el('again');
    let armed = false;
    again.hidden = false;
    again.onkeydown = () => { armed = true; };
    again.onblur = () => { armed = false; };
    again.onclick = (e) => {
      if (e.detail === 0 && !armed) return;
      again.hidden = true;
      again.onclick = again.onkeydown = again.onblur = null;
      el('screen').focus();
      resolve();
    };
  });

  page.audioState = () => audio ? audio.state : 'none';
  // Between the output's reports, what it has played goes on with the context's clock, up
  // to what it was given.
  page.played = () => {
    if (!audio) return (performance.now() - silentStart) * RATE / 1000;
    return Math.min(posted, played + Math.max(0, Math.round(audio.currentTime * audio.sampleRate) - playedFrame));
  };
  page.runBase = () => audio ? posted : page.played();
  // The output asks for more when it holds this many samples.
  page.pace = (mark) => { if (speaker) speaker.port.postMessage(mark); };
  page.postSamples = (samples) => {
    if (!audio) return;
    const chunk = new Float32Array(samples);
    posted += chunk.length;
    speaker.port.postMessage(chunk, [chunk.buffer]);
  };
  // How the show uses the page's one thread: wake-ups, and the time from each wake-up to
  // the next sleep (running the clock and the script, rendering, unwinding).
  page.stats = { wakes: 0, busyMs: 0, since: 0, gapSamples: 0 };
  let woke = 0;
  // Sleeps until a key, the output's asking for samples, or the time of the next screen
  // (shownMs; -1 none); without an output, the timer stands for it (refillMs).
  page.sleep = (shownMs, refillMs) => new Promise((resolve) => {
    const now = performance.now();
    if (woke) page.stats.busyMs += now - woke; else page.stats.since = now;
    page.stats.wakes++;
    wake = () => { woke = performance.now(); resolve(); };
    if (keys.length) { news(); return; }
    const ms = audio || refillMs < 0 ? shownMs : shownMs < 0 ? refillMs : Math.min(shownMs, refillMs);
    if (ms >= 0) timer = setTimeout(news, Math.max(1, Math.min(ms, 1000)));
  });

  // A key from the keyboard, or a key of the on-screen keys by its name.
  page.nextKey = (codePtr, keyPtr, size) => {
    const k = keys.shift();
    if (!k) return 0;
    if (k.name) {
      stringToUTF8(k.name, codePtr, size);
      return 1 | 32;
    }
    stringToUTF8(k.code, codePtr, size);
    stringToUTF8(k.key, keyPtr, size);
    return 1 | (k.down ? 2 : 0) | (k.shift ? 4 : 0) | (k.ctrl ? 8 : 0) | (k.alt ? 16 : 0);
  };

  // Keys that stay the browser's: the show never sees them. The function keys do
  // nothing in the show's line editor and are only "a key" at a report's end; Shift+Tab
  // (a refusal in the line editor) is the way from the screen to the controls.
  const ZOOM_CODES = new Set(['Equal', 'Minus', 'Digit0', 'NumpadAdd', 'NumpadSubtract', 'Numpad0', 'BracketRight', 'Slash']);
  function browsersKey(e) {
    const k = e.key || '', c = e.code || '';
    if (e.metaKey || /^F([1-9]|1[0-9]|2[0-4])$/.test(k)) return true;
    if (e.ctrlKey && !e.altKey) {
      if (c === 'KeyL' || c === 'KeyW' || c === 'Tab' || c === 'PageUp' || c === 'PageDown') return true;
      if (ZOOM_CODES.has(c) || k === '+' || k === '-' || k === '0' || k === '=') return true;
      if (e.shiftKey && c === 'KeyC') return true;
    }
    if (e.altKey && !e.ctrlKey && (k === 'ArrowLeft' || k === 'ArrowRight')) return true;
    return k === 'Tab' && e.shiftKey && !e.ctrlKey && !e.altKey;
  }
  // The screen has the keys while the show runs and the focus is on the screen (or on
  // nothing): a control's keys are the control's.
  function screenHasFocus() {
    const f = document.activeElement;
    return !f || f === document.body || f === el('screen') || f === el('prompt');
  }
  function onKey(e, down) {
    if (down && e.ctrlKey && e.shiftKey && e.code === 'KeyC') { copySelection(e); return; }
    if (!isRunning || browsersKey(e) || !screenHasFocus()) return;
    e.preventDefault();
    if (!e.isTrusted) return;
    keys.push({ code: e.code || '', key: e.key || '', down, shift: e.shiftKey, ctrl: e.ctrlKey, alt: e.altKey });
    news();
  }
  window.addEventListener('keydown', (e) => onKey(e, true));
  window.addEventListener('keyup', (e) => onKey(e, false));

  // Ctrl+Shift+C, the terminal's copy (Ctrl+C is the show's): the selected text, if any.
  function copySelection(e) {
    const text = String(window.getSelection() || '');
    if (!text) return;
    e.preventDefault();
    if (!document.execCommand('copy') && navigator.clipboard) navigator.clipboard.writeText(text).catch(() => {});
  }

  // The on-screen keys send the key scripts' names: the key going down, then up (Pause
  // has no key going up that the show would see as a key).
  function pressNamed(name) {
    if (!isRunning) return;
    keys.push({ name });
    if (name !== 'Pause') keys.push({ name: 'Release ' + name });
    news();
  }
  for (const b of document.querySelectorAll('#keys button[data-key]')) {
    // A tap does not take the focus from the screen.
    b.addEventListener('pointerdown', (e) => e.preventDefault());
    b.addEventListener('click', () => pressNamed(b.dataset.key));
  }

  // What the show reads now ('line': an answer, 'key': a key, 'show': neither), as the
  // screen shows it; the on-screen keys follow it.
  const MODES = ['off', 'show', 'line', 'key'];
  page.mode = (m) => { el('keys').dataset.mode = isRunning ? MODES[m] || 'off' : 'off'; };

  // The stop control: the show ends through its end sequence, at its next wait.
  let stopAsked = false;
  el('stop').addEventListener('click', () => { if (isRunning) { stopAsked = true; news(); } });
  page.takeStop = () => { const s = stopAsked; stopAsked = false; return s ? 1 : 0; };

  // Volume and mute, remembered for the next visit.
  let volume = null;
  const store = {
    get(k, d) { try { const v = localStorage.getItem('speakertest.' + k); return v === null ? d : v; } catch (err) { return d; } },
    set(k, v) { try { localStorage.setItem('speakertest.' + k, String(v)); } catch (err) { /* private mode */ } },
  };
  el('volume').value = store.get('volume', '100');
  el('mute').setAttribute('aria-pressed', store.get('muted', 'false'));
  function applyVolume() {
    const muted = el('mute').getAttribute('aria-pressed') === 'true';
    if (volume) volume.gain.value = muted ? 0 : Number(el('volume').value) / 100;
  }
  el('volume').addEventListener('input', () => { store.set('volume', el('volume').value); applyVolume(); });
  el('mute').addEventListener('click', () => {
    const muted = el('mute').getAttribute('aria-pressed') !== 'true';
    el('mute').setAttribute('aria-pressed', String(muted));
    store.set('muted', muted);
    applyVolume();
  });

  let starvedBefore = 0;
  page.running = (on) => {
    isRunning = !!on;
    if (isRunning) {
      starvedBefore = starved;
      keys.length = 0;  // keys of the last run's end are not this run's
    }
    el('stop').disabled = !isRunning;
    if (!isRunning) { stopAsked = false; page.mode(0); }
    if (speaker) speaker.port.postMessage(isRunning);
  };

  // The screen: 25 rows of spans, one span a run of cells with one attribute.
  page.setGlyphs = (table) => { glyphs = Array.from(table, (cp) => String.fromCodePoint(cp)); };
  let shownRows = [], shownBells = 0;
  page.draw = (cells, width, height, row, column, visible, shape, bells) => {
    const screen = el('lines');
    while (screen.children.length < height) screen.appendChild(document.createElement('div'));
    for (let r = 0; r < height; r++) {
      const bytes = cells.subarray(r * width * 2, (r + 1) * width * 2);
      const key = String.fromCharCode.apply(null, bytes);
      if (shownRows[r] === key) continue;
      shownRows[r] = key;
      const line = screen.children[r];
      line.textContent = '';
      let c = 0;
      while (c < width) {
        const a = bytes[c * 2 + 1];
        let text = '';
        while (c < width && bytes[c * 2 + 1] === a) { text += glyphs[bytes[c * 2]]; c++; }
        const span = document.createElement('span');
        span.className = 'f' + (a & 15) + ' b' + ((a >> 4) & 7) + (a & 128 ? ' k' : '');
        span.textContent = text;
        line.appendChild(span);
      }
    }
    say(Array.from(screen.children, (line) => line.textContent.trimEnd()));
    const cursor = el('cursor');
    cursor.hidden = !visible;
    cursor.className = shape === 2 ? 'insert' : 'underline';
    cursor.style.setProperty('--row', row - 1);
    cursor.style.setProperty('--col', column - 1);
    if (visible && row >= 1 && row <= height && column >= 1 && column <= width) {
      const a = cells[((row - 1) * width + column - 1) * 2 + 1];
      cursor.style.setProperty('--ink', 'var(--c' + (a & 15) + ')');
    }
    if (bells !== shownBells) {
      shownBells = bells;
      const s = el('screen');
      s.classList.remove('bell');
      void s.offsetWidth;
      s.classList.add('bell');
    }
  };

  // The screen reader's view: each line that appears, once (a line that only scrolls
  // up is not new; rows of no letter or digit, such as a bar of blocks, say nothing).
  let saidRows = [];
  function say(rows) {
    const before = new Map();
    for (const r of saidRows) before.set(r, (before.get(r) || 0) + 1);
    const region = el('said');
    for (const r of rows) {
      const n = before.get(r) || 0;
      if (n > 0) { before.set(r, n - 1); continue; }
      if (!/[\p{L}\p{N}]/u.test(r)) continue;
      const line = document.createElement('div');
      line.textContent = r.trim();
      region.appendChild(line);
    }
    while (region.children.length > SAID_LINES) region.removeChild(region.firstChild);
    saidRows = rows;
  }
  const SAID_LINES = 12;

  // The printer echo: the text (code page 437 turned into Unicode) to download.
  page.printer = (bytes) => {
    const link = el('printer');
    const text = Array.from(bytes, (b) => (b === 13 || b === 10 || b === 9 || b === 12) ? String.fromCharCode(b) : glyphs[b]).join('');
    if (link.href) URL.revokeObjectURL(link.href);
    link.href = URL.createObjectURL(new Blob([text], { type: 'text/plain;charset=utf-8' }));
    link.hidden = false;
    link.textContent = 'printer text (' + bytes.length + ' bytes)';
  };

  // What the test reads: the run's record and the tap's recording.
  page.runs = [];
  page.finished = (trace, start, dropped) => {
    page.runs.push({ trace, start, dropped, starved: starved - starvedBefore });
  };
  page.tapLength = () => tapChunks.length * 24000 + (tapTail ? tapTail.length : 0);
  page.posted = () => posted;
  page.tapSlice = (from, to) => {
    // 16-bit samples as base64, for the test's recorder.
    const out = new Int16Array(to - from);
    for (let i = from; i < to; i++) {
      const c = Math.floor(i / 24000) < tapChunks.length ? tapChunks[Math.floor(i / 24000)] : tapTail;
      const v = c && i % 24000 < c.length ? c[i % 24000] : 0;
      out[i - from] = Math.max(-32768, Math.min(32767, Math.round(v * 32767)));
    }
    let s = '';
    const b = new Uint8Array(out.buffer);
    for (let i = 0; i < b.length; i += 0x8000) s += String.fromCharCode.apply(null, b.subarray(i, i + 0x8000));
    return btoa(s);
  };

  // The cells keep 9:16 at every size: the PC font's glyphs are that wide; another
  // font is stretched to it.
  function fit() {
    const probe = el('probe'), box = probe.getBoundingClientRect();
    if (box.width > 0 && box.height > 0) {
      const size = parseFloat(getComputedStyle(probe).fontSize);
      el('rows').style.setProperty('--sx', String((size * 9 / 16) / (box.width / probe.textContent.length)));
    }
  }
  window.addEventListener('resize', fit);
  if (document.fonts) document.fonts.ready.then(fit);
  if (document.readyState === 'loading') window.addEventListener('DOMContentLoaded', fit);
  else fit();

  // Opened from disk the browser fetches neither the program nor the sound worklet: the
  // page says how to serve it.
  function fromFile() {
    el('prompt').hidden = false;
    el('prompt').disabled = true;
    el('start-label').hidden = true;
    el('served').hidden = false;
  }
  if (location.protocol === 'file:') {
    if (document.readyState === 'loading') window.addEventListener('DOMContentLoaded', fromFile);
    else fromFile();
  } else if ('serviceWorker' in navigator)
    navigator.serviceWorker.register('sw.js').catch(() => {});
  return page;
})();
