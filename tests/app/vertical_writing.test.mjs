// Vertical writing in the real program: kusamakura-preview.epub (vertical-rl,
// right-to-left progression) at 1024 x 700 and 800 x 600. Its main chapter
// takes several screens, each filled with lines the height of the frame;
// ArrowLeft (forward) turns them one at a time to the last, which shows the
// chapter's last character, and the page field counts exactly the screens
// a reader turns through. A search for a phrase written with furigana
// (ruby readings) finds it as it reads, and opens it marked. Each screen
// shows whole lines only, a ruby's reading with its line: nothing of the
// line the next screen starts with, and the last screen starts where the
// one before left off, however long the chapter's last screen is. The
// continuous view (스크롤) runs across the screen the way the lines follow
// each other, right to left: its items stand side by side, each as tall as
// the view, and a walk with the keys, the page field counting, brings every
// line of the book on screen; the wheel scrolls it along the same way.
// A vertical manual of 160 sections with figures shows a page (marked as an
// estimate) from its first screen and counts to its end. On a vertical novel
// of 13 chapters, quick bursts of End, Home, contents entries and typed
// pages land where the last of them goes, on a screen with text, and no
// chapter has a blank screen past its text.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startSession, repoRoot, KEYS, corpusBook, decodePng } from "./support/driver.mjs";
import { startPublicationServer } from "./support/publication_server.mjs";
import { movedFrom, openedWithTotal, place, PLACE, walkToEnd } from "./support/paging.mjs";
import { writeVerticalManual, writeVerticalNovel } from "./support/direction_books.mjs";
import { clickTool, enterContinuous } from "./support/view_mode.mjs";

const { path: kusamakura, skip } = corpusBook("kusamakura-preview.epub");
const shotDir = join(repoRoot, "build", "screenshots");

// What of the chapter's text the visible frame shows: the box its visible
// lines fill, and whether its last character is on screen.
const TEXT_ON_SCREEN = `
  const f = [...document.querySelectorAll('#nav-host iframe')].find((f) =>
    f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== 'hidden');
  const doc = f.contentDocument, w = f.contentWindow.innerWidth, h = f.contentWindow.innerHeight;
  const range = doc.createRange();
  range.selectNodeContents(doc.body);
  const rects = [...range.getClientRects()].filter((r) => r.width > 0 && r.right > 0 && r.left < w);
  const walker = doc.createTreeWalker(doc.body, NodeFilter.SHOW_TEXT);
  let lastText = null;
  for (let n = walker.nextNode(); n; n = walker.nextNode()) if (n.data.trim() !== '') lastText = n;
  const end = doc.createRange();
  const cut = lastText.data.trimEnd().length;
  end.setStart(lastText, cut - 1); end.setEnd(lastText, cut);
  const e = end.getBoundingClientRect();
  return { w, h, left: Math.min(...rects.map((r) => r.left)), right: Math.max(...rects.map((r) => r.right)),
           top: Math.min(...rects.map((r) => r.top)), bottom: Math.max(...rects.map((r) => r.bottom)),
           lastShown: e.right > 0 && e.left < w && e.bottom > 0 && e.top < h };`;

for (const size of ["1024x700", "800x600"]) {
  test(`vertical text at ${size} pages through its chapter screen by screen, as counted`, { skip }, async () => {
    const server = await startPublicationServer(kusamakura, "草枕");
    let s;
    try {
      s = await startSession({ args: [`--size=${size}`, `brindalvoke://open?url=${server.manifestUrl}`] });
      const total = await openedWithTotal(s);
      // Vertical writing has no two-page spreads: a screen is a page.
      const seen = await walkToEnd(s, KEYS.ArrowLeft, 1, `kusamakura at ${size}`);
      assert.equal(seen.length, total, `walked ${seen.length} screens, total ${total}`);
      const main = seen.filter((p) => p.href.endsWith(encodeURI("一.xhtml")) || p.href.endsWith("一.xhtml"));
      assert.ok(main.length >= 5 && main[0].vertical, `the main chapter took ${main.length} screens`);
      assert.deepEqual(main.map((p) => p.screen), main.map((_, i) => i));
      assert.equal(main[0].count, main.length, "the chapter's count is the screens turned through");

      // The last screen shows the chapter's end; the lines fill the frame's height and width.
      const end = await s.execute(TEXT_ON_SCREEN);
      assert.ok(end.lastShown, `the chapter's last character is not on its last screen: ${JSON.stringify(end)}`);
      mkdirSync(shotDir, { recursive: true });
      writeFileSync(join(shotDir, `app-vertical-end-${size}.png`), await s.screenshot());
      await s.pressKey(KEYS.ArrowRight);
      await s.pressKey(KEYS.ArrowRight);
      await s.waitFor(`return document.getElementById('page-input').value === '${total - 2}'`, 10000);
      const middle = await s.execute(TEXT_ON_SCREEN);
      assert.ok(middle.bottom - middle.top > 0.7 * middle.h, `lines ${middle.bottom - middle.top} px high in a ${middle.h} px frame`);
      assert.ok(middle.left < 0.1 * middle.w && middle.right > 0.85 * middle.w, `text from ${middle.left} to ${middle.right} in a ${middle.w} px frame`);
      writeFileSync(join(shotDir, `app-vertical-${size}.png`), await s.screenshot());
    } finally {
      await s?.close();
      await server.close();
    }
  });
}

