// A fixed-layout book of 50,000 small pages in the real program, at 800 x 600
// (a page a screen) and 1280 x 800 (spreads). From the click on its card the
// window keeps answering within a second (a script round trip through it
// and the page's own timer ticks), its web processes stay under 500 MiB, the
// first page shows, End lands on the last page and a typed page (40000) on
// its own, each drawn whole in the reading area; a bookmark there lists its
// page at once; another book opens after it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { binaryPath, decodePng, libraryFolder, makeHome, startSession, KEYS } from "./support/driver.mjs";
import { pageColour, writeManyPagesBook, writeSidedBook } from "./support/fixed_layout_books.mjs";
import { markPixels } from "./support/mark_pixels.mjs";
import { webProcessMiB } from "../../bench/support/web_memory.mjs";
import { clickTool } from "./support/view_mode.mjs";

const skip = existsSync(binaryPath) ? false : `the program is not built (${binaryPath})`;
const fixtureDir = mkdtempSync(join(tmpdir(), "brindalvoke-fixed-large-"));
process.on("exit", () => rmSync(fixtureDir, { recursive: true, force: true }));

const PAGES = 50000;
const TYPED = 40000;
// The window alone holds about 260 MiB; with this book open and moved
// through, 350 to 400 MiB, on a machine kept busy too. Past 500 MiB it costs
// more than it should: reading its positions from the back end's list and
// parsing every page's media type when the navigator was made took it to
// 550 MiB together, laying every page out for a count to 600 MiB within
// 20 s, and a frame for every page to 1.2 GB.
const WEB_MIB = 500;
const manyBook = writeManyPagesBook(fixtureDir, { pages: PAGES });
const smallBook = writeSidedBook(fixtureDir, {
  name: "small.epub", identifier: "urn:test:small-after", title: "Small after", direction: "ltr", spread: "auto", sides: ["", "", ""],
});

/**
 * Watches the window from now on: the longest script round trip through it
 * (one of 5 s counts as a window that stopped answering), the longest gap
 * between the page's own timer ticks, and the most its web processes hold.
 */
async function watchWindow(s, home) {
  await s.execute(`const w = window.__watch = { last: performance.now(), longest: 0 };
    w.timer = setInterval(() => { const now = performance.now(); w.longest = Math.max(w.longest, now - w.last); w.last = now; }, 50);`);
  let longestTrip = 0, peak = 0, stopped = false;
  const memory = setInterval(() => (peak = Math.max(peak, webProcessMiB(home.home))), 250);
  const trips = (async () => {
    while (!stopped) {
      const t0 = Date.now();
      const trip = await Promise.race([s.execute("return 1").then(() => Date.now() - t0, () => 5000), new Promise((r) => setTimeout(() => r(5000), 5000))]);
      longestTrip = Math.max(longestTrip, trip);
      if (trip >= 5000) return;
      await new Promise((r) => setTimeout(r, 150));
    }
  })();
  const stop = async () => {
    stopped = true;
    await trips;
    clearInterval(memory);
  };
  const check = async (where) => {
    await stop();
    // The page's timer was reset by any opening since: what it measured is since then.
    const page = await s.execute("const w = window.__watch; if (!w) return 0; clearInterval(w.timer); return w.longest;");
    console.log(`# ${where}: longest round trip ${longestTrip} ms, longest page stall ${Math.round(page)} ms, web processes at most ${Math.round(peak)} MiB`);
    assert.ok(longestTrip < 1000, `${where}: a script round trip through the window took ${longestTrip} ms`);
    assert.ok(page < 1000, `${where}: the page stalled for ${Math.round(page)} ms`);
    assert.ok(peak < WEB_MIB, `${where}: the web processes held ${Math.round(peak)} MiB`);
  };
  return Object.assign(check, { stop });
}

// The page frames on view in the reading area: their page numbers, boxes and whether drawn.
const ON_VIEW = `
  const area = document.getElementById('nav-host').getBoundingClientRect();
  const frames = [...document.querySelectorAll('#nav-host iframe')].filter((f) => getComputedStyle(f).visibility !== 'hidden').map((f) => {
    const r = f.getBoundingClientRect(), doc = f.contentDocument;
    return { n: Number((/c(\\d+)\\.xhtml/.exec(doc?.querySelector('base')?.href ?? '') ?? [])[1] ?? 0),
      box: [r.left, r.top, r.right, r.bottom], drawn: !!doc?.querySelector('body > div') };
  }).filter((f) => f.box[2] > area.left + 1 && f.box[0] < area.right - 1);
  return { frames, area: [area.left, area.top, area.right, area.bottom], field: document.getElementById('page-input').value };`;

