// A fling through the continuous view faster than frames can be built, in
// the real program, on a generated book of many short chapters: every item
// on view shows its text, as a stand-in in the page until its frame has
// painted; the stand-ins leave the measured heights as they are, and once
// the view rests the frames take over. A fixed-layout book, whose pages are
// far larger than the window, shows each page whole in the view's width.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { startSession, makeHome, libraryFolder, binaryPath, decodePng, KEYS } from "./support/driver.mjs";
import { writeEpub } from "./support/fixture_epub.mjs";
import { PAGE_HEIGHT, PAGE_WIDTH, pageColour, writeSpreadBook } from "./support/fixed_layout_books.mjs";
import { clickTool } from "./support/view_mode.mjs";
import { markPixels } from "./support/mark_pixels.mjs";

const skip = existsSync(binaryPath) ? false : `the program is not built (${binaryPath})`;
const TITLE = "Fling";

const chapter = (n) => `<h1>Chapter ${n}</h1>` + Array.from({ length: 8 }, (_, i) =>
  `<p>${n}.${i + 1} The sea was wide and the ship was small; the crew kept their watch through the long night ` +
  "while the wind rose and fell, and nobody spoke of home until the morning came grey over the water.</p>").join("");

let home, s;

before(async () => {
  if (skip) return;
  home = makeHome();
  writeEpub(join(libraryFolder(home), "fling.epub"), {
    title: TITLE,
    identifier: "urn:test:fling",
    chapters: Array.from({ length: 60 }, (_, i) => chapter(i + 1)),
  });
  s = await startSession({ home, args: ["--size=1280X800"] });
  await s.waitFor(`return document.querySelector('.lib-open[aria-label="${TITLE} 열기"]')`, 20000);
  await s.clickElement(`.lib-open[aria-label="${TITLE} 열기"]`);
  await s.waitFor("return document.getElementById('status').textContent === '완료'", 30000);
  await s.clickElement("#view-btn");
  await s.clickElement('.vs-opt[data-view="scroll"]');
  await s.clickElement("#view-btn");
  await s.waitFor("return !!document.querySelector('.cont-scroll') && document.getElementById('status').textContent === '완료' && /\\d/.test(document.getElementById('page-total').textContent)", 30000);
});

after(async () => {
  await s?.close();
  await home?.cleanup();
});

// For each item on view: a frame on view with its text, or a stand-in with text.
const ITEMS_ON_VIEW = `const onView = (root) => {
  const box = root.getBoundingClientRect();
  return [...root.querySelectorAll('.cont-item')].filter((i) => { const r = i.getBoundingClientRect(); return r.height > 0 && r.bottom > box.top && r.top < box.bottom; })
    .map((item) => ({
      i: Number(item.dataset.i),
      framed: [...item.querySelectorAll('iframe')].some((f) => getComputedStyle(f).visibility !== 'hidden' &&
        f.contentDocument?.URL.startsWith('blob:') && (f.contentDocument.body?.textContent ?? '').trim() !== ''),
      standIn: (item.querySelector('.cont-stand-in')?.textContent ?? '').trim() !== '',
    }));
};`;

