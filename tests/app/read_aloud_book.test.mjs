// Reading moby-dick aloud with the built-in voice (the stand-in, installed
// by copying it into the voices folder). Reading follows the reader when
// the reader goes elsewhere: after contents jumps to later chapters and a
// page turn back into the chapter before, the voice goes on in the chapter
// now shown, from a sentence on the page shown, and the chapter left (whose
// frame the navigator may keep hidden in the page) holds no mark. A rate
// change speaks the sentence again at the new rate, and the sentence after
// it, synthesised while the one before plays, comes at that rate too; a
// change to a system voice goes on with that voice.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { corpusBook } from "./support/driver.mjs";
import { startPublicationServer } from "./support/publication_server.mjs";
import { startWithStandInVoice } from "./support/voice_host.mjs";

const { path: moby, skip } = corpusBook("moby-dick.epub");

let server, s;

before(async () => {
  if (skip) return;
  server = await startPublicationServer(moby);
  s = await startWithStandInVoice(`brindalvoke://open?url=${server.manifestUrl}`, "1024X700");
});

after(async () => {
  await s?.close();
  await server?.close();
});

const status = () => s.execute("return document.getElementById('status').textContent");
const click = (id) => s.execute(`document.getElementById(${JSON.stringify(id)}).click()`);

// Every book frame: its chapter file, whether it is the one shown, the
// sentence marked in it and where that lies: "on" the shown page, or off it.
const FRAMES = `
  return [...document.querySelectorAll('#reader-container iframe')].map((f) => {
    const doc = f.contentDocument;
    const shown = f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== 'hidden';
    const hl = f.contentWindow?.CSS?.highlights?.get('tts');
    const range = hl ? [...hl][0] : null;
    let place = null;
    if (range) {
      const r = range.getClientRects()[0];
      place = r && r.left >= 0 && r.left < f.contentWindow.innerWidth ? 'on' : 'off';
    }
    return { file: (doc?.querySelector('base')?.href || doc?.URL || '').split('/').pop(), shown,
             mark: range ? range.toString() : null, place };
  });`;
const frames = () => s.execute(FRAMES);
const shownFile = async () => (await frames()).find((f) => f.shown)?.file;

// Waits until the shown frame is the chapter file and holds a mark on its
// shown page while no other frame holds one.
async function markFollows(file, what) {
  return s.waitFor(`const fs = (() => {${FRAMES}})();
    const shown = fs.find((f) => f.shown);
    return shown && shown.file === ${JSON.stringify(file)} && shown.mark && shown.place === 'on' &&
      fs.every((f) => f === shown || f.mark === null) ? shown : null;`, 20000)
    .catch(async () => assert.fail(`${what}: the mark did not follow: ${JSON.stringify(await frames())}, status "${await status()}"`));
}

async function contentsJump(title) {
  await click("toc-btn");
  await s.waitFor("return !document.getElementById('toc-panel').hidden && document.querySelector('#toc-list li')", 5000);
  await s.execute(`[...document.querySelectorAll('#toc-list li')].find((l) => l.textContent.trim().startsWith(${JSON.stringify(title)})).click()`);
}

// Notes every change of the marked sentence: its chapter file and where it lies.
const RECORD = `window.__marks = [];
  window.__markTimer = setInterval(() => {
    const f = (() => {${FRAMES}})().find((x) => x.mark !== null);
    const last = window.__marks[window.__marks.length - 1];
    if (f && (!last || last.mark !== f.mark || last.file !== f.file)) window.__marks.push(f);
  }, 20);`;
// The recorder looks every 20 ms: it may not have seen yet the mark just found.
const marksIn = (file) =>
  s.waitFor(`const ms = window.__marks.filter((m) => m.file === ${JSON.stringify(file)}); return ms.length ? ms : null;`, 2000);

