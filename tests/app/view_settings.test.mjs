// The view settings in the real program on moby-dick.epub at 1280 x 800:
// switching a chapter read in the middle to the continuous view and back
// keeps the place, a larger font keeps the place and counts the pages
// again, the first character on screen stays there through changes of the
// look, and a new line height shows no frame before the reader's place is
// back.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { startSession, repoRoot, corpusBook } from "./support/driver.mjs";
import { startPublicationServer } from "./support/publication_server.mjs";

const { path: moby, skip } = corpusBook("moby-dick.epub");

const shotDir = join(repoRoot, "build", "screenshots");
let server, s;

before(async () => {
  if (skip) return;
  server = await startPublicationServer(moby);
  s = await startSession({ args: ["--size=1280X800", `brindalvoke://open?url=${server.manifestUrl}`] });
});

after(async () => {
  await s?.close();
  await server?.close();
});

async function click(css) {
  const id = await s.findElement(css);
  await s.cmd("POST", `/element/${id}/click`, {});
}

async function screenshot(name) {
  mkdirSync(shotDir, { recursive: true });
  writeFileSync(join(shotDir, name), await s.screenshot());
}

const pageTotal = () => s.waitFor("const t = document.getElementById('page-total').textContent; return /^\\/ \\d+$/.test(t) ? Number(t.slice(2)) : null;", 30000);

// Where the paginated navigator is: the chapter's address and the screen on view of its count.
const PAGED = `
  for (const f of document.querySelectorAll('#nav-host iframe')) {
    if (f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== 'hidden' && f.contentDocument?.body) {
      const el = f.contentDocument.scrollingElement, w = f.contentWindow.innerWidth;
      const count = Math.max(1, Math.round(el.scrollWidth / w));
      return { href: f.contentDocument.querySelector('base')?.href ?? f.contentDocument.URL, screen: Math.round(Math.abs(el.scrollLeft) / w), count };
    }
  }
  return null;`;

// Where the continuous view is: the item at its top and how far into it.
const CONTINUOUS = `
  const root = document.querySelector('.cont-scroll');
  if (!root) return null;
  const top = root.getBoundingClientRect().top;
  for (const item of root.querySelectorAll('.cont-item')) {
    const r = item.getBoundingClientRect();
    if (r.bottom > top + 1) {
      const doc = item.querySelector('iframe')?.contentDocument;
      const href = doc?.querySelector('base')?.href;
      return href ? { href, progression: (top - r.top) / r.height, frames: root.querySelectorAll('iframe').length } : null;
    }
  }
  return null;`;

const paged = () => s.execute(PAGED);

async function openSettingsAndClick(css) {
  const open = await s.execute("return !document.getElementById('view-panel').hidden");
  if (!open) await click("#view-btn");
  await click(css);
}

test("a chapter read in the middle keeps its place in the continuous view and back", { skip }, async () => {
  await s.waitFor("return document.getElementById('status').textContent === '완료'", 60000);
  await pageTotal();
  // Chapter 3 (a long one) from the contents, then three screens into it.
  const first = await s.waitFor(`return (() => {${PAGED}})();`, 20000);
  await click("#toc-btn");
  const chapter = await s.execute(`const li = [...document.querySelectorAll('#toc-list li')].find((l) => /^CHAPTER 3\\b/i.test(l.textContent.trim()));
    li.click(); return li.textContent.trim();`);
  assert.match(chapter, /^CHAPTER 3/i);
  const start = await s.waitFor(`const p = (() => {${PAGED}})(); return p && p.href !== ${JSON.stringify(first.href)} ? p : null;`, 20000);
  for (let i = 0; i < 3; i++) {
    const before = JSON.stringify(await s.waitFor(`return (() => {${PAGED}})();`, 10000));
    await click("#next-btn");
    await s.waitFor(`const p = (() => {${PAGED}})(); return p && JSON.stringify(p) !== ${JSON.stringify(before)};`, 10000);
  }
  const place = await s.waitFor(`return (() => {${PAGED}})();`, 10000);
  assert.equal(place.href, start.href, "still in chapter 3");
  assert.ok(place.screen >= 2 && place.count > place.screen + 1, JSON.stringify(place));
  await screenshot("app-view-paged-before.png");

  await openSettingsAndClick('.vs-opt[data-view="scroll"]');
  await s.waitFor("return !!document.querySelector('.cont-scroll') && document.getElementById('status').textContent === '완료'", 60000);
  const total = await pageTotal();
  const cont = await s.waitFor(`return (() => {${CONTINUOUS}})();`, 20000);
  assert.equal(cont.href, place.href);
  const low = place.screen / place.count, high = (place.screen + 1) / place.count;
  assert.ok(cont.progression >= low - 0.05 && cont.progression <= high + 0.05,
    `continuous progression ${cont.progression} for screen ${place.screen} of ${place.count}`);
  assert.ok(cont.frames <= 4, `frames mounted: ${cont.frames}`);
  assert.ok(total > 100, `continuous pages: ${total}`);
  await click("#view-btn");
  await screenshot("app-view-continuous.png");

  await openSettingsAndClick('.vs-opt[data-view="2col"]');
  await s.waitFor("return !document.querySelector('.cont-scroll')", 20000);
  const back = await s.waitFor(`const p = (() => {${PAGED}})(); return p && p.href === ${JSON.stringify(place.href)} ? p : null;`, 20000)
    .catch(async () => assert.fail(`paginated again at ${JSON.stringify(await paged())}, was ${JSON.stringify(place)}`));
  assert.equal(back.screen, place.screen, `back at screen ${back.screen} of ${back.count}, was ${place.screen} of ${place.count}`);
  await pageTotal();
  await click("#view-btn");
  await screenshot("app-view-paged-after.png");
});