test("a fling too fast for frames shows every item's text, its stand-in until the frame has painted", { skip }, async () => {
  // The stand-ins' texts are read while the view is quiet.
  await s.waitFor("return document.querySelector('.cont-scroll')?.dataset.standIns === 'read'", 30000);
  // 1500 px an animation frame, more than a screen and a chapter: after each
  // step, once the view has seen it, every item on view is checked.
  const seen = await s.executeAsync(`${ITEMS_ON_VIEW} const done = arguments[arguments.length - 1];
    const root = document.querySelector('.cont-scroll');
    const scrollHeight = root.scrollHeight, heights = new Set(), misses = [];
    let standIns = 0, steps = 0;
    const tick = () => setTimeout(() => {
      for (const item of onView(root)) {
        if (item.standIn) standIns++;
        else if (!item.framed) misses.push({ top: root.scrollTop, item: item.i });
      }
      heights.add(root.scrollHeight);
      if (root.scrollTop >= root.scrollHeight - root.clientHeight - 1 || ++steps > 400) return done({ misses, standIns, steps, scrollHeight, heights: [...heights] });
      root.scrollTop += 1500;
      requestAnimationFrame(tick);
    }, 0);
    requestAnimationFrame(tick);`);
  assert.deepEqual(seen.misses.slice(0, 5), [], `items on view without their text (of ${seen.steps} steps)`);
  assert.ok(seen.standIns > 0, "no stand-in was on view");
  assert.deepEqual(seen.heights, [seen.scrollHeight], "the stand-ins changed the scroll height");
  // At rest the frames take over: the items on view show them, and no stand-in is left.
  await s.waitFor(`${ITEMS_ON_VIEW} const root = document.querySelector('.cont-scroll');
    return onView(root).every((i) => i.framed) && !root.querySelector('.cont-stand-in');`, 10000);
});

/** Opens the book `title` from the library and turns to the continuous view. */
async function openScrolled(session, title) {
  await session.waitFor(`return document.querySelector('.lib-open[aria-label="${title} 열기"]')`, 20000);
  await session.clickElement(`.lib-open[aria-label="${title} 열기"]`);
  await session.waitFor("return document.getElementById('status').textContent === '완료'", 30000);
  // The view-mode choice, as its button in the view settings answers a click (the toolbar may fold them away in a narrow window).
  await session.execute(`document.querySelector('.vs-opt[data-view="scroll"]').click()`);
  await session.waitFor("return !!document.querySelector('.cont-scroll') && document.getElementById('status').textContent === '완료' && /\\d/.test(document.getElementById('page-total').textContent)", 30000);
}

// Fixed-layout pages far larger than the window, each one flat colour with a
// dark square in its bottom-right corner, so that a screenshot tells whether
// the page is drawn whole: HTML pages first, then SVG ones.
const CORNER = "#141414";
const CORNER_SIDE = 200;
const fixedPage = (n, svg) => ({
  head: `<meta name="viewport" content="width=${PAGE_WIDTH}, height=${PAGE_HEIGHT}"/><style>html, body { margin: 0; padding: 0; }</style>`,
  body: svg
    ? `<svg xmlns="http://www.w3.org/2000/svg" width="${PAGE_WIDTH}" height="${PAGE_HEIGHT}" viewBox="0 0 ${PAGE_WIDTH} ${PAGE_HEIGHT}">
<rect width="${PAGE_WIDTH}" height="${PAGE_HEIGHT}" fill="${pageColour(n)}"/>
<rect x="${PAGE_WIDTH - CORNER_SIDE}" y="${PAGE_HEIGHT - CORNER_SIDE}" width="${CORNER_SIDE}" height="${CORNER_SIDE}" fill="${CORNER}"/></svg>`
    : `<div style="position: relative; width: ${PAGE_WIDTH}px; height: ${PAGE_HEIGHT}px; background: ${pageColour(n)};">
<div style="position: absolute; right: 0; bottom: 0; width: ${CORNER_SIDE}px; height: ${CORNER_SIDE}px; background: ${CORNER};"></div></div>`,
});

// Page n (from 1) brought to the view's bottom edge, and what its frame shows: its box, the view's, whether it has painted.
const PAGE_AT_BOTTOM = (n) => `const root = document.querySelector('.cont-scroll');
  const item = root.querySelector('.cont-item[data-i="${n - 1}"]');
  root.scrollTop = item.offsetTop + item.offsetHeight - root.clientHeight;
  const frame = [...item.querySelectorAll('iframe')].find((f) => getComputedStyle(f).visibility !== 'hidden' && getComputedStyle(f).position !== 'absolute');
  const doc = frame?.contentDocument;
  const r = frame?.getBoundingClientRect(), v = root.getBoundingClientRect();
  return { view: [v.left, v.top, v.right, v.bottom], box: r ? [r.left, r.top, r.right, r.bottom] : null, block: item.offsetHeight,
    drawn: !!doc && doc.URL.startsWith('blob:') && !!doc.querySelector('body > svg, body > div'),
    scrollHeight: root.scrollHeight, clientHeight: root.clientHeight, width: root.clientWidth,
    total: document.getElementById('page-total').textContent, field: document.getElementById('page-input').value };`;

