// Fixed-layout books in the real program, at 800 x 600 (a page a screen),
// 1024 x 700 and 1280 x 800 (spreads: the first page alone, then pairs).
// The book has 13 pages, the later ones inline SVG many kilobytes long, all
// with a viewport far larger than the window, each one flat colour of its
// own: every screen the reader turns to must show exactly its page or
// spread, inside the reading area and drawn whole (a screenshot holds each
// page's colour over its whole box and no other page's). Forward and back
// through the book one screen a key, End and Home, a typed page, the resume
// point, taps and keys after a click into a page. Books that name each
// page's side and ask for spreads in a landscape window, in both
// directions, at either column setting: every page on its own side, a page
// without its partner alone; a click beside the pages turns as one on them
// does, quick runs of clicks too. A book whose items are
// each marked pre-paginated in a reflowable package reads the same way; one
// that mixes layouts counts and ends like a reflowable book. The fixed-layout
// sample, opened again and again from the library after a quick run of
// turns and a typed page, opens every time and answers its keys.
import { test } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startSession, decodePng, binaryPath, corpusBook, libraryFolder, makeHome, KEYS } from "./support/driver.mjs";
import { startPublicationServer } from "./support/publication_server.mjs";
import { pageColour, writeSpreadBook, writeMixedBook, writeSidedBook } from "./support/fixed_layout_books.mjs";
import { toggleViewSettings } from "./support/view_mode.mjs";
import { markPixels } from "./support/mark_pixels.mjs";
import { openedWithTotal, walkToEnd } from "./support/paging.mjs";

const skip = existsSync(binaryPath) ? false : `the program is not built (${binaryPath})`;
const fixtureDir = mkdtempSync(join(tmpdir(), "brindalvoke-fixed-"));
process.on("exit", () => rmSync(fixtureDir, { recursive: true, force: true }));

const PAGES = 13;
const spreadBook = writeSpreadBook(fixtureDir, { pages: PAGES });

/** The screens of a book of `pages` pages: one page each, or the first alone and then pairs. */
function screensOf(pages, spreads) {
  if (!spreads) return Array.from({ length: pages }, (_, i) => [i + 1]);
  const screens = [[1]];
  for (let p = 2; p <= pages; p += 2) screens.push(p + 1 <= pages ? [p, p + 1] : [p]);
  return screens;
}

// The page frames that reach into the reading area, with their boxes, and
// whether each is inside it and drawn (its own document, not a blank one).
const ON_VIEW = `
  const area = document.getElementById('nav-host').getBoundingClientRect();
  const frames = [...document.querySelectorAll('#nav-host iframe')].filter((f) => getComputedStyle(f).visibility !== 'hidden').map((f) => {
    const r = f.getBoundingClientRect(), doc = f.contentDocument;
    const base = doc?.querySelector('base')?.href ?? '';
    return { n: Number((/c(\\d+)\\.xhtml/.exec(base) ?? [])[1] ?? 0), box: [r.left, r.top, r.right, r.bottom],
      drawn: !!doc && doc.URL.startsWith('blob:') && !!doc.querySelector('body > svg, body > div') };
  }).filter((f) => f.box[2] > area.left + 1 && f.box[0] < area.right - 1 && f.box[3] > area.top + 1 && f.box[1] < area.bottom - 1);
  const inside = (b) => b[0] >= area.left - 1 && b[2] <= area.right + 1 && b[1] >= area.top - 1 && b[3] <= area.bottom + 1;
  return { pages: frames.map((f) => f.n).sort((a, b) => a - b), frames,
    whole: frames.every((f) => f.drawn && inside(f.box) && f.box[2] - f.box[0] > 50),
    area: [area.left, area.top, area.right, area.bottom],
    field: document.getElementById('page-input').value, total: document.getElementById('page-total').textContent };`;

const onView = (s) => s.execute(ON_VIEW);

const areaMiddle = (v) => (v.area[0] + v.area[2]) / 2;