/** Pixels of text (dark on the light page) inside the boxes. */
function inkIn(png, boxes) {
  let ink = 0;
  for (const [l, t, r, b] of boxes) {
    for (let y = Math.max(0, Math.floor(t)); y < Math.min(png.height, Math.ceil(b)); y++) {
      for (let x = Math.max(0, Math.floor(l)); x < Math.min(png.width, Math.ceil(r)); x++) {
        const i = (y * png.width + x) * png.channels;
        if (png.pixels[i] + png.pixels[i + 1] + png.pixels[i + 2] < 3 * 150) ink++;
      }
    }
  }
  return ink;
}

for (const size of ["800x600", "1024x700", "1280x800"]) {
  test(`vertical text at ${size} shows whole lines on every screen, the last one too`, { skip }, async () => {
    const server = await startPublicationServer(kusamakura, "草枕");
    const s = await startSession({ args: [`--size=${size}`, `brindalvoke://open?url=${server.manifestUrl}`] });
    try {
      await openedWithTotal(s);
      const inMain = (p) => p.href.endsWith(encodeURI("一.xhtml")) || p.href.endsWith("一.xhtml");
      let at = await place(s);
      for (let i = 0; i < 6 && !inMain(at); i++) {
        await s.pressKey(KEYS.ArrowLeft);
        at = await movedFrom(s, at, `into the main chapter at ${size}`);
      }
      assert.ok(inMain(at) && at.screen === 0, `not on the main chapter's first screen: ${JSON.stringify(at)}`);
      const screens = [];
      for (;;) {
        screens.push({ ...at, png: decodePng(await s.screenshot()) });
        if (at.screen === at.count - 1) break;
        await s.pressKey(KEYS.ArrowLeft);
        at = await movedFrom(s, at, `screen ${at.screen + 1} at ${size}`);
        assert.ok(inMain(at), `left the chapter after screen ${screens.length}`);
      }
      assert.ok(screens.length >= 5, `the chapter took ${screens.length} screens`);
      const { starts, frame } = screens[0];
      const w = frame[2] - frame[0];
      const summary = JSON.stringify({ starts, offsets: screens.map((x) => x.offset) });
      // Every screen starts on its line, the last one too: it shows no line of the one before again.
      screens.forEach((x, i) => assert.ok(Math.abs(x.offset - starts[i]) <= 1, `screen ${i + 1} of the chapter: ${summary}`));
      // Nothing shows of the line the next screen starts with: the part of
      // the screen past that line's start (on the left) is blank.
      const ink = screens.slice(0, -1).map((x, i) => inkIn(x.png, [[frame[0], frame[1], frame[0] + w - (starts[i + 1] - x.offset), frame[3]]]));
      assert.ok(ink.every((n) => n === 0), `text past the next screen's start, pixels per screen: ${JSON.stringify(ink)}; ${summary}`);
      mkdirSync(shotDir, { recursive: true });
      writeFileSync(join(shotDir, `app-vertical-last-${size}.png`), await s.screenshot());
    } finally {
      await s.close();
      await server.close();
    }
  });
}

