// Watching read-aloud in the real window as a reader would: every sentence
// handed to a voice (an utterance of the system's synthesis, or a buffer the
// built-in voice starts) is noted in the page, with the sentence marked at
// that moment, whether it lies on the screen on view and, the first time a
// screen is read from, whether it is the first sentence that begins there.

// In the page: window.__heard, the notes in order; window.__heardNote(kind,
// text) adds one. A note: {kind, text, mark, on, first, before, view,
// frames, at}, a buffer's also its `seconds`; a buffer stopped before its end
// adds {kind: "cut"}. Setting window.__pauseAt to n pauses the reading as
// the n-th utterance of the notes is handed over. `view`
// names the screen on view (the chapter and its screen, or the continuous
// view's scroll offset); `first` is null while the screen is the one of the
// note before.
export const WATCH_READING = `
  if (!window.__heardNote) {
    const clean = (range) => {
      const copy = range.cloneContents();
      for (const el of copy.querySelectorAll('rt, rp')) el.remove();
      return copy.textContent.replace(/[\\s\\u200b\\u2060]+/g, ' ').trim();
    };
    // The frame read and how to tell a box of it on view.
    const shown = () => {
      const scroller = document.querySelector('.cont-scroll');
      if (scroller) {
        const box = scroller.getBoundingClientRect();
        for (const f of scroller.querySelectorAll('.cont-item iframe')) {
          const fr = f.getBoundingClientRect();
          if (fr.bottom > box.top + 1 && f.contentDocument?.body) {
            // On view as read-aloud reckons it there: its top inside the view.
            return { doc: f.contentDocument, view: 'scroll ' + Math.round(scroller.scrollTop),
                     inView: (r) => fr.top + r.top >= box.top - 1 && fr.top + r.top < box.bottom };
          }
        }
        return null;
      }
      const frames = [...document.querySelectorAll('#nav-host iframe')].filter((f) =>
        f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== 'hidden' && f.contentDocument?.body);
      const f = frames.at(-1);
      if (!f) return null;
      const wnd = f.contentWindow, el = f.contentDocument.scrollingElement;
      const screen = Math.round(Math.abs(el.scrollLeft) / wnd.innerWidth);
      return { doc: f.contentDocument, frames: frames.length, view: (f.contentDocument.querySelector('base')?.href ?? f.contentDocument.URL).split('/').pop() + ' ' + screen,
               inView: (r) => r.left >= -1 && r.right <= wnd.innerWidth + 1 && r.top >= -1 && r.bottom <= wnd.innerHeight + 1 };
    };
    const firstBox = (range) => {
      const one = range.cloneRange();
      if (one.startContainer.nodeType === 3) one.setEnd(one.startContainer, Math.min(one.startOffset + 1, one.startContainer.length));
      return [...one.getClientRects()].find((r) => r.width > 0 && r.height > 0);
    };
    // The first character on view that is not white space.
    const firstOnView = (s) => {
      const walker = s.doc.createTreeWalker(s.doc.body, NodeFilter.SHOW_TEXT), r = s.doc.createRange();
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        if (!n.data.trim() || n.parentElement.closest('rt, rp')) continue;
        r.selectNodeContents(n);
        if (![...r.getClientRects()].some((b) => b.width > 0 && s.inView(b))) continue;
        for (let i = 0; i < n.length; i++) {
          if (!n.data[i].trim()) continue;
          r.setStart(n, i); r.setEnd(n, i + 1);
          const b = [...r.getClientRects()].find((x) => x.width > 0);
          if (b && s.inView(b)) return { node: n, offset: i };
        }
      }
      return null;
    };
    window.__heard = [];
    window.__heardNote = (kind, text) => {
      const s = shown();
      const hl = s?.doc.defaultView.CSS.highlights.get('tts');
      const range = hl ? [...hl][0] : null;
      const last = window.__heard.at(-1);
      const note = { kind, text, mark: range ? clean(range) : null, on: false, first: null, view: s?.view ?? null,
                     frames: s?.frames ?? 0, at: performance.now() };
      if (range) {
        const b = firstBox(range);
        note.on = !!b && s.inView(b);
        if (!last || last.view !== note.view) {
          // What lies on view before the mark: at most the end of a sentence begun on an earlier screen.
          const from = firstOnView(s);
          // A mark that begins before the first character on view does not begin on this screen.
          const start = s.doc.createRange();
          start.setStart(range.startContainer, range.startOffset);
          if (from && start.comparePoint(from.node, from.offset) > 0) {
            note.before = '';
            note.first = false;
          } else if (from) {
            const before = s.doc.createRange();
            before.setStart(from.node, from.offset);
            before.setEnd(range.startContainer, range.startOffset);
            note.before = clean(before);
            note.first = !/[.?!…]["'”’»)\\]]*\\s+\\S/.test(note.before);
          }
        }
      }
      window.__heard.push(note);
    };
    // The utterance numbered window.__pauseAt pauses the reading as it is handed over.
    const speak = speechSynthesis.speak.bind(speechSynthesis);
    speechSynthesis.speak = (u) => {
      window.__heardNote('utterance', u.text);
      if (window.__heard.filter((n) => n.kind === 'utterance').length === window.__pauseAt) document.getElementById('tts-pause').click();
      return speak(u);
    };
    // A buffer's note has its length; one stopped before its end is noted as cut.
    const start = AudioBufferSourceNode.prototype.start;
    AudioBufferSourceNode.prototype.start = function (...a) {
      this.__ends = this.context.currentTime + (a[2] ?? this.buffer.duration);
      window.__heardNote('buffer', null);
      window.__heard.at(-1).seconds = a[2] ?? this.buffer.duration;
      return start.apply(this, a);
    };
    const stop = AudioBufferSourceNode.prototype.stop;
    AudioBufferSourceNode.prototype.stop = function (...a) {
      if (this.__ends !== undefined && this.context.currentTime < this.__ends - 0.05) {
        window.__heard.push({ kind: 'cut', at: performance.now(), left: this.__ends - this.context.currentTime });
      }
      this.__ends = undefined;
      return stop.apply(this, a);
    };
  }
  window.__heard = [];
  window.__pauseAt = 0;`;