/** Waits until exactly the pages `want` are on view, drawn whole inside the area, with the field at `field`. */
async function shows(s, want, field, what) {
  const end = Date.now() + 60000;
  for (;;) {
    const v = await s.execute(ON_VIEW);
    const pages = v.frames.map((f) => f.n).sort((a, b) => a - b);
    let fault = JSON.stringify(pages) !== JSON.stringify(want) ? `pages ${JSON.stringify(pages)} on view`
      : v.field !== field ? `the field at ${v.field}`
      : v.frames.find((f) => !f.drawn || f.box[0] < v.area[0] - 1 || f.box[2] > v.area[2] + 1) ? `a page not drawn inside the area: ${JSON.stringify(v.frames)}`
      : null;
    if (!fault) {
      const png = decodePng(await s.screenshot());
      for (const f of v.frames) {
        const box = [f.box[0] + 2, f.box[1] + 2, f.box[2] - 2, f.box[3] - 2];
        const share = markPixels(png, pageColour(f.n), [box]) / ((box[2] - box[0]) * (box[3] - box[1]));
        // The page's number is written on it: nearly all of its box is its colour.
        if (share < 0.9) fault = `page ${f.n} covers ${Math.round(share * 100)}% of its box`;
      }
    }
    if (!fault) return;
    if (Date.now() > end) {
      await s.saveScreenshot(`app-fixed-large-fault-${what.replace(/\W+/g, "-")}.png`).catch(() => {});
      assert.fail(`${what}: wanted pages ${JSON.stringify(want)} with the field at ${field}: ${fault}`);
    }
    await new Promise((r) => setTimeout(r, 200));
  }
}

const typePage = (s, n) => s.execute(`const i = document.getElementById('page-input'); i.focus(); i.value = '${n}';
  i.dispatchEvent(new Event('change'));`);

for (const { size, spreads } of [{ size: "800x600", spreads: false }, { size: "1280x800", spreads: true }]) {
  test(`a fixed-layout book of ${PAGES} pages at ${size} opens, ends and goes to page ${TYPED} while the window answers`, { skip, timeout: 600000 }, async () => {
    const home = makeHome();
    copyFileSync(manyBook, join(libraryFolder(home), "many.epub"));
    copyFileSync(smallBook, join(libraryFolder(home), "small.epub"));
    let s, watched;
    try {
      s = await startSession({ home, args: [`--size=${size}`] });
      await s.waitFor(`return document.querySelector('.lib-open[aria-label="Many pages 열기"]')`, 30000);
      watched = await watchWindow(s, home);
      await s.clickElement('.lib-open[aria-label="Many pages 열기"]');
      await s.waitFor("return document.getElementById('status').textContent === '완료' && document.getElementById('page-total').textContent === '/ 50000'", 120000);
      // Unpaired pages: the first alone on the right, then pairs; the last, even, alone on the left.
      await shows(s, [1], "1", "the opening");
      await s.saveScreenshot(`app-fixed-large-first-${size}.png`);
      await s.pressKey(KEYS.End);
      await shows(s, [PAGES], String(PAGES), "End");
      await s.saveScreenshot(`app-fixed-large-end-${size}.png`);
      await typePage(s, TYPED);
      await shows(s, spreads ? [TYPED, TYPED + 1] : [TYPED], String(TYPED), `typing ${TYPED}`);
      // Each page of the book is one the moment it opens, with nothing to
      // count: a bookmark lists its page as it is, not an estimate ("≈").
      await clickTool(s, "#bookmark-btn");
      await clickTool(s, "#scrap-btn");
      const listed = `${TYPED} / ${PAGES}쪽`;
      await s.waitFor(`return document.querySelector('#scrap-list li:not(.empty) span')?.textContent === ${JSON.stringify(listed)}`, 30000)
        .catch(async () => assert.fail(`the bookmark lists ${await s.execute("return document.getElementById('scrap-list').textContent")}, not ${listed}`));
      await s.clickElement("#scrap-close");
      await s.pressKey(KEYS.ArrowRight);
      const after = spreads ? TYPED + 2 : TYPED + 1;
      await shows(s, spreads ? [after, after + 1] : [after], String(after), `ArrowRight after ${TYPED}`);
      await s.pressKey(KEYS.Home);
      await shows(s, [1], "1", "Home");
      await watched(size);

      // Another book opens after it.
      await clickTool(s, "#library-btn");
      await s.waitFor(`const b = document.querySelector('.lib-open[aria-label="Small after 열기"]'); if (b) b.click(); return !!b;`, 30000);
      await s.waitFor("return document.getElementById('library').hidden && document.getElementById('status').textContent === '완료' && document.getElementById('page-total').textContent === '/ 3'", 60000);
      await shows(s, [1], "1", "the next book");
    } finally {
      await watched?.stop();
      await s?.close();
      await home.cleanup();
    }
  });
}