/** The half of the reading area a page's box lies in: "left", "right", or "both" when it crosses the middle. */
function halfOf(v, f) {
  const mid = areaMiddle(v);
  if (f.box[2] <= mid + 1) return "left";
  if (f.box[0] >= mid - 1) return "right";
  return "both";
}

/** What keeps the screen on view from being `want`: [] when nothing does. */
function faultsOf(v, png, want, field, pages) {
  if (JSON.stringify(v.pages) !== JSON.stringify(want)) return [`pages ${JSON.stringify(v.pages)} on view`];
  if (!v.whole) return [`not every page inside the reading area and drawn: ${JSON.stringify(v.frames)}`];
  if (field !== undefined && v.field !== field) return [`the field at ${v.field}`];
  const faults = [];
  for (const f of v.frames) {
    const [l, t, r, b] = f.box;
    const box = [l + 2, t + 2, r - 2, b - 2];
    const share = markPixels(png, pageColour(f.n), [box]) / ((box[2] - box[0]) * (box[3] - box[1]));
    if (share < 0.97) faults.push(`page ${f.n} covers ${Math.round(share * 100)}% of its box`);
  }
  for (let n = 1; n <= pages; n++) {
    if (want.includes(n)) continue;
    const stray = markPixels(png, pageColour(n), [v.area]);
    if (stray > 50) faults.push(`${stray} pixels of page ${n}`);
  }
  return faults;
}

/**
 * Waits until the reading area shows exactly the pages `want`, each inside it
 * and drawn, with the page field at `field` when given, and a screenshot
 * holds each page's colour over its whole box and no other page's colour
 * anywhere in the area. Answers what is on view.
 */
async function shows(s, want, what, { field, pages = PAGES, sides } = {}) {
  // A busy machine can take many seconds to paint a page of vector art.
  const end = Date.now() + 60000;
  for (;;) {
    const v = await onView(s);
    const ready = JSON.stringify(v.pages) === JSON.stringify(want) && v.whole;
    const faults = faultsOf(v, ready ? decodePng(await s.screenshot()) : null, want, field, pages);
    // Each page in the half of the area its book names.
    if (ready && sides) {
      for (const f of v.frames) if (halfOf(v, f) !== sides[f.n - 1]) faults.push(`page ${f.n} drawn ${halfOf(v, f)}, not ${sides[f.n - 1]}`);
    }
    if (faults.length === 0) return v;
    if (Date.now() > end) {
      await s.saveScreenshot(`app-fixed-fault-${what.replace(/\W+/g, "-")}.png`).catch(() => {});
      assert.fail(`${what}: wanted pages ${JSON.stringify(want)}${field ? ` with the field at ${field}` : ""}: ${faults.join(", ")}; frames ${JSON.stringify(v.frames.map((f) => [f.n, f.box.map(Math.round)]))}`);
    }
    await new Promise((r) => setTimeout(r, 150));
  }
}

const typePage = (s, n) => s.execute(`const i = document.getElementById('page-input'); i.focus(); i.value = '${n}';
  i.dispatchEvent(new Event('change'));`);

const RESUME_HREF = `const k = Object.keys(localStorage).find((k) => k.startsWith('resume:'));
  const r = k && JSON.parse(localStorage.getItem(k)); return r ? r.href : null;`;

/** A point `at` of the way across the pages on view (a spread's two together), half way down. */
async function pointAcross(s, at) {
  const { frames } = await onView(s);
  const left = Math.min(...frames.map((f) => f.box[0])), right = Math.max(...frames.map((f) => f.box[2]));
  return { x: left + (right - left) * at, y: (frames[0].box[1] + frames[0].box[3]) / 2 };
}

/** A point inside page n on view, `at` of the way across it. */
async function pointIn(s, n, at) {
  const v = await onView(s);
  const f = v.frames.find((x) => x.n === n);
  assert.ok(f, `page ${n} is not on view: ${JSON.stringify(v.pages)}`);
  return { x: f.box[0] + (f.box[2] - f.box[0]) * at, y: (f.box[1] + f.box[3]) / 2 };
}