test("a larger font keeps the place and counts the pages again", { skip }, async () => {
  const total = await pageTotal();
  const place = await paged();
  const fraction = place.screen / place.count;
  await openSettingsAndClick("#font-inc-btn");
  await s.waitFor("return document.getElementById('font-size-label').textContent === '110%'", 20000);
  const larger = await s.waitFor(
    `const t = document.getElementById('page-total').textContent; return /^\\/ \\d+$/.test(t) && Number(t.slice(2)) > ${total} ? Number(t.slice(2)) : null;`, 60000)
    .catch(async () => assert.fail(`the page total stayed ${await s.execute("return document.getElementById('page-total').textContent")} (was ${total})`));
  const after = await paged();
  assert.equal(after.href, place.href);
  assert.ok(after.count > place.count || larger > total);
  assert.ok(Math.abs(after.screen / after.count - fraction) <= 1.5 / after.count + 0.02,
    `screen ${after.screen} of ${after.count}, was ${place.screen} of ${place.count}`);
  const style = await s.execute(`for (const f of document.querySelectorAll('#nav-host iframe'))
    if (f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== 'hidden') return f.contentDocument.documentElement.getAttribute('style');`);
  assert.match(style, /--USER__fontSize: 110%/);
  await click("#view-btn");
  await screenshot("app-view-font-110.png");
});

// The first character on screen, kept in the page as a range of the frame's
// own document (which a change of the look restyles, never replaces), and
// whether it is on the screen on view (a glyph may stand out of its column
// by a pixel or two).
const KEEP_FIRST_SHOWN = `
  const f = [...document.querySelectorAll('#nav-host iframe')].find((f) =>
    f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== 'hidden');
  const doc = f.contentDocument, w = f.contentWindow.innerWidth;
  const walker = doc.createTreeWalker(doc.body, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    for (let i = 0; i < n.data.length; i++) {
      if (/\\s/.test(n.data[i])) continue;
      const r = doc.createRange(); r.setStart(n, i); r.setEnd(n, i + 1);
      const b = r.getClientRects()[0];
      if (b && b.left >= 0 && b.right <= w) { window.__firstShown = { doc, range: r }; return n.data.slice(i, i + 20); }
    }
  }
  return null;`;
const FIRST_SHOWN_ON_SCREEN = `
  const kept = window.__firstShown;
  const f = [...document.querySelectorAll('#nav-host iframe')].find((f) =>
    f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== 'hidden');
  if (!kept || !f || f.contentDocument !== kept.doc) return 'another document';
  const b = kept.range.getClientRects()[0], w = f.contentWindow.innerWidth;
  return b && b.left >= -2 && b.right <= w + 2 ? 'on screen' : 'off screen at ' + Math.round(b?.left);`;

// The look the frame's root carries (the reader's settings, as layout variables).
const ROOT_STYLE = `
  const f = [...document.querySelectorAll('#nav-host iframe')].find((f) =>
    f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== 'hidden');
  return f?.contentDocument?.documentElement.getAttribute('style') ?? '';`;

// The place on view: the frame's address, its scroll offset and its look.
const AT = `const f = [...document.querySelectorAll('#nav-host iframe')].find((f) =>
    f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== 'hidden' && f.contentDocument?.body);
  const at = f ? [f.src, f.contentDocument.scrollingElement.scrollLeft, f.contentDocument.documentElement.getAttribute('style')].join('|') : '';`;

