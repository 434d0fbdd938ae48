// Reading moby-dick aloud stays with what the reader sees. When the reader
// turns the page within the chapter being read (the keys) or scrolls the
// continuous view (the wheel), reading goes on from the first sentence of the
// page now shown, with a system voice (Flite's) and with the built-in voice
// (the stand-in), whose sentence under way is cut short; the page turns that
// reading makes itself go on with the next sentence. A contents jump goes on
// in the chapter shown, and nothing is read while the jump shows none.
// Showing the library stops reading, and every relayout that stops it says
// so in the status line.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { corpusBook, KEYS } from "./support/driver.mjs";
import { startPublicationServer } from "./support/publication_server.mjs";
import { startWithStandInVoice } from "./support/voice_host.mjs";
import { chooseVoice, contentsJump, heard, reading, wheelNotch, watchOnceReady } from "./support/read_aloud_watch.mjs";

const { path: moby, skip } = corpusBook("moby-dick.epub");
const STOPPED = "조판이 바뀌어 읽어주기를 멈췄습니다";

let server, s;

before(async () => {
  if (skip) return;
  server = await startPublicationServer(moby);
  s = await startWithStandInVoice(`brindalvoke://open?url=${server.manifestUrl}`, "1280X800");
  await watchOnceReady(s);
});

after(async () => {
  await s?.close();
  await server?.close();
});

const status = () => s.execute("return document.getElementById('status').textContent");
const click = (id) => s.execute(`document.getElementById(${JSON.stringify(id)}).click()`);
const notesAfter = async (n) => (await heard(s)).slice(n);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function startOfChapter3() {
  await contentsJump(s, "Chapter 3.");
  await s.waitFor(`return window.__heard !== undefined && [...document.querySelectorAll('#nav-host iframe')].some((f) =>
    f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== 'hidden' &&
    f.contentDocument?.querySelector('base')?.href.endsWith('chapter_003.xhtml') && f.contentDocument.scrollingElement.scrollLeft === 0)`, 20000);
  await s.execute("window.__heard = []; window.__pauseAt = 0; document.getElementById('status').textContent = '';");
}

async function stopReading() {
  await click("tts-stop");
  await s.waitFor("return !document.getElementById('tts-btn').classList.contains('active')", 5000);
}

// Every sentence handed to the voice is the one marked, on the screen on
// view; the first read from a screen is the first that begins there; no
// sentence is read twice; and where reading turned to a screen itself (the
// notes in `ownTurns`, [from, to), while the reader turned nothing), it went
// on with the sentence after the one before (`before`, the end of a sentence
// begun on the screen before, is the end of that sentence).
function assertReadAsShown(notes, what, { ownTurns: [from, to] = [0, 0] } = {}) {
  const spoken = notes.map((n, i) => ({ ...n, i })).filter((n) => n.kind !== "cut");
  assert.ok(spoken.length > 0, `${what}: nothing was read`);
  spoken.forEach((n, k) => {
    const context = () => JSON.stringify(spoken.slice(Math.max(0, k - 2), k + 1));
    if (n.kind === "utterance") assert.equal(n.mark, n.text, `${what}: the sentence spoken is the one marked`);
    assert.ok(n.mark && n.on, `${what}: "${n.text ?? n.mark}" is read off the screen on view: ${context()}`);
    assert.equal(n.frames, 1, `${what}: frames on screen: ${context()}`);
    if (n.first === null) return;
    assert.ok(n.first, `${what}: reading a new screen began after its first sentence: ${context()}`);
    if (n.i >= from && n.i < to && n.before) {
      assert.ok(spoken[k - 1].mark.endsWith(n.before), `${what}: reading's own turn skipped on: ${context()}`);
    }
  });
  const twice = spoken.filter((n, k) => spoken.findIndex((m) => m.mark === n.mark) !== k);
  assert.deepEqual(twice, [], `${what}: a sentence was read twice: ${JSON.stringify(twice.map((n) => [n.i, n.view, n.mark, spoken.filter((m) => m.mark === n.mark).map((m) => [m.i, m.view])]))}`);
}

/** Presses ArrowRight twice, as a reader turning on; answers when it began, on the page's clock. */
async function turnTwice() {
  const at = await s.execute("return performance.now()");
  await s.pressKey(KEYS.ArrowRight);
  await s.pressKey(KEYS.ArrowRight);
  return at;
}

// The screen of the chapter frame shown, counted from its start.
const SCREEN = `const f = [...document.querySelectorAll('#nav-host iframe')].find((f) => f.getBoundingClientRect().width > 0 &&
  getComputedStyle(f).visibility !== 'hidden'); return f ? Math.round(Math.abs(f.contentDocument.scrollingElement.scrollLeft) / f.contentWindow.innerWidth) : null;`;