for (const size of ["800x600", "1280x800"]) {
  test(`a fixed-layout book in the continuous view at ${size} shows every page whole, scaled to the view's width`, { skip, timeout: 240000 }, async () => {
    const PAGES = 4;
    const bookHome = makeHome();
    let session;
    try {
      writeEpub(join(libraryFolder(bookHome), "pages.epub"), {
        title: "Scrolled pages",
        identifier: "urn:test:scrolled-pages",
        metadata: `<meta property="rendition:layout">pre-paginated</meta>`,
        chapters: Array.from({ length: PAGES }, (_, i) => fixedPage(i + 1, i >= 2)),
      });
      session = await startSession({ home: bookHome, args: [`--size=${size}`] });
      await openScrolled(session, "Scrolled pages");
      for (let n = 1; n <= PAGES; n++) {
        // Each page, its bottom edge at the view's: its frame as wide as the
        // view and as tall as the page's aspect ratio makes it, its block as
        // tall, and its corner square, scaled with it, drawn in the view's
        // bottom-right corner beside the page's own colour.
        const end = Date.now() + 60000;
        let v, faults;
        for (;;) {
          v = await session.execute(PAGE_AT_BOTTOM(n));
          faults = [];
          if (!v.box || !v.drawn) faults.push("no painted frame");
          else {
            const [l, t, r, b] = v.box;
            const wide = v.view[2] - v.view[0];
            if (Math.abs(l - v.view[0]) > 1 || Math.abs(r - l - wide) > 1) faults.push(`frame across ${l}..${r}, the view ${v.view[0]}..${v.view[2]}`);
            const tall = (wide * PAGE_HEIGHT) / PAGE_WIDTH;
            if (Math.abs(b - t - tall) > 2 || Math.abs(v.block - tall) > 2) faults.push(`frame ${b - t} and block ${v.block} tall, the page ${tall}`);
            if (Math.abs(b - v.view[3]) > 2) faults.push(`page bottom at ${b}, the view's at ${v.view[3]}`);
            if (faults.length === 0) {
              const png = decodePng(await session.screenshot());
              const side = (CORNER_SIDE * wide) / PAGE_WIDTH;
              const share = (colour, box) => markPixels(png, colour, [box]) / ((box[2] - box[0]) * (box[3] - box[1]));
              const corner = share(CORNER, [r - side + 3, b - side + 3, r - 3, b - 3]);
              const beside = share(pageColour(n), [r - 2 * side, b - side + 3, r - side - 3, b - 3]);
              if (corner < 0.97 || beside < 0.97) faults.push(`the corner square ${Math.round(corner * 100)}%, the page beside it ${Math.round(beside * 100)}% drawn`);
            }
          }
          if (faults.length === 0) break;
          if (Date.now() > end) {
            await session.saveScreenshot(`app-cont-fixed-fault-${size}-${n}.png`).catch(() => {});
            assert.fail(`page ${n}: ${faults.join(", ")}: ${JSON.stringify(v)}`);
          }
          await new Promise((r) => setTimeout(r, 150));
        }
        await session.saveScreenshot(`app-cont-fixed-${size}-${n}.png`);
        // The scroll range is that of the scaled pages; the count, one a page.
        assert.ok(Math.abs(v.scrollHeight - PAGES * v.block) <= PAGES, `scroll height ${v.scrollHeight} for ${PAGES} pages of ${v.block}`);
        assert.equal(v.total, `/ ${PAGES}`);
      }
      // End and Home reach the last and the first page, the field counting them.
      await session.pressKey(KEYS.End);
      await session.waitFor(`return document.getElementById('page-input').value === '${PAGES}'`, 10000);
      await session.pressKey(KEYS.Home);
      await session.waitFor("return document.getElementById('page-input').value === '1' && document.querySelector('.cont-scroll').scrollTop === 0", 10000);
    } finally {
      await session?.close();
      await bookHome.cleanup();
    }
  });
}