// Waits for the frame on view to rest: at one place, in one look, for
// `looks` looks running. With `onScreen`, the first character kept must be
// on screen at every look, or the wait fails at once, naming where it went.
async function atRest(what, { looks = 8, onScreen = false } = {}) {
  const end = Date.now() + 30000;
  let last = null, same = 0;
  for (;;) {
    const now = await s.execute(`${AT} return { at, first: (() => {${FIRST_SHOWN_ON_SCREEN}})() };`);
    if (onScreen && now.first !== "on screen") assert.fail(`${what}: the place moved again: the first character shown before is ${now.first}`);
    same = now.at !== "" && now.at === last ? same + 1 : 0;
    last = now.at;
    if (same >= looks) return;
    if (Date.now() > end) assert.fail(`${what}: the frame never came to rest`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Makes a change of the look and waits for its relayout to end: the change
// is in the frame, the frames are no longer veiled, and the place is back on
// screen. (Before the change reaches the frame the character is still on
// screen where it was, which says nothing.) It must then stay on screen
// while the frame comes to rest.
async function settledOnScreen(what, change) {
  const before = await s.execute(ROOT_STYLE);
  await change();
  await s.waitFor(`return (() => {${ROOT_STYLE}})() !== ${JSON.stringify(before)}
    && !document.getElementById('nav-host').classList.contains('relaying-out')
    && (() => {${FIRST_SHOWN_ON_SCREEN}})() === 'on screen';`)
    .catch(async () => assert.fail(`${what}: the first character shown before is ${await s.execute(FIRST_SHOWN_ON_SCREEN)}${
      (await s.execute(ROOT_STYLE)) === before ? ", and the frame's look never changed" : ""}`));
  await atRest(what, { onScreen: true });
}

test("the first character on screen stays on screen through seven font steps, a theme, a family and a line height", { skip }, async () => {
  await pageTotal();
  // Two screens on, so that the place is in the middle of a chapter.
  for (let i = 0; i < 2; i++) {
    const before = JSON.stringify(await paged());
    await click("#next-btn");
    await s.waitFor(`const p = (() => {${PAGED}})(); return p && JSON.stringify(p) !== ${JSON.stringify(before)};`, 10000);
  }
  await atRest("two screens on");
  const first = await s.execute(KEEP_FIRST_SHOWN);
  assert.ok(first, "no character on screen");
  const label = () => s.execute("return document.getElementById('font-size-label').textContent");
  for (let step = 1; step <= 7; step++) {
    const was = await label();
    await settledOnScreen(`font step ${step}`, async () => {
      await openSettingsAndClick("#font-inc-btn");
      await s.waitFor(`return document.getElementById('font-size-label').textContent !== ${JSON.stringify(was)}`, 20000);
    });
  }
  await settledOnScreen("the dark theme", () => openSettingsAndClick('.vs-opt[data-theme="dark"]'));
  await settledOnScreen("a font family", () =>
    s.execute(`const sel = document.getElementById('font-family-sel'); sel.value = sel.options[1].value; sel.dispatchEvent(new Event('change'));`));
  await settledOnScreen("line height 2", () =>
    s.execute(`const sel = document.getElementById('line-height-sel'); sel.value = '2'; sel.dispatchEvent(new Event('change'));`));
  await click("#view-btn");
  await screenshot("app-view-look-changes.png");
});

test("a new line height shows the frame only once it is back at the reader's place", { skip }, async () => {
  // From the book's own line height, as a reader who has not chosen one yet.
  if ((await s.execute("return document.getElementById('line-height-sel').value")) !== "") {
    await s.execute(`const sel = document.getElementById('line-height-sel'); sel.value = '';
      sel.dispatchEvent(new Event('change', { bubbles: true }));`);
    await s.waitFor(`const style = (() => {${ROOT_STYLE}})(); return !/--USER__lineHeight/.test(style) && !document.getElementById('nav-host').classList.contains('relaying-out');`)
      .catch(() => assert.fail("the book's own line height never came back"));
    await atRest("the book's own line height");
  }
  await pageTotal();
  // Every animation frame from the change on, until window.__stopFrames: is the frame shown, in which line height, at which place.
  await s.execute(`window.__frames = []; window.__stopFrames = false;
    const tick = () => {
      const f = [...document.querySelectorAll('#nav-host iframe')].find((f) =>
        f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== 'hidden' && f.contentDocument?.body);
      if (f) window.__frames.push({ shown: getComputedStyle(document.getElementById('nav-host')).opacity !== '0',
        lh: getComputedStyle(f.contentDocument.querySelector('p')).lineHeight,
        at: (f.contentDocument.querySelector('base')?.href ?? '') + '|' + f.contentDocument.scrollingElement.scrollLeft });
      if (!window.__stopFrames) requestAnimationFrame(tick);
    };
    tick();`);
  const before = (await s.execute("return window.__frames[0]")).lh;
  await s.execute(`const sel = document.getElementById('line-height-sel'); sel.value = '2';
    sel.dispatchEvent(new Event('change', { bubbles: true }));`);
  // Recorded until the new layout has shown at one place for twenty frames running.
  await s.waitFor(`const f = window.__frames, last = f[f.length - 1];
    return f.length >= 20 && last.lh !== ${JSON.stringify(before)} && f.slice(-20).every((x) => x.shown && x.lh === last.lh && x.at === last.at);`)
    .catch(async () => assert.fail(`the new line height never settled on view: ${JSON.stringify((await s.execute("return window.__frames")).slice(-5))}`));
  await s.execute("window.__stopFrames = true");
  const frames = await s.execute("return window.__frames");
  const laidOut = frames.filter((f) => f.lh !== before);
  assert.ok(laidOut.length > 0, `the line height never changed from ${before}`);
  const settled = laidOut[laidOut.length - 1].at;
  assert.deepEqual(laidOut.filter((f) => f.shown && f.at !== settled).slice(0, 3), [], `shown in the new layout before it settled at ${settled}`);
  assert.equal(frames[frames.length - 1].shown, true, "the frame shows again");
  await screenshot("app-view-line-height.png");
});