test("page turns by the reader while a system voice reads go on from the first sentence of the page shown", { skip }, async () => {
  await chooseVoice(s, "kal");
  await startOfChapter3();
  // Paused at the third sentence, the reader turns two pages on, then plays again.
  await s.execute("window.__pauseAt = 3; document.getElementById('tts-play').click();");
  let resumed, movedAt;
  try {
    await s.waitFor("return document.getElementById('tts-pause').disabled && window.__heard.length >= 3", 20000);
    await turnTwice();
    await s.waitFor(`return (() => {${SCREEN}})() === 2`, 30000)
      .catch(async () => assert.fail(`the reader's turns while paused: screen ${await s.execute(SCREEN)}, page ${await s.execute("return document.getElementById('page-input').value")}`));
    resumed = (await heard(s)).length;
    await click("tts-play");
    // Flite says a sentence in a few milliseconds: reading soon turns pages on its own.
    await s.waitFor(`return window.__heard.length >= ${resumed + 40}`, 30000)
      .catch(async () => assert.fail(`reading stopped: ${JSON.stringify((await heard(s)).slice(-4))}, status "${await status()}"`));
    // And two more while it reads.
    movedAt = await turnTwice();
    await s.waitFor(`return window.__heard.filter((n) => n.at > ${movedAt}).length >= 20`, 30000)
      .catch(async () => assert.fail(`reading stopped: ${JSON.stringify((await heard(s)).slice(-4))}, status "${await status()}"`));
  } finally {
    await stopReading();
  }
  const notes = await heard(s);
  const first = notes[resumed];
  assert.equal(first.view, "chapter_003.xhtml 2", `reading went on on the page turned to: ${JSON.stringify(first)}`);
  assert.ok(first.first, `from its first sentence: ${JSON.stringify(first)}`);
  // Until the reader turned again, reading's own turns went on with the next sentence.
  assertReadAsShown(notes, "two page turns", { ownTurns: [resumed + 1, notes.findIndex((n) => n.at > movedAt)] });
});

test("a page turn by the reader while the built-in voice speaks cuts the sentence short and goes on from the first sentence shown", { skip }, async () => {
  await chooseVoice(s, "");
  await startOfChapter3();
  // At half the rate the longer sentences last some seconds, well past the page turn's way in.
  await click("tts-rate-dec");
  await click("tts-rate-dec");
  try {
    await click("tts-play");
    const long = await s.waitFor("const b = window.__heard.filter((n) => n.kind === 'buffer'); return b.length >= 2 && b.at(-1).seconds > 2.5 ? b.at(-1) : null;", 30000)
      .catch(async () => assert.fail(`no long sentence: ${JSON.stringify(await heard(s))}, status "${await status()}"`));
    const pressed = (await heard(s)).length;
    await s.pressKey(KEYS.ArrowRight);
    await s.waitFor(`return window.__heard.slice(${pressed}).filter((n) => n.kind === 'buffer').length >= 3`, 30000)
      .catch(async () => assert.fail(`reading stopped: ${JSON.stringify(await notesAfter(pressed))}, status "${await status()}"`));
    await stopReading();
    const after = await notesAfter(pressed);
    assert.equal(after[0]?.kind, "cut", `the sentence under way ("${long.mark}") was cut short: ${JSON.stringify(after.slice(0, 3))}`);
    const next = after.find((n) => n.kind === "buffer");
    assert.notEqual(next.view, long.view, "the next sentence was read on the page the reader turned to");
    assertReadAsShown(await heard(s), "the built-in voice");
  } finally {
    await click("tts-stop");
    await click("tts-rate-inc");
    await click("tts-rate-inc");
  }
  assert.equal(await s.execute("return document.getElementById('tts-rate-label').textContent"), "1.0×");
});

test("contents jumps while a system voice reads go on in the chapter shown, and nothing is read while none is", { skip }, async () => {
  await chooseVoice(s, "kal");
  await startOfChapter3();
  await click("tts-play");
  // To the next chapter (the frame left stays in the page, hidden), then
  // further on (the frame left goes, and for a moment no chapter is shown).
  for (const [title, file] of [["Chapter 4.", "chapter_004.xhtml"], ["Chapter 7.", "chapter_007.xhtml"]]) {
    await s.waitFor("return window.__heard.length >= 6", 20000);
    const jumped = (await heard(s)).length;
    await contentsJump(s, title);
    const first = await s.waitFor(`return window.__heard.slice(${jumped}).find((n) => n.view?.startsWith(${JSON.stringify(file)})) ?? null`, 20000)
      .catch(async () => assert.fail(`${title}: reading did not follow: ${JSON.stringify((await heard(s)).slice(-4))}, status "${await status()}"`));
    assert.equal(first.mark, title, `${title}: reading goes on from the first sentence of the page shown: ${JSON.stringify((await heard(s)).slice(jumped))}`);
    await s.waitFor(`return window.__heard.length >= ${jumped + 10}`, 20000);
    await stopReading();
    // Each jump is checked on its own: a sentence may be read again in another chapter's frame.
    assertReadAsShown(await heard(s), `the jump to ${title}`);
    await s.execute("window.__heard = [];");
    await click("tts-play");
  }
  await stopReading();
});