test("after contents jumps and a page turn back into the chapter before, the voice reads what is shown", { skip }, async () => {
  await s.waitFor("return document.getElementById('status').textContent === '완료'", 60000);
  await s.waitFor(`return document.querySelector('#tts-voice-sel option[value="native:supertonic3"]')`, 20000);
  await contentsJump("Chapter 2.");
  await s.waitFor(`return (() => {${FRAMES}})().some((f) => f.shown && f.file === 'chapter_002.xhtml')`, 20000);
  await s.execute(RECORD);
  await click("tts-play");
  await markFollows("chapter_002.xhtml", "reading chapter 2");

  // To the next chapter: the navigator keeps the frame left, hidden, beside the new one.
  await contentsJump("Chapter 3.");
  await markFollows("chapter_003.xhtml", "after the contents jump to the next chapter");
  assert.equal((await marksIn("chapter_003.xhtml"))[0].mark, "Chapter 3.", "reading goes on from the first sentence of the page shown");

  // Further on: the frame left goes, and for a moment no frame is shown.
  await contentsJump("Chapter 5.");
  await markFollows("chapter_005.xhtml", "after the contents jump two chapters on");
  assert.equal((await marksIn("chapter_005.xhtml"))[0].mark, "Chapter 5.");

  // From the first page of chapter 5, one page back is the last page of chapter 4.
  await click("prev-btn");
  await markFollows("chapter_004.xhtml", "after turning back into chapter 4");
  const firstIn4 = (await marksIn("chapter_004.xhtml"))[0];
  assert.equal(firstIn4.place, "on", JSON.stringify(firstIn4));
  assert.equal(await s.execute("return document.getElementById('tts-btn').classList.contains('active')"), true);

  await click("tts-stop");
  await s.waitFor(`return (() => {${FRAMES}})().every((f) => f.mark === null)`, 5000);
  await s.execute("clearInterval(window.__markTimer)");
});

// In the page, so that it keeps up with the voice: each buffer started, with
// its length and the sentence marked; the rate goes up as soon as a long
// sentence (over a second) starts, and down again as soon as the sentence
// after it starts.
const RATE_CHANGES = `window.__buffers = [];
  const mark = () => (() => {${FRAMES}})().find((f) => f.shown)?.mark ?? null;
  const start = AudioBufferSourceNode.prototype.start;
  let phase = 0;
  AudioBufferSourceNode.prototype.start = function (...a) {
    const b = { seconds: a[2] ?? this.buffer.duration, mark: mark() };
    window.__buffers.push(b);
    const n = window.__buffers.length;
    if (phase === 0 && b.seconds > 1) {
      phase = 1;
      setTimeout(() => document.getElementById('tts-rate-inc').click(), 0);
    } else if (phase === 1 && window.__buffers[n - 2].mark !== b.mark) {
      phase = 2;
      setTimeout(() => document.getElementById('tts-rate-dec').click(), 0);
    }
    return start.apply(this, a);
  };`;

test("a rate change speaks the sentence again at the new rate, and the next one comes at it too; a voice change goes on with that voice", { skip }, async () => {
  await contentsJump("Chapter 3.");
  await s.waitFor(`return (() => {${FRAMES}})().some((f) => f.shown && f.file === 'chapter_003.xhtml')`, 20000);
  await s.execute(RATE_CHANGES);
  await click("tts-play");
  // The first long sentence (at 1.0) and again (at 1.25); the next (at 1.25) and again (at 1.0).
  const buffers = await s.waitFor(`const bs = window.__buffers; const i = bs.findIndex((b) => b.seconds > 1);
    return i >= 0 && bs.length >= i + 4 ? bs.slice(i, i + 4) : null;`, 40000)
    .catch(async () => assert.fail(`buffers: ${JSON.stringify(await s.execute("return window.__buffers"))}, status "${await status()}"`));
  const [a1, a2, b2, b1] = buffers;
  assert.equal(a2.mark, a1.mark, "the sentence is spoken again");
  assert.equal(b1.mark, b2.mark, "the next sentence is spoken again");
  assert.notEqual(b2.mark, a1.mark);
  const near = (x, want, what) => assert.ok(Math.abs(x - want) < 0.02, `${what}: ${x.toFixed(3)}, not ${want}`);
  near(a2.seconds / a1.seconds, 1 / 1.25, "the sentence again at 1.25");
  near(b2.seconds / b1.seconds, 1 / 1.25, "the sentence after it at 1.25");
  assert.equal(await s.execute("return document.getElementById('tts-rate-label').textContent"), "1.0×");

  // To a system voice while the built-in one speaks: the sentence marked is spoken by it.
  await s.execute(`window.__spoken = [];
    const speak = speechSynthesis.speak.bind(speechSynthesis);
    speechSynthesis.speak = (u) => { window.__spoken.push({ text: u.text, mark: (() => {${FRAMES}})().find((f) => f.shown)?.mark ?? null }); return speak(u); };
    const sel = document.getElementById('tts-voice-sel'); sel.value = 'kal'; sel.dispatchEvent(new Event('change'));`);
  const spoken = await s.waitFor("return window.__spoken.length >= 2 ? window.__spoken : null", 20000);
  for (const u of spoken) assert.equal(u.text, u.mark);
  await click("tts-stop");
  await s.execute(`const sel = document.getElementById('tts-voice-sel'); sel.value = ''; sel.dispatchEvent(new Event('change'));`);
});