// A fixed-layout book of 13 pages, each drawn in the view's width and taller
// than the view: the continuous view counts and numbers its pages as paging
// does, one a page, the field naming the page that fills most of the view;
// a contents entry, a typed page, End and Home bring their page's top to the
// view's top, drawn in its own colour.
const PAGE_ON_VIEW = `const root = document.querySelector('.cont-scroll'), v = root.getBoundingClientRect();
  const items = [...root.querySelectorAll('.cont-item')].map((item) => {
    const r = item.getBoundingClientRect();
    const f = [...item.querySelectorAll('iframe')].find((f) => getComputedStyle(f).visibility !== 'hidden' && getComputedStyle(f).position !== 'absolute');
    const doc = f?.contentDocument;
    return { n: Number(item.dataset.i) + 1, top: r.top - v.top, bottom: r.bottom - v.top,
      drawn: !!doc && doc.URL.startsWith('blob:') && !!doc.querySelector('body > svg, body > div') };
  }).filter((i) => i.bottom > 0 && i.top < v.height);
  return { items, view: [v.left, v.top, v.right, v.bottom], scrollTop: root.scrollTop,
    field: document.getElementById('page-input').value, total: document.getElementById('page-total').textContent };`;

/** Waits until page n's top is at the view's top, drawn in its colour, with the field at n. */
async function pageAtTop(session, n, what, size) {
  const end = Date.now() + 60000;
  let v, faults;
  for (;;) {
    v = await session.execute(PAGE_ON_VIEW);
    const first = v.items[0];
    faults = [];
    if (!first || first.n !== n || Math.abs(first.top) > 2) faults.push(`the view's top in page ${first?.n} at ${first?.top}`);
    else if (!first.drawn) faults.push(`page ${n} not drawn`);
    else if (v.field !== String(n)) faults.push(`the field at ${v.field}`);
    else {
      const [l, t, r, b] = v.view;
      const band = [l + 2, t + 2, r - 2, Math.min(b, t + first.bottom) - 2];
      const share = markPixels(decodePng(await session.screenshot()), pageColour(n), [band]) / ((band[2] - band[0]) * (band[3] - band[1]));
      if (share < 0.97) faults.push(`page ${n}'s colour over ${Math.round(share * 100)}% of the view`);
    }
    if (faults.length === 0) return v;
    if (Date.now() > end) {
      await session.saveScreenshot(`app-cont-pages-fault-${size}-${what.replace(/\W+/g, "-")}.png`).catch(() => {});
      assert.fail(`${what}: ${faults.join(", ")}: ${JSON.stringify(v)}`);
    }
    await new Promise((r) => setTimeout(r, 150));
  }
}

/** Page n's top stays at the view's top for `ms`: nothing moves the view on afterwards. */
async function staysAtTop(session, n, ms, what) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const v = await session.execute(PAGE_ON_VIEW);
    const first = v.items[0];
    if (!first || first.n !== n || Math.abs(first.top) > 2) assert.fail(`${what}: the view moved on to page ${first?.n} at ${first?.top}: ${JSON.stringify(v)}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

async function pickEntry(session, k) {
  await clickTool(session, "#toc-btn");
  await session.waitFor("return !document.getElementById('toc-panel').hidden && document.querySelectorAll('#toc-list li').length > 0", 10000);
  await session.execute("document.querySelectorAll('#toc-list li').forEach((li, i) => { li.dataset.k = String(i); })");
  await session.clickElement(`#toc-list li[data-k="${k}"]`);
  await session.waitFor("return document.getElementById('toc-panel').hidden", 5000);
}

