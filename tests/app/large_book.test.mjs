// A large book in the real program: 2,000 short items, one of which may not
// parse as XHTML, so that its screens may stay an estimate until the reader
// shows it. The page field shows a page from the first screen on, its total
// marked "≈" while it rests on estimates; Home and End need no count and
// answer at once, and a typed page goes where the estimates put it; the
// count ends. What is counted is kept as it is counted, so a session ended
// in the middle of the count leaves it for the next one, which lays out only
// what is still missing; and the resume point is offered at the next
// opening although the count is unfinished, "이어보기" going to it.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { startSession, makeHome, libraryFolder, binaryPath, KEYS } from "./support/driver.mjs";
import { writeEpub } from "./support/fixture_epub.mjs";
import { PLACE, place } from "./support/paging.mjs";

const skip = existsSync(binaryPath) ? false : `the program is not built (${binaryPath})`;
const TITLE = "Large";
const ITEMS = 2000;
const BROKEN = 1200;
const chapters = Array.from({ length: ITEMS }, (_, i) =>
  i === BROKEN ? "<p>An item whose markup is not well formed<br></p>" : `<p>Item ${i + 1}, short enough for one screen.</p>`);

let home, s;

async function finish() {
  await s?.close();
  s = null;
  await home?.cleanup();
  home = null;
}

after(finish);

// Each session leaves the HOME, and with it the web view's storage, for the next.
const start = () => startSession({ home: { ...home, cleanup: () => {} }, args: ["--size=800X600"] });

function shelve() {
  home = makeHome();
  writeEpub(join(libraryFolder(home), "large.epub"), { title: TITLE, identifier: "urn:test:large", chapters });
}

async function focusReader() {
  const [x, y] = await s.execute("const b = document.getElementById('reader-container').getBoundingClientRect(); return [b.left + b.width / 2, b.top + b.height / 2];");
  await s.clickAt(x, y);
}

async function open() {
  await s.waitFor(`return document.querySelector('.lib-open[aria-label="${TITLE} 열기"]')`, 30000);
  await s.execute("window.__measure = []");
  await s.clickElement(`.lib-open[aria-label="${TITLE} 열기"]`);
  await s.waitFor("return document.getElementById('status').textContent === '완료'", 120000);
  await s.waitFor(`const p = (() => {${PLACE}})(); return p && p.href.endsWith('/c1.xhtml');`, 60000);
}

// The stored count set of the book: how many items are counted, and which.
const STORED = `const k = Object.keys(localStorage).find((k) => k.startsWith('screens:urn:test:large:'));
  const counts = k ? JSON.parse(localStorage.getItem(k)).counts : [];
  return { known: counts.map((c, i) => (c === null ? -1 : i)).filter((i) => i >= 0) };`;
const stored = () => s.execute(STORED);

const lastHref = `/c${ITEMS}.xhtml`;
const atEnd = `const p = (() => {${PLACE}})(); return p && p.href.endsWith('${lastHref}') && p.screen === p.count - 1 ? p : null;`;
const atStart = `const p = (() => {${PLACE}})(); return p && p.href.endsWith('/c1.xhtml') && p.screen === 0 ? p : null;`;

const total = () => s.execute("return document.getElementById('page-total').textContent");

test("Home, End and a typed page answer while a large book is counted, and the count ends", { skip }, async () => {
  shelve();
  try {
    s = await start();
    await open();
    // A page from the first screen on, its total marked while it rests on estimates.
    assert.match(await total(), /^\/ ≈?\d+$/);
    assert.equal(await s.execute("return document.getElementById('page-input').value"), "1");
    await focusReader();
    for (let round = 1; round <= 2; round++) {
      await s.pressKey(KEYS.End);
      await s.waitFor(atEnd, 30000).catch(async () => assert.fail(`End ${round} did not reach the last item: ${JSON.stringify(await place(s))}`));
      if (round === 1) await s.saveScreenshot("app-large-end.png");
      await s.pressKey(KEYS.Home);
      await s.waitFor(atStart, 30000).catch(async () => assert.fail(`Home ${round} did not reach the first item: ${JSON.stringify(await place(s))}`));
    }
    // Every item takes one screen: page 1500 is item 1500, counted or estimated.
    await s.execute("const i = document.getElementById('page-input'); i.value = '1500'; i.dispatchEvent(new Event('change'));");
    await s.waitFor(`const p = (() => {${PLACE}})(); return p && p.href.endsWith('/c1500.xhtml') && p.field === '1500' ? p : null;`, 30000)
      .catch(async () => assert.fail(`page 1500 was not shown: ${JSON.stringify(await place(s))}`));
    // The count ends, the item that may not parse left to its estimate.
    await s.waitFor("return performance.getEntriesByName('page count').length > 0", 240000)
      .catch(async () => assert.fail(`the count did not end: ${await total()}, ${(await stored()).known.length} counts stored`));
    assert.match(await total(), /^\/ ≈?2000$/);
  } finally {
    await finish();
  }
});

test("a count cut short goes on after a restart, and the resume point left in it is offered", { skip }, async () => {
  shelve();
  try {
    await cutShortAndResume();
  } finally {
    await finish();
  }
});

async function cutShortAndResume() {
  s = await start();
  await open();
  await focusReader();
  await s.pressKey(KEYS.End);
  await s.waitFor(atEnd, 30000);
  // The resume point follows the reader shortly after the move.
  await s.waitFor(`const r = localStorage.getItem('resume:urn:test:large'); return r && JSON.parse(r).href.endsWith('${lastHref}');`, 20000);
  // Counts are kept as they are taken: some are stored long before the count could end.
  await s.waitFor(`return (() => {${STORED}})().known.length >= 20`, 120000)
    .catch(async () => assert.fail(`no counts were kept while counting: ${(await stored()).known.length} stored`));
  await s.close();

  s = await start();
  // What the new session starts from, read before the book is opened.
  await s.waitFor("return document.querySelector('.lib-open')", 30000);
  const kept = new Set((await stored()).known);
  assert.ok(kept.size >= 20 && kept.size < ITEMS, `${kept.size} counts kept`);
  await open();
  const ask = await s.waitFor(`const a = document.getElementById('resume-ask');
    return a && !a.hidden ? document.getElementById('resume-ask-text').textContent : null;`, 30000)
    .catch(async () => assert.fail(`no resume prompt; total ${await s.execute("return document.getElementById('page-total').textContent")}`));
  // Its number rests on estimates of the items not counted yet (one screen each, as they are).
  assert.equal(ask, `마지막으로 읽던 ≈${ITEMS}쪽 근처에서 이어볼까요?`);
  await s.saveScreenshot("app-large-resume.png");

  // The count goes on where it stopped: no item counted before is laid out again.
  await s.waitFor("return performance.getEntriesByName('page count').length > 0", 240000);
  const laidOut = await s.execute("return (window.__measure ?? []).map((r) => r.href)");
  const again = laidOut.map((href) => Number(/c(\d+)\.xhtml$/.exec(href)[1]) - 1).filter((i) => kept.has(i));
  assert.deepEqual(again, [], "items counted in the last session were laid out again");
  assert.ok((await stored()).known.length >= ITEMS - 1, "the count went on to the end");

  await s.clickElement("#resume-ask-yes");
  await s.waitFor(atEnd, 30000).catch(async () => assert.fail(`이어보기 did not go to the last item: ${JSON.stringify(await place(s))}`));
  assert.equal(await s.execute("return document.getElementById('resume-ask').hidden"), true);
}
