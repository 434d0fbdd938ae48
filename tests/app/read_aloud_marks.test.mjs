// What the screen shows while moby-dick is read aloud with a system voice
// (Flite's): the sentence being read is marked, and nothing else is, in two
// pages a screen, one page and the continuous view; WebKit once left the
// mark of a sentence read before painted beside the new one (the chapter's
// heading stayed marked while the next sentences were read). Paused, it
// says nothing more, though Flite lets the paused utterance end. And the voice
// reads the chapter frame the navigator shows, even when the frame of
// another chapter has been left on screen beside it, which the next page
// turn puts away.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startSession, corpusBook, decodePng, KEYS } from "./support/driver.mjs";
import { startPublicationServer } from "./support/publication_server.mjs";
import { markPixels } from "./support/mark_pixels.mjs";
import { chooseVoice, contentsJump } from "./support/read_aloud_watch.mjs";

const { path: moby, skip } = corpusBook("moby-dick.epub");
// The read-aloud mark's background.
const MARK = "#c3d0ff";

let server, s;

before(async () => {
  if (skip) return;
  server = await startPublicationServer(moby);
  s = await startSession({ args: ["--size=1024X700", `brindalvoke://open?url=${server.manifestUrl}`] });
  await s.waitFor("return document.getElementById('status').textContent === '완료'", 60000);
  await chooseVoice(s, "kal");
});

after(async () => {
  await s?.close();
  await server?.close();
});

const status = () => s.execute("return document.getElementById('status').textContent");
const click = (id) => s.execute(`document.getElementById(${JSON.stringify(id)}).click()`);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Counts the utterances handed to the synthesis, and pauses the reading the
// moment the one numbered window.__pauseAt is handed over: it then stays
// marked, and nothing more is said, until play is pressed again.
const PAUSE_AT = `
  if (!window.__pausing) {
    window.__pausing = true;
    window.__said = 0;
    window.__pauseAt = 0;
    const speak = speechSynthesis.speak.bind(speechSynthesis);
    speechSynthesis.speak = (u) => {
      if (++window.__said === window.__pauseAt) document.getElementById('tts-pause').click();
      return speak(u);
    };
  }`;

// The frame read (the continuous view's first item on view, else the
// navigator frame shown), the window's boxes of its marked sentence, and the
// box of the reader.
const MARKED = `
  const scroller = document.querySelector('.cont-scroll');
  const frames = scroller
    ? [...scroller.querySelectorAll('.cont-item iframe')].filter((f) => f.getBoundingClientRect().bottom > scroller.getBoundingClientRect().top + 1)
    : [...document.querySelectorAll('#nav-host iframe')].filter((f) => f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== 'hidden');
  const reader = (scroller ?? document.getElementById('nav-host')).getBoundingClientRect();
  for (const f of frames) {
    const hl = f.contentWindow.CSS.highlights.get('tts');
    if (!hl) continue;
    const fr = f.getBoundingClientRect(), range = [...hl][0];
    return { mark: range.toString(), reader: [reader.left, reader.top, reader.right, reader.bottom],
             boxes: [...range.getClientRects()].map((r) => [fr.left + r.left - 3, fr.top + r.top - 3, fr.left + r.right + 3, fr.top + r.bottom + 3]) };
  }
  return null;`;

async function toChapter3(continuous) {
  await contentsJump(s, "Chapter 3.");
  await s.waitFor(continuous
    ? `const f = [...document.querySelectorAll('.cont-item iframe')].find((f) => f.contentDocument?.body?.textContent.includes('Spouter-Inn'));
       return f && Math.abs(f.getBoundingClientRect().top - document.querySelector('.cont-scroll').getBoundingClientRect().top) < 2;`
    : `return [...document.querySelectorAll('#nav-host iframe')].some((f) => f.getBoundingClientRect().width > 0 &&
       getComputedStyle(f).visibility !== 'hidden' && f.contentDocument?.body?.textContent.includes('Spouter-Inn') &&
       f.contentDocument.scrollingElement.scrollLeft === 0)`, 20000);
}

const LAYOUTS = [
  { name: "two pages a screen", size: { width: 1024, height: 700 }, columns: 2 },
  { name: "one page a screen", size: { width: 800, height: 600 }, columns: 1 },
  { name: "the continuous view", size: { width: 1280, height: 800 }, columns: 2, continuous: true },
];

// The window has its new size at once; the chapter is laid out in the
// columns of that width only once the resize has rested and the new column
// count has reached the navigator, and until then a contents jump or a mark
// lands in the layout about to go.
const resized = async (size, columns) => {
  await s.cmd("POST", "/window/rect", size);
  await s.waitFor(`return innerWidth === ${size.width} && [...document.querySelectorAll('#nav-host iframe')].some((f) =>
    f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== 'hidden' && f.contentDocument?.documentElement &&
    getComputedStyle(f.contentDocument.documentElement).columnCount === '${columns}')`, 30000)
    .catch(() => assert.fail(`the chapter was never laid out in ${columns} column(s) at ${size.width} x ${size.height}`));
};