for (const { size, spreads } of [
  { size: "800x600", spreads: false },
  { size: "1024x700", spreads: true },
  { size: "1280x800", spreads: true },
]) {
  test(`a fixed-layout book at ${size} turns to every page ${spreads ? "spread" : "alone"}, drawn whole`, { skip, timeout: 600000 }, async () => {
    const screens = screensOf(PAGES, spreads);
    const server = await startPublicationServer(spreadBook, "Spreads");
    let s;
    try {
      s = await startSession({ args: [`--size=${size}`, `brindalvoke://open?url=${server.manifestUrl}`] });
      await s.waitFor("return document.getElementById('status').textContent === '완료'", 60000);
      await shows(s, screens[0], "the opening", { field: "1" });
      assert.equal((await onView(s)).total, `/ ${PAGES}`);

      // Forward one screen a key to the end; the field names the screen's first page.
      for (let i = 1; i < screens.length; i++) {
        await s.pressKey(KEYS.ArrowRight);
        await shows(s, screens[i], `ArrowRight ${i}`, { field: String(screens[i][0]) });
      }
      await s.saveScreenshot(`app-fixed-last-${size}.png`);
      // Past the end nothing moves: one back is the screen before the last.
      await s.pressKey(KEYS.ArrowRight);
      await s.pressKey(KEYS.ArrowLeft);
      await shows(s, screens.at(-2), "back from the end", { field: String(screens.at(-2)[0]) });
      for (let i = screens.length - 3; i >= 0; i--) {
        await s.pressKey(KEYS.ArrowLeft);
        await shows(s, screens[i], `ArrowLeft to screen ${i + 1}`, { field: String(screens[i][0]) });
      }

      await s.pressKey(KEYS.End);
      await shows(s, screens.at(-1), "End", { field: String(PAGES) });
      await s.pressKey(KEYS.Home);
      await shows(s, screens[0], "Home", { field: "1" });

      // A typed page shows that page, and the resume point is that page.
      await typePage(s, 6);
      const six = screens.find((sc) => sc.includes(6));
      await shows(s, six, "typing 6", { field: "6" });
      await s.waitFor(`return (() => {${RESUME_HREF}})()?.endsWith('c6.xhtml');`, 5000)
        .catch(async () => assert.fail(`the resume point is ${await s.execute(RESUME_HREF)}, not page 6`));
      await s.saveScreenshot(`app-fixed-page6-${size}.png`);

      // A click in the middle of what is on view turns nothing; the keys still
      // turn after it. (The middle of the left page of a spread is the edge of
      // the left quarter, where a pixel's rounding decides the turn.)
      const middle = await pointAcross(s, 0.4);
      await s.clickAt(middle.x, middle.y);
      const afterSix = screens[screens.indexOf(six) + 1];
      await s.pressKey(KEYS.ArrowRight);
      await shows(s, afterSix, "ArrowRight after a click in the page", { field: String(afterSix[0]) });
      // A tap in the right quarter of what is on view turns forward, in the left quarter back.
      const right = await pointIn(s, afterSix.at(-1), 0.9);
      await s.clickAt(right.x, right.y);
      const next = screens[screens.indexOf(afterSix) + 1];
      await shows(s, next, "a tap in the right quarter", { field: String(next[0]) });
      const left = await pointIn(s, next[0], 0.1);
      await s.clickAt(left.x, left.y);
      await shows(s, afterSix, "a tap in the left quarter", { field: String(afterSix[0]) });
      await s.pressKey(KEYS.End);
      await shows(s, screens.at(-1), "End after a click in the page", { field: String(PAGES) });
      await s.pressKey(KEYS.Home);
      await shows(s, screens[0], "Home after a click in the page", { field: "1" });
      // The keys reach the book after a turn left the clicked page behind.
      await s.pressKey(KEYS.ArrowRight);
      await shows(s, screens[1], "ArrowRight from the start after the clicks", { field: String(screens[1][0]) });
    } finally {
      await s?.close();
      await server.close();
    }
  });
}