// The continuous view on screen: the view's box, how far it is scrolled
// from the book's start, and each painted frame's lines as they lie now:
// the item, the line's distance from the item's start, and whether it lies
// within the view's height, and within its width.
const CONTINUOUS_LINES = `
  const root = document.querySelector('.cont-scroll');
  const box = root.getBoundingClientRect();
  const lines = [];
  for (const item of root.querySelectorAll('.cont-item')) {
    const f = [...item.querySelectorAll('iframe')].find((f) => getComputedStyle(f).visibility !== 'hidden' && f.contentDocument?.URL.startsWith('blob:'));
    if (!f || !f.contentDocument.body) continue;
    const fr = f.getBoundingClientRect(), doc = f.contentDocument;
    const range = doc.createRange(), walker = doc.createTreeWalker(doc.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      if (!n.data.trim()) continue;
      range.selectNodeContents(n);
      for (const r of range.getClientRects()) {
        if (r.width <= 0) continue;
        const left = fr.left + r.left, right = fr.left + r.right, top = fr.top + r.top, bottom = fr.top + r.bottom;
        lines.push({ item: item.dataset.i, at: Math.round(fr.width - r.right),
          tall: top >= box.top - 1 && bottom <= box.bottom + 1, across: right > box.left + 1 && left < box.right - 1 });
      }
    }
  }
  // Every item on view holds a painted frame (or is an empty block).
  const onView = [...root.querySelectorAll('.cont-item')].filter((i) => { const r = i.getBoundingClientRect(); return r.width > 0 && r.right > box.left && r.left < box.right; });
  const painted = onView.every((i) => [...i.querySelectorAll('iframe')].some((f) => getComputedStyle(f).visibility !== 'hidden' && f.contentDocument?.body));
  return { flow: root.dataset.flow, distance: -root.scrollLeft, width: root.clientWidth, range: root.scrollWidth - root.clientWidth, lines, painted,
           field: document.getElementById('page-input').value, total: document.getElementById('page-total').textContent };`;

for (const size of ["800x600", "1024x700", "1280x800"]) {
  test(`the continuous view at ${size} runs right to left and brings every line of the vertical book on screen`, { skip }, async () => {
    const server = await startPublicationServer(kusamakura, "草枕");
    const s = await startSession({ args: [`--size=${size}`, `brindalvoke://open?url=${server.manifestUrl}`] });
    try {
      await openedWithTotal(s);
      await enterContinuous(s);
      await s.pressKey(KEYS.Home);
      const total = Number((await s.execute("return document.getElementById('page-total').textContent")).slice(2));
      const all = new Map(), seen = new Set(), cut = new Set();
      let view = null;
      for (let page = 1; page <= total; page++) {
        view = await s
          .waitFor(`const v = (() => {${CONTINUOUS_LINES}})(); return v.painted && v.field === '${page}' && v.lines.length > 0 ? v : null;`, 15000)
          .catch(async () => assert.fail(`page ${page} of ${total} at ${size}: ${JSON.stringify({ ...(await s.execute(CONTINUOUS_LINES)), lines: undefined })}`));
        // Each press moves one view's width on, the last to the end.
        assert.ok(Math.abs(view.distance - Math.min((page - 1) * view.width, view.range)) <= 1, `page ${page} starts ${view.distance} px on`);
        for (const l of view.lines) {
          const key = `${l.item}:${l.at}`;
          all.set(key, l);
          if (l.across) seen.add(key);
          // A line on view is never cut at the top or the bottom.
          if (l.across && !l.tall) cut.add(key);
        }
        await s.saveScreenshot(`app-vertical-continuous-${size}-${page}.png`);
        if (page < total) await s.pressKey(KEYS.ArrowLeft);
      }
      assert.ok(total >= 5, `the continuous view counts ${total} pages`);
      assert.deepEqual([...cut], [], `lines cut across the view's height at ${size}`);
      const missed = [...all.keys()].filter((k) => !seen.has(k));
      assert.deepEqual(missed, [], `lines never on screen at ${size}`);
      assert.ok(new Set([...all.values()].map((l) => l.item)).size >= 3, "every item with text was shown");
      assert.equal(view.flow, "left");

      // The wheel turned forward scrolls the view on to the left, the field following.
      await s.pressKey(KEYS.Home);
      await s.waitFor("return document.getElementById('page-input').value === '1' && document.querySelector('.cont-scroll').scrollLeft === 0", 10000);
      const [w, h] = size.split("x").map(Number);
      await s.cmd("POST", "/actions", { actions: [{ type: "wheel", id: "wheel", actions: [
        { type: "scroll", x: Math.round(w / 2), y: Math.round(h / 2), deltaX: 0, deltaY: Math.round(w * 1.2), origin: "viewport" }] }] });
      await s.waitFor(`const r = document.querySelector('.cont-scroll'); return -r.scrollLeft > ${w} && document.getElementById('page-input').value === '2'`, 10000)
        .catch(async () => assert.fail(`the wheel left the view at ${await s.execute("return document.querySelector('.cont-scroll').scrollLeft")}`));
    } finally {
      await s.close();
      await server.close();
    }
  });
}