test("showing the library stops reading, and the book stays where it was", { skip }, async () => {
  await chooseVoice(s, "kal");
  await startOfChapter3();
  await click("tts-play");
  await s.waitFor("return window.__heard.length >= 3", 20000);
  await s.clickElement("#library-btn");
  try {
    await s.waitFor("return !document.getElementById('library').hidden", 10000);
    await s.waitFor("return !document.getElementById('tts-btn').classList.contains('active')", 5000)
      .catch(() => assert.fail("reading went on behind the library"));
    const place = await s.execute("return document.getElementById('page-input').value");
    const count = (await heard(s)).length;
    // Reading on, Flite would say some twenty sentences in this time and turn pages.
    await sleep(1500);
    assert.equal((await heard(s)).length, count, "nothing was read behind the library");
    assert.equal(await s.execute("return document.getElementById('page-input').value"), place, "the hidden book turned its page");
    assert.equal(await s.execute("return document.getElementById('tts-stop').disabled"), true);
  } finally {
    await click("tts-stop");
    await s.execute("document.getElementById('library-close').click()");
    await s.waitFor("return document.getElementById('library').hidden", 5000);
  }
});

// Each while reading: the view settings panel's buttons, through a real click.
const RELAYOUTS = [
  { name: "switching to 스크롤", button: '.vs-opt[data-view="scroll"]', settled: "return !!document.querySelector('.cont-scroll') && /\\d/.test(document.getElementById('page-total').textContent)" },
  { name: "switching back to 두쪽", button: '.vs-opt[data-view="2col"]', settled: "return !document.querySelector('.cont-scroll') && /\\d/.test(document.getElementById('page-input').value)" },
  { name: "a larger font", button: "#font-inc-btn", settled: "return document.getElementById('font-size-label').textContent === '110%'" },
];

test("every relayout that stops reading says so in the status line", { skip }, async () => {
  await chooseVoice(s, "kal");
  await startOfChapter3();
  for (const r of RELAYOUTS) {
    await click("tts-play");
    await s.waitFor("return document.getElementById('tts-btn').classList.contains('active')", 10000);
    await s.clickElement("#view-btn");
    await s.clickElement(r.button);
    await s.waitFor(r.settled, 30000);
    await s.waitFor(`return document.getElementById('status').textContent === ${JSON.stringify(STOPPED)}`, 10000)
      .catch(async () => assert.fail(`${r.name}: the status line shows "${await status()}"`));
    assert.equal(await reading(s), false, `${r.name}: reading stopped`);
    // Still so once the relayout has settled.
    await sleep(1200);
    assert.equal(await status(), STOPPED, r.name);
    await s.clickElement("#view-btn");
  }
});

test("in the continuous view, wheeling down while reading goes on from the first sentence in view", { skip }, async () => {
  await chooseVoice(s, "kal");
  await s.clickElement("#view-btn");
  await s.clickElement('.vs-opt[data-view="scroll"]');
  await s.clickElement("#view-btn");
  await s.waitFor("return !!document.querySelector('.cont-scroll') && document.getElementById('status').textContent === '완료' && /\\d/.test(document.getElementById('page-total').textContent)", 30000);
  await contentsJump(s, "Chapter 3.");
  await s.waitFor(`const f = [...document.querySelectorAll('.cont-item iframe')].find((f) => f.contentDocument?.body?.textContent.includes('Spouter-Inn'));
    const box = document.querySelector('.cont-scroll').getBoundingClientRect();
    return f && Math.abs(f.getBoundingClientRect().top - box.top) < 2;`, 20000);
  await s.execute("window.__heard = []; window.__pauseAt = 0;");
  await click("tts-play");
  await s.waitFor("return window.__heard.length >= 2", 20000);
  const box = await s.execute("const r = document.querySelector('.cont-scroll').getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];");
  const top = await s.execute("return document.querySelector('.cont-scroll').scrollTop");
  for (let i = 0; i < 12; i++) await wheelNotch(s, box[0], box[1]);
  await s.waitFor(`return document.querySelector('.cont-scroll').scrollTop >= ${top + 1000}`, 10000);
  const wheeled = (await heard(s)).length;
  await s.waitFor(`return window.__heard.length >= ${wheeled + 10}`, 30000)
    .catch(async () => assert.fail(`reading stopped: ${JSON.stringify((await heard(s)).slice(-4))}, status "${await status()}"`));
  await stopReading();
  const notes = await heard(s);
  notes.forEach((n, i) => {
    assert.equal(n.mark, n.text, "the sentence spoken is the one marked");
    assert.ok(n.on, `"${n.text}" is read off the view: ${JSON.stringify(notes.slice(Math.max(0, i - 2), i + 1))}`);
  });
  await s.saveScreenshot("app-read-aloud-follows-scroll-1280.png");
});