// Books that say on which side each page goes and that they want spreads
// in a landscape window: a page with its partner beside it, each on its
// own side, in the book's direction; a page without one alone on its own
// side, the other half empty. The sides alternate from the left, but two
// pages on the right follow each other once.
const SIDES = ["left", "right", "left", "right", "right", "left", "right"];
const sidedBooks = {
  // Screens in reading order, a screen's pages as they come.
  ltr: { screens: [[1, 2], [3, 4], [5], [6, 7]] },
  rtl: { screens: [[1], [2, 3], [4], [5, 6], [7]] },
};
for (const direction of Object.keys(sidedBooks)) {
  sidedBooks[direction].book = writeSidedBook(fixtureDir, {
    name: `sided-${direction}.epub`, identifier: `urn:test:sided-${direction}`, title: `Sided ${direction}`,
    direction, spread: "landscape", sides: SIDES,
  });
}

for (const { size, columns } of [
  { size: "1280x800", columns: "2col" },
  { size: "1280x800", columns: "1col" },
  { size: "800x600", columns: "1col" },
]) {
  test(`at ${size} (${columns}) a book's spreads show each page on the side it names, in both directions`, { skip, timeout: 600000 }, async () => {
    for (const [direction, { book, screens }] of Object.entries(sidedBooks)) {
      const server = await startPublicationServer(book, `Sided ${direction}`);
      let s;
      try {
        s = await startSession({ args: [`--size=${size}`, `brindalvoke://open?url=${server.manifestUrl}`] });
        await s.waitFor("return document.getElementById('status').textContent === '완료'", 60000);
        const marked = await s.execute("return document.querySelector('.vs-opt[data-view].active')?.dataset.view");
        if (marked !== columns) {
          await toggleViewSettings(s);
          await s.clickElement(`.vs-opt[data-view="${columns}"]`);
          await toggleViewSettings(s);
        }
        const pages = SIDES.length;
        const forward = direction === "rtl" ? KEYS.ArrowLeft : KEYS.ArrowRight;
        const back = direction === "rtl" ? KEYS.ArrowRight : KEYS.ArrowLeft;
        const what = (i) => `${direction} screen ${i + 1}`;
        await shows(s, screens[0], what(0), { field: "1", pages, sides: SIDES });
        await s.saveScreenshot(`app-fixed-sided-${direction}-${size}-${columns}.png`);
        for (let i = 1; i < screens.length; i++) {
          await s.pressKey(forward);
          await shows(s, screens[i], what(i), { field: String(screens[i][0]), pages, sides: SIDES });
        }
        await s.pressKey(back);
        await shows(s, screens.at(-2), `${direction} back one`, { field: String(screens.at(-2)[0]), pages, sides: SIDES });
        await s.pressKey(KEYS.Home);
        await shows(s, screens[0], `${direction} Home`, { field: "1", pages, sides: SIDES });
        await s.pressKey(KEYS.End);
        await shows(s, screens.at(-1), `${direction} End`, { field: String(pages), pages, sides: SIDES });
        // A typed page shows its screen with its partner; the field keeps the page typed.
        await typePage(s, 3);
        const three = screens.find((sc) => sc.includes(3));
        await shows(s, three, `${direction} typing 3`, { field: "3", pages, sides: SIDES });
      } finally {
        await s?.close();
        await server.close();
      }
    }
  });
}