test("a phrase written with furigana is found, opened and marked", { skip }, async () => {
  const server = await startPublicationServer(kusamakura, "草枕");
  let s;
  try {
    s = await startSession({ args: ["--size=1024x700", `brindalvoke://open?url=${server.manifestUrl}`] });
    await openedWithTotal(s);
    await s.execute(`document.getElementById('search-input').value = '角が立つ'; document.getElementById('status').textContent = '';
      document.getElementById('search-btn').click();`);
    await s.waitFor("return document.getElementById('status').textContent === '완료'", 30000);
    const rows = await s.execute("return [...document.querySelectorAll('#search-list li')].map((li) => [li.className, li.querySelector('mark')?.textContent ?? li.textContent])");
    assert.ok(rows.length >= 1 && rows[0][0] !== "empty", `results: ${JSON.stringify(rows)}`);
    assert.equal(rows[0][1], "角が立つ");
    await s.execute("document.querySelector('#search-list li').click()");
    const hit = await s.waitFor(`for (const f of document.querySelectorAll('#nav-host iframe')) {
        if (f.getBoundingClientRect().width === 0 || getComputedStyle(f).visibility === 'hidden') continue;
        const marks = [...(f.contentWindow.CSS.highlights.get('search') ?? [])], w = f.contentWindow.innerWidth;
        const on = marks.filter((r) => { const b = r.getBoundingClientRect(); return b.width > 0 && b.left >= 0 && b.right <= w; });
        return on.length > 0 ? on.map((r) => r.toString()) : null;
      }
      return null;`, 15000).catch(() => null);
    assert.ok(hit, "the marked phrase is not on the screen that opened");
    // The mark covers the phrase as written, its reading with it.
    assert.match(hit[0].replace(/\s/g, ""), /^角.*が立つ$/);
    mkdirSync(shotDir, { recursive: true });
    writeFileSync(join(shotDir, "app-vertical-ruby-search.png"), await s.screenshot());
  } finally {
    await s?.close();
    await server.close();
  }
});

// The number of text boxes of the visible frame that lie on its screen.
const TEXT_BOXES_SHOWN = `
  const f = [...document.querySelectorAll('#nav-host iframe')].find((f) =>
    f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== 'hidden' && f.contentDocument?.body);
  if (!f) return 0;
  const doc = f.contentDocument, w = f.contentWindow.innerWidth, h = f.contentWindow.innerHeight;
  const range = doc.createRange(), walker = doc.createTreeWalker(doc.body, NodeFilter.SHOW_TEXT);
  let shown = 0;
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (!n.data.trim()) continue;
    range.selectNodeContents(n);
    for (const r of range.getClientRects()) if (r.width > 0 && r.right > 0 && r.left < w && r.bottom > 0 && r.top < h) shown++;
  }
  return shown;`;

// A vertical manual counted on a machine busy with builds and other windows;
// its 160 sections laid out one after the other took over 70 s when each
// section with a figure waited 2 s for it.
const MANUAL_COUNT_LIMIT_MS = 45000;

for (const size of ["1024x700", "1280x800"]) {
  test(`a vertical manual of 160 sections at ${size} shows a page from its first screen and counts to its end`, async () => {
    const dir = mkdtempSync(join(tmpdir(), "brindalvoke-manual-"));
    const server = await startPublicationServer(writeVerticalManual(join(dir, "manual.epub")), "縦組の手引き");
    let s;
    try {
      s = await startSession({ args: [`--size=${size}`, `brindalvoke://open?url=${server.manifestUrl}`] });
      await s.waitFor("return document.getElementById('status').textContent === '완료'", 60000);
      const first = await s.execute("return { field: document.getElementById('page-input').value, total: document.getElementById('page-total').textContent };");
      assert.equal(first.field, "1");
      assert.match(first.total, /^\/ ≈?\d+$/, "a page total from the first screen on, marked while it rests on estimates");
      const counted = await s
        .waitFor("const t = document.getElementById('page-total').textContent; return performance.getEntriesByName('page count').length > 0 && /^\\/ \\d+$/.test(t) ? t : null;", MANUAL_COUNT_LIMIT_MS)
        .catch(async () => assert.fail(`the count did not end: ${JSON.stringify(await s.execute("return { total: document.getElementById('page-total').textContent, laidOut: window.__measure?.length }"))}`));
      // Every section but the one on view was laid out and counted; none was left to its estimate.
      assert.ok((await s.execute("return window.__measure.length")) >= 159, counted);
      await s.saveScreenshot(`app-vertical-manual-${size}.png`);
    } finally {
      await s?.close();
      await server.close();
      rmSync(dir, { recursive: true, force: true });
    }
  });
}

