// The page around the show: the start prompt, the audio output (an AudioWorklet that
// plays the samples the show renders ahead of it and reports what it has played), the
// screen as rows of text, the keys, the printer text and the end control.
var SpeakerPage = (function () {
  const params = new URLSearchParams(location.search);
  const RATE = 48000;
  const page = {
    lead: Math.max(512, Math.min(48000, parseInt(params.get('lead') || '2048', 10) || 2048)),
  };

  // The output: a queue of rendered chunks, played in order; silence where the queue is
  // empty, which does not count as played.
  const speakerSource = `
class SpeakerOutput extends AudioWorkletProcessor {
  constructor() {
    super();
    this.chunks = []; this.offset = 0; this.played = 0; this.reported = 0; this.starved = 0; this.running = false;
    this.port.onmessage = (e) => {
      if (typeof e.data === 'boolean') { this.running = e.data; this.fed = false; }
      else { this.chunks.push(e.data); this.fed = true; }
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
    this.played += i;
    if (this.played - this.reported >= 256 || (i > 0 && this.chunks.length === 0)) {
      this.reported = this.played;
      this.port.postMessage({ played: this.played, starved: this.starved });
    }
    return true;
  }
}
registerProcessor('speaker-output', SpeakerOutput);
// The test's recorder: the samples of the show that the speaker node gave the
// destination, without the silence of a gap (which the run counts on its own).
class SpeakerTap extends AudioWorkletProcessor {
  constructor() { super(); this.buf = new Float32Array(24000); this.n = 0; }
  process(inputs) {
    const x = inputs[0] && inputs[0][0], mark = inputs[1] && inputs[1][0];
    if (!x || !mark) return true;
    for (let k = 0; k < x.length; k++) {
      if (mark[k] < 0.5) continue;
      this.buf[this.n++] = x[k];
      if (this.n === this.buf.length) { this.port.postMessage(this.buf); this.buf = new Float32Array(24000); this.n = 0; }
    }
    return true;
  }
}
registerProcessor('speaker-tap', SpeakerTap);
`;

  let audio = null, speaker = null, posted = 0, played = 0, starved = 0;
  let silentStart = 0, wake = null, timer = null, isRunning = false, glyphs = null;
  const keys = [];
  const tapChunks = [];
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
      speaker = new AudioWorkletNode(ctx, 'speaker-output',
                                     { numberOfInputs: 0, numberOfOutputs: 2, outputChannelCount: [1, 1] });
      speaker.port.onmessage = (e) => {
        played = e.data.played;
        starved = page.stats.gapSamples = e.data.starved;
        news();
      };
      speaker.connect(ctx.destination, 0);
      if (params.has('tap')) {
        const tap = new AudioWorkletNode(ctx, 'speaker-tap', { numberOfInputs: 2, numberOfOutputs: 1, outputChannelCount: [1] });
        tap.port.onmessage = (e) => tapChunks.push(e.data);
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

  page.waitForStart = () => new Promise((resolve) => {
    const prompt = el('prompt');
    prompt.hidden = false;
    const start = async (e) => {
      if (!e.isTrusted) return;
      e.preventDefault();
      window.removeEventListener('keydown', start, true);
      window.removeEventListener('pointerdown', start, true);
      prompt.hidden = true;
      el('screen').focus();
      resolve(await openAudio());
    };
    window.addEventListener('keydown', start, true);
    window.addEventListener('pointerdown', start, true);
  });

  page.waitForAgain = () => new Promise((resolve) => {
    const end = el('end'), again = el('again');
    end.hidden = false;
    again.focus();
    again.onclick = () => { end.hidden = true; again.onclick = null; el('screen').focus(); resolve(); };
  });

  page.played = () => audio ? played : (performance.now() - silentStart) * RATE / 1000;
  page.runBase = () => audio ? posted : page.played();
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
  page.sleep = (ms) => new Promise((resolve) => {
    const now = performance.now();
    if (woke) page.stats.busyMs += now - woke; else page.stats.since = now;
    page.stats.wakes++;
    wake = () => { woke = performance.now(); resolve(); };
    if (keys.length) { news(); return; }
    if (!audio) timer = setTimeout(news, Math.max(1, Math.min(ms, 1000)));
  });

  page.nextKey = (codePtr, keyPtr, size) => {
    const k = keys.shift();
    if (!k) return 0;
    stringToUTF8(k.code, codePtr, size);
    stringToUTF8(k.key, keyPtr, size);
    return 1 | (k.down ? 2 : 0) | (k.shift ? 4 : 0) | (k.ctrl ? 8 : 0) | (k.alt ? 16 : 0);
  };
  function onKey(e, down) {
    if (!isRunning) return;
    keys.push({ code: e.code || '', key: e.key || '', down, shift: e.shiftKey, ctrl: e.ctrlKey, alt: e.altKey });
    // The show has the keyboard: Tab, the function keys, Ctrl+letters and the rest
    // are its keys, not the browser's.
    e.preventDefault();
    news();
  }
  window.addEventListener('keydown', (e) => onKey(e, true));
  window.addEventListener('keyup', (e) => onKey(e, false));
  let starvedBefore = 0;
  page.running = (on) => {
    isRunning = !!on;
    if (isRunning) {
      starvedBefore = starved;
      keys.length = 0;  // keys of the last run's end are not this run's
    }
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
  page.tapLength = () => tapChunks.length * 24000;
  page.tapSlice = (from, to) => {
    // 16-bit samples as base64, for the test's recorder.
    const out = new Int16Array(to - from);
    for (let i = from; i < to; i++) {
      const c = tapChunks[Math.floor(i / 24000)];
      const v = c ? c[i % 24000] : 0;
      out[i - from] = Math.max(-32768, Math.min(32767, Math.round(v * 32767)));
    }
    let s = '';
    const b = new Uint8Array(out.buffer);
    for (let i = 0; i < b.length; i += 0x8000) s += String.fromCharCode.apply(null, b.subarray(i, i + 0x8000));
    return btoa(s);
  };

  // The screen keeps the text mode's proportions (80 x 25 cells on a 4:3 screen),
  // scaled to the window.
  function fit() {
    const box = el('screen'), rows = el('rows');
    const probe = el('probe');
    const cw = probe.getBoundingClientRect().width / 80, ch = probe.getBoundingClientRect().height;
    const w = Math.min(window.innerWidth * 0.96, window.innerHeight * 0.82 * 4 / 3);
    box.style.setProperty('--cw', cw + 'px');
    box.style.setProperty('--ch', ch + 'px');
    rows.style.transform = 'scale(' + (w / (80 * cw)) + ',' + (w * 3 / 4 / (25 * ch)) + ')';
    box.style.width = w + 'px';
    box.style.height = (w * 3 / 4) + 'px';
  }
  window.addEventListener('resize', fit);
  if (document.readyState === 'loading') window.addEventListener('DOMContentLoaded', fit);
  else fit();
  return page;
})();