// A click in the reading area's outer quarters turns, beside the pages as
// on them: the strip around a spread and the empty half beside a page alone.
test("a click beside the pages of a spread turns the page as one on them does", { skip, timeout: 300000 }, async () => {
  const { book, screens } = sidedBooks.ltr;
  const server = await startPublicationServer(book, "Sided ltr");
  let s;
  try {
    s = await startSession({ args: ["--size=1280x800", `brindalvoke://open?url=${server.manifestUrl}`] });
    await s.waitFor("return document.getElementById('status').textContent === '완료'", 60000);
    const pages = SIDES.length;
    await shows(s, screens[0], "the opening", { field: "1", pages });
    // Near the area's outer edge, in its outer quarter, beside the pages at
    // rest (in a quick run the pages slide past under it, between clicks).
    const clickBeside = async (where, { burst = false } = {}) => {
      const v = await onView(s);
      const x = v.area[0] + (v.area[2] - v.area[0]) * (where === "right" ? 0.93 : 0.07);
      const y = (v.area[1] + v.area[3]) / 2;
      if (!burst) assert.ok(v.frames.every((f) => x < f.box[0] || x > f.box[2]), `${x} is on a page: ${JSON.stringify(v.frames.map((f) => f.box))}`);
      await s.clickAt(x, y);
    };
    // [1, 2] → [3, 4] → [5] (alone on the left: the right half empty) → [6, 7], and back.
    for (let i = 1; i < screens.length; i++) {
      await clickBeside("right");
      await shows(s, screens[i], `a click right of screen ${i}`, { field: String(screens[i][0]), pages });
    }
    for (let i = screens.length - 2; i >= 0; i--) {
      await clickBeside("left");
      await shows(s, screens[i], `a click left of screen ${i + 2}`, { field: String(screens[i][0]), pages });
    }
    // A quick burst beside the pages counts every click.
    for (let i = 0; i < 3; i++) await clickBeside("right", { burst: true });
    await shows(s, screens[3], "three quick clicks beside the pages", { field: String(screens[3][0]), pages });
  } finally {
    await s?.close();
    await server.close();
  }
});

test("a quick run of keys lands on the screen it counts to", { skip, timeout: 300000 }, async () => {
  const screens = screensOf(PAGES, true);
  const server = await startPublicationServer(spreadBook, "Spreads");
  let s;
  try {
    s = await startSession({ args: ["--size=1280x800", `brindalvoke://open?url=${server.manifestUrl}`] });
    await s.waitFor("return document.getElementById('status').textContent === '완료'", 60000);
    await shows(s, screens[0], "the opening", { field: "1" });
    // Four forward, one back, two forward: the sixth screen, with nothing blank on the way there.
    for (const key of ["ArrowRight", "ArrowRight", "ArrowRight", "ArrowRight", "ArrowLeft", "ArrowRight", "ArrowRight"]) {
      await s.pressKey(KEYS[key]);
    }
    await shows(s, screens[5], "after the run", { field: String(screens[5][0]) });
  } finally {
    await s?.close();
    await server.close();
  }
});

// Six SVG pages, each marked pre-paginated in a package with no layout of
// its own: a fixed-layout book in all but the package's word.
const markedBook = writeMixedBook(fixtureDir, {
  name: "marked.epub", identifier: "urn:test:marked-pages", title: "Marked pages", layout: null,
  items: Array.from({ length: 6 }, () => ({ kind: "page", layout: "pre-paginated" })),
});
// Chapters of text with two pre-paginated pages among them.
const mixedBook = writeMixedBook(fixtureDir, {
  name: "mixed.epub", identifier: "urn:test:mixed-layouts", title: "Mixed layouts", layout: null,
  items: [{ kind: "text" }, { kind: "page", layout: "pre-paginated" }, { kind: "text" }, { kind: "page", layout: "pre-paginated" }, { kind: "text" }],
});

test("a reflowable package whose every item is pre-paginated reads as a fixed-layout book", { skip, timeout: 300000 }, async () => {
  const screens = screensOf(6, true);
  const server = await startPublicationServer(markedBook, "Marked pages");
  let s;
  try {
    s = await startSession({ args: ["--size=1024x700", `brindalvoke://open?url=${server.manifestUrl}`] });
    await s.waitFor("return document.getElementById('status').textContent === '완료'", 60000);
    await shows(s, screens[0], "the opening", { field: "1", pages: 6 });
    assert.equal((await onView(s)).total, "/ 6");
    for (let i = 1; i < screens.length; i++) {
      await s.pressKey(KEYS.ArrowRight);
      await shows(s, screens[i], `ArrowRight ${i}`, { field: String(screens[i][0]), pages: 6 });
    }
    await s.pressKey(KEYS.Home);
    await shows(s, screens[0], "Home", { field: "1", pages: 6 });
    await s.pressKey(KEYS.End);
    await shows(s, screens.at(-1), "End", { field: "6", pages: 6 });
  } finally {
    await s?.close();
    await server.close();
  }
});