for (const size of ["800x600", "1024x700", "1280x800"]) {
  test(`a fixed-layout book in the continuous view at ${size} counts and numbers its pages as paging does`, { skip, timeout: 300000 }, async () => {
    const PAGES = 13;
    const bookHome = makeHome();
    let session;
    try {
      // The entry of page 9 points at a panel near its bottom: the page's top still comes to the view's.
      const toc = Array.from({ length: PAGES }, (_, i) => ({ title: `Page ${i + 1}`, href: `c${i + 1}.xhtml${i === 8 ? "#corner-9" : ""}` }));
      writeSpreadBook(libraryFolder(bookHome), { pages: PAGES, name: "spreads.epub", title: "Spreads", toc });
      session = await startSession({ home: bookHome, args: [`--size=${size}`] });
      // Two pages on and one back in pages: the paged reader then stands at the end of its page.
      await session.waitFor(`return document.querySelector('.lib-open[aria-label="Spreads 열기"]')`, 20000);
      await session.clickElement(`.lib-open[aria-label="Spreads 열기"]`);
      await session.waitFor("return document.getElementById('status').textContent === '완료' && document.getElementById('page-input').value === '1'", 60000);
      const field = () => session.execute("return document.getElementById('page-input').value");
      for (const key of ["ArrowRight", "ArrowRight", "ArrowLeft"]) {
        const before = await field();
        await session.pressKey(KEYS[key]);
        await session.waitFor(`return document.getElementById('page-input').value !== '${before}'`, 30000);
      }
      const paged = Number(await field());
      await session.execute(`document.querySelector('.vs-opt[data-view="scroll"]').click()`);
      await session.waitFor("return !!document.querySelector('.cont-scroll') && document.getElementById('status').textContent === '완료' && /\\d/.test(document.getElementById('page-total').textContent)", 60000);
      assert.equal(await session.execute("return document.getElementById('page-total').textContent"), `/ ${PAGES}`);
      await pageAtTop(session, paged, "the first screen", size);
      await session.pressKey(KEYS.Home);
      await pageAtTop(session, 1, "Home", size);
      for (const n of [5, 9, 2]) {
        await pickEntry(session, n - 1);
        await pageAtTop(session, n, `contents entry ${n}`, size);
      }
      // The entry that points into page 9, watched past the moment a fragment's element is looked for.
      await pickEntry(session, 8);
      await pageAtTop(session, 9, "contents entry 9 again", size);
      await staysAtTop(session, 9, 2000, "contents entry 9 into the page");
      await session.saveScreenshot(`app-cont-pages-entry-${size}.png`);
      await session.execute(`const i = document.getElementById('page-input'); i.focus(); i.value = '7'; i.dispatchEvent(new Event('change')); i.blur();`);
      await pageAtTop(session, 7, "typing 7", size);
      await session.pressKey(KEYS.End);
      await pageAtTop(session, PAGES, "End", size);
      await session.saveScreenshot(`app-cont-pages-end-${size}.png`);
      await session.pressKey(KEYS.Home);
      await pageAtTop(session, 1, "Home", size);
      // Page 4 fills most of the view, the end of page 3 above it: the field names 4.
      await session.execute(`const root = document.querySelector('.cont-scroll');
        root.scrollTop = root.querySelector('.cont-item[data-i="3"]').offsetTop - root.clientHeight / 5;`);
      await session.waitFor("return document.getElementById('page-input').value === '4'", 10000)
        .catch(async () => assert.fail(`page 4 on view, the field at ${await session.execute("return document.getElementById('page-input').value")}`));
      // Back in pages (one a screen in this window), the reader is on that page.
      if (size === "800x600") {
        await session.execute(`document.querySelector('.vs-opt[data-view="1col"]').click()`);
        await session.waitFor("return !document.querySelector('.cont-scroll') && document.getElementById('page-input').value === '4'", 30000)
          .catch(async () => assert.fail(`back in pages at ${await session.execute("return document.getElementById('page-input').value")}, not 4`));
      }
    } finally {
      await session?.close();
      await bookHome.cleanup();
    }
  });
}