/** The notes so far. */
export const heard = (s) => s.execute("return window.__heard");

/** Picks a voice in the panel's choice ("" for automatic, "kal" for one of Flite's). */
export const chooseVoice = (s, value) =>
  s.execute(`const sel = document.getElementById('tts-voice-sel');
    sel.value = ${JSON.stringify(value)}; sel.dispatchEvent(new Event('change'));`);

/** Goes to the contents entry that begins with `title`. */
export async function contentsJump(s, title) {
  await s.execute("document.getElementById('toc-btn').click()");
  await s.waitFor("return !document.getElementById('toc-panel').hidden && document.querySelector('#toc-list li')", 5000);
  await s.execute(`[...document.querySelectorAll('#toc-list li')].find((l) => l.textContent.trim().startsWith(${JSON.stringify(title)})).click()`);
}

/** A notch of the mouse wheel at a point of the window (each notch its own input source, so none is merged). */
let notches = 0;
export const wheelNotch = (s, x, y, deltaY = 120) =>
  s.cmd("POST", "/actions", {
    actions: [{ type: "wheel", id: `wheel-${++notches}`, actions: [{ type: "scroll", x: Math.round(x), y: Math.round(y), deltaX: 0, deltaY, origin: "viewport" }] }],
  });

/** Whether read-aloud is under way, as its button shows it. */
export const reading = (s) => s.execute("return document.getElementById('tts-btn').classList.contains('active')");

/** Waits for the book to be shown and the built-in voice to be offered, then starts noting what is read. */
export async function watchOnceReady(s) {
  await s.waitFor("return document.getElementById('status').textContent === '완료'", 60000);
  await s.waitFor(`return document.querySelector('#tts-voice-sel option[value="native:supertonic3"]')`, 20000);
  await s.execute(WATCH_READING);
}