test("while Chapter 3 is read, the sentence being read is marked and no other", { skip }, async () => {
  await s.execute(PAUSE_AT);
  for (const layout of LAYOUTS) {
    await resized(layout.size, layout.columns);
    if (layout.continuous) {
      await s.clickElement("#view-btn");
      await s.clickElement('.vs-opt[data-view="scroll"]');
      await s.clickElement("#view-btn");
      await s.waitFor("return !!document.querySelector('.cont-scroll') && /\\d/.test(document.getElementById('page-total').textContent)", 30000);
    }
    await toChapter3(layout.continuous);
    // The heading's two sentences, then the first ones of the text.
    for (let n = 1; n <= 6; n++) {
      await s.execute(`window.__pauseAt = window.__said + 1; document.getElementById('tts-play').click();`);
      await s.waitFor("return window.__said >= window.__pauseAt && document.getElementById('tts-pause').disabled", 20000)
        .catch(async () => assert.fail(`${layout.name}: sentence ${n} was not read: status "${await status()}"`));
      // A repaint a mark left behind would wait for has come by now; and
      // paused, nothing more is said (Flite lets a paused utterance end).
      await s.waitFor(MARKED, 5000);
      await sleep(400);
      assert.equal(await s.execute("return window.__said - window.__pauseAt"), 0, `${layout.name}: reading went on while paused`);
      // The shot counts where the mark lies as it is taken: a busy machine may
      // still be painting the sentence just marked, or the page still settling.
      let marked, png;
      for (const end = Date.now() + 30000; ;) {
        marked = await s.waitFor(MARKED, 5000);
        png = decodePng(await s.screenshot());
        const still = JSON.stringify(await s.execute(MARKED)) === JSON.stringify(marked);
        if ((still && markPixels(png, MARK, marked.boxes) > 0) || Date.now() > end) break;
      }
      if (n === 3) await s.saveScreenshot(`app-read-aloud-one-mark-${layout.size.width}${layout.continuous ? "-scroll" : ""}.png`);
      const left = markPixels(png, MARK, [marked.reader], { except: marked.boxes });
      assert.ok(markPixels(png, MARK, marked.boxes) > 0, `${layout.name}: "${marked.mark}" is not painted`);
      assert.equal(left, 0, `${layout.name}: marked beside "${marked.mark}" (sentence ${n})`);
    }
    await click("tts-stop");
  }
  await s.clickElement("#view-btn");
  await s.clickElement('.vs-opt[data-view="2col"]');
  await s.clickElement("#view-btn");
  // The paged view shows its chapter again before the window changes size.
  await s.waitFor(`return !document.querySelector('.cont-scroll') && [...document.querySelectorAll('#nav-host iframe')].some((f) =>
    f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== 'hidden' && f.contentDocument?.body?.textContent.trim())`, 30000);
  await resized({ width: 1024, height: 700 }, 2);
});

// The shown chapter frames, by their text.
const SHOWN = `return [...document.querySelectorAll('#nav-host iframe')].filter((f) =>
  f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== 'hidden').map((f) => f.contentDocument?.body?.textContent.trim().slice(0, 20) ?? '')`;

test("the voice reads the chapter the navigator shows, and a page turn leaves one frame on screen", { skip }, async () => {
  // The title page (an image and no text), then on to the brief contents.
  await contentsJump(s, "Moby-Dick");
  await s.waitFor(`const f = (() => {${SHOWN}})(); return f.length === 1 && f[0] === ''`, 20000);
  await s.pressKey(KEYS.ArrowRight);
  await s.waitFor(`const f = (() => {${SHOWN}})(); return f.length === 1 && f[0].startsWith('Brief Contents')`, 10000);
  // A move that lands late can leave the chapter left on screen, before the one shown.
  // The navigator's pool keeps its frames in no set order: the one of the
  // chapter after, which the next turn shows, is not one left.
  const stray = await s.execute(`
    const frames = [...document.querySelectorAll('#nav-host iframe')];
    const shown = frames.findIndex((f) => getComputedStyle(f).visibility !== 'hidden');
    const address = (d) => d.querySelector('base')?.href ?? d.URL;
    const left = [...frames.slice(0, shown).reverse(), ...frames.slice(shown + 1)]
      .find((f) => f.contentDocument?.body && !address(f.contentDocument).includes('preface_001'));
    if (!left) return null;
    left.style.visibility = ''; left.style.opacity = ''; left.style.pointerEvents = '';
    return left.contentDocument.body.textContent.trim().slice(0, 20);`);
  assert.notEqual(stray, null, "no frame of a chapter left beside the one shown");
  assert.equal((await s.execute(SHOWN)).length, 2, "two chapter frames on screen");

  await s.execute(`window.__spoken = [];
    const speak = SpeechSynthesis.prototype.speak;
    speechSynthesis.speak = (u) => { window.__spoken.push(u.text); return speak.call(speechSynthesis, u); };
    document.getElementById('status').textContent = '';`);
  await click("tts-play");
  const spoken = await s.waitFor("return window.__spoken.length >= 2 ? window.__spoken : null", 10000)
    .catch(async () => assert.fail(`nothing was read: status "${await status()}"`));
  assert.match(spoken[0], /Brief Contents|Contents/i, JSON.stringify(spoken));
  await click("tts-stop");

  const page = await s.execute("return document.getElementById('page-input').value");
  await s.pressKey(KEYS.ArrowRight);
  await s.waitFor(`return document.getElementById('page-input').value !== ${JSON.stringify(page)}`, 10000);
  // The image-only title page has no text; the chapter turned to has, once it has loaded.
  const after = await s.waitFor(`const f = (() => {${SHOWN}})(); return f.length === 1 && f[0] !== '' ? f : null`, 10000)
    .catch(async () => assert.fail(`after the turn: ${JSON.stringify(await s.execute(SHOWN))}`));
  assert.notEqual(after[0], stray);
  await s.saveScreenshot("app-read-aloud-one-frame-1024.png");
});