// A burst is a list of moves made one right after the other; the reader
// ends where the last one goes. `toc:n` picks the n-th contents entry
// (chapter n), `page:n` types page n.
const BURSTS = [
  ["End"],
  ["Home", "toc:6"],
  ["End", "Home"],
  ["toc:3", "toc:10", "End"],
  ["page:40"],
  ["End", "page:12", "Home", "toc:12"],
  ["toc:1", "toc:1", "End", "End"],
];

async function move(s, step) {
  const [what, n] = step.split(":");
  if (what === "End" || what === "Home") return s.pressKey(KEYS[what]);
  if (what === "page") {
    return s.execute(`const i = document.getElementById('page-input'); i.value = '${n}'; i.dispatchEvent(new Event('change'));`);
  }
  await clickTool(s, "#toc-btn");
  await s.waitFor("return !document.getElementById('toc-panel').hidden && document.querySelectorAll('#toc-list li').length > 0", 10000);
  // The page takes the keyboard, as a reader's click on the panel gives it.
  await s.execute(`window.focus(); document.querySelectorAll('#toc-list > li')[${Number(n) - 1}].click();`);
}

/** Script: whether the place shown is where the last step of a burst goes, in a book of `chapters` and `total` pages. */
function landed(step, chapters, total) {
  const [what, n] = step.split(":");
  const want = {
    End: `p.href.endsWith('/c${chapters}.xhtml') && p.screen === p.count - 1 && p.field === '${total}'`,
    Home: "p.href.endsWith('/c1.xhtml') && p.screen === 0 && p.field === '1'",
    toc: `p.href.endsWith('/c${n}.xhtml') && p.screen === 0`,
    page: `p.field === '${n}'`,
  }[what];
  return `const p = (() => {${PLACE}})(); return p && p.shown === 1 && ${want} && (() => {${TEXT_BOXES_SHOWN}})() > 0 ? p : null;`;
}

for (const size of ["1024x700", "800x600"]) {
  test(`bursts of End, Home, contents entries and typed pages on a vertical novel at ${size} land where they go`, { skip }, async () => {
    const dir = mkdtempSync(join(tmpdir(), "brindalvoke-novel-"));
    const server = await startPublicationServer(writeVerticalNovel(join(dir, "novel.epub")), "草枕");
    let s;
    try {
      s = await startSession({ args: [`--size=${size}`, `brindalvoke://open?url=${server.manifestUrl}`] });
      await s.waitFor("return document.getElementById('status').textContent === '완료'", 60000);
      const [x, y] = await s.execute("const b = document.getElementById('reader-container').getBoundingClientRect(); return [b.left + b.width / 2, b.top + b.height / 2];");
      await s.clickAt(x, y);
      // A burst made as the book opens, while it is counted, lands too.
      for (const step of ["toc:5", "End"]) await move(s, step);
      const total = await openedWithTotal(s);
      await s.waitFor(landed("End", 13, total), 30000)
        .catch(async () => assert.fail(`End made while counting: shows ${JSON.stringify({ ...(await place(s)), starts: undefined })}`));
      // The chapter the book opens on has text on every screen, its last one too.
      await s.pressKey(KEYS.Home);
      await s.waitFor(landed("Home", 13, total), 30000);
      let at = await place(s);
      for (;;) {
        assert.ok((await s.execute(TEXT_BOXES_SHOWN)) > 0, `screen ${at.screen + 1} of ${at.count} of the first chapter is blank: ${JSON.stringify(at)}`);
        if (at.screen === at.count - 1) break;
        await s.pressKey(KEYS.ArrowLeft);
        at = await movedFrom(s, at, `screen ${at.screen + 2} of the first chapter`);
      }
      for (const burst of BURSTS) {
        for (const step of burst) await move(s, step);
        await s.waitFor(landed(burst.at(-1), 13, total), 30000).catch(async () => {
          await s.saveScreenshot(`app-vertical-burst-${size}.png`);
          assert.fail(`${burst.join(", ")}: shows ${JSON.stringify({ ...(await place(s)), starts: undefined })}, ${await s.execute(TEXT_BOXES_SHOWN)} text boxes`);
        });
        // Every count stood: the chapters on view counted as their measuring frames did.
        assert.equal(await s.execute("return document.getElementById('page-total').textContent"), `/ ${total}`, burst.join(", "));
      }
      await s.saveScreenshot(`app-vertical-bursts-${size}.png`);
    } finally {
      await s?.close();
      await server.close();
      rmSync(dir, { recursive: true, force: true });
    }
  });
}