test("a book that mixes layouts counts its screens, pages through and ends like a reflowable one", { skip, timeout: 300000 }, async () => {
  const server = await startPublicationServer(mixedBook, "Mixed layouts");
  let s;
  try {
    s = await startSession({ args: ["--size=1024x700", `brindalvoke://open?url=${server.manifestUrl}`] });
    const total = await openedWithTotal(s);
    const seen = await walkToEnd(s, KEYS.ArrowRight, 2, "the mixed book");
    assert.equal(new Set(seen.map((p) => p.href)).size, 5);
    assert.equal(seen.length * 2, total, `walked ${seen.length} screens, total ${total}`);
    await s.pressKey(KEYS.Home);
    await s.waitFor("return document.getElementById('page-input').value === '1'", 10000);
    await s.pressKey(KEYS.End);
    await s.waitFor(`return document.getElementById('page-input').value === '${total - 1}'`, 10000)
      .catch(async () => assert.fail(`End shows ${await s.execute("return document.getElementById('page-input').value")}, not ${total - 1}`));
  } finally {
    await s?.close();
    await server.close();
  }
});

const blanche = corpusBook("page-blanche.epub");
const BLANCHE = "Page Blanche";

test("the fixed-layout sample opens again from the library after quick turns and a typed page, every time", { skip: blanche.skip, timeout: 600000 }, async () => {
  const home = makeHome();
  copyFileSync(blanche.path, join(libraryFolder(home), "page-blanche.epub"));
  let s;
  const field = () => s.execute("return document.getElementById('page-input').value");
  try {
    s = await startSession({ home, args: ["--size=1024x700"] });
    for (let round = 1; round <= 10; round++) {
      await s.waitFor(`return !document.getElementById('library').hidden && !!document.querySelector('.lib-open[aria-label="${BLANCHE} 열기"]');`, 20000);
      await s.clickElement(`.lib-open[aria-label="${BLANCHE} 열기"]`);
      await s.waitFor("return document.getElementById('status').textContent === '완료' && document.getElementById('library').hidden && document.getElementById('page-total').textContent === '/ 10';", 30000)
        .catch(async () => assert.fail(`opening ${round}: the status line shows ${await s.execute("return document.getElementById('status').textContent")}, the field ${await field()}`));
      // The tear-down waits for the book shown before to let go of its pages;
      // it gives up on one that never does, and says so in the log.
      const log = existsSync(home.logFile) ? readFileSync(home.logFile, "utf8") : "";
      assert.ok(!log.includes("navigator destroy: no answer"), `opening ${round}: the book before never let go of its pages`);
      await s.waitFor("return document.getElementById('page-input').value === '1'", 10000);
      // Every other time a jump past the pages loaded so far, else a quick
      // run of keys into them, to the last screen [10] and back to [6, 7].
      const jump = round % 2 === 1;
      const run = ["Right", "Right", "Right", "Right", "Right", "Left", "Left"];
      if (jump) await typePage(s, 7);
      else for (const key of run) await s.pressKey(KEYS[`Arrow${key}`]);
      const want = jump ? "7" : "6";
      await s.waitFor(`return document.getElementById('page-input').value === '${want}'`, 20000)
        .catch(async () => assert.fail(`opening ${round}: ${jump ? "typing 7" : "the keys"} led to ${await field()}, not ${want}`));
      await s.clickElement("#library-btn");
    }
  } finally {
    await s?.close();
    await home.cleanup();
  }
});
