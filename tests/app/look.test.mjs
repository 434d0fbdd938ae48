// The look of a book in the real program, on a generated book of six long
// chapters whose style sheet picks its typeface by the window's orientation
// and draws a background image from a folder of its own: the two-page
// view's columns centred, the Korean faces behind 명조 and 고딕, the continuous view in the paginated view's typeface
// after a restart, and the continuous view's frames: kept on view through a
// relayout, and, on a second book of short chapters, mounted ahead of a
// moving view and let go once it rests.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { isDeepStrictEqual } from "node:util";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { startSession, makeHome, libraryFolder, binaryPath, waitForHomeProcesses } from "./support/driver.mjs";
import { writeEpub } from "./support/fixture_epub.mjs";

const skip = existsSync(binaryPath) ? false : `the program is not built (${binaryPath})`;
const TITLE = "Look";
const AHEAD = "Ahead";

const para = (n, i) =>
  `<p>${n}장 ${i}문단. 바다는 넓고 배는 작았다. The sea was wide and the ship was small; ` +
  "the crew kept their watch through the long night while the wind rose and fell, and nobody spoke of home.</p>";
const chapter = (n) => `<h1>제${n}장 Chapter ${n}</h1><div class="plate">plate</div>` +
  Array.from({ length: 60 }, (_, i) => para(n, i + 1)).join("");

const STYLE = `
@media (orientation: landscape) { p { font-family: sans-serif; } }
@media (orientation: portrait) { p { font-family: serif; } }
.plate { height: 24px; background: url(images/dot.svg) no-repeat; }
`;
const DOT = `<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24"><circle cx="12" cy="12" r="10" fill="#4f5fd5"/></svg>`;

let home, s;

before(() => {
  if (skip) return;
  home = makeHome();
  writeEpub(join(libraryFolder(home), "look.epub"), {
    title: TITLE,
    language: "ko",
    identifier: "urn:test:look",
    chapters: [1, 2, 3, 4, 5, 6].map(chapter),
    head: '<link rel="stylesheet" href="css/style.css" type="text/css"/>',
    files: [
      { href: "css/style.css", type: "text/css", text: STYLE },
      { href: "css/images/dot.svg", type: "image/svg+xml", text: DOT },
    ],
  });
  // Chapters about a screen long, for the view moving over them: mounting
  // ahead needs a lead longer than the next chapter, which a steady, moderate
  // motion reaches here whatever the machine's frame rate.
  writeEpub(join(libraryFolder(home), "ahead.epub"), {
    title: AHEAD,
    identifier: "urn:test:look-ahead",
    chapters: Array.from({ length: 30 }, (_, n) => `<h1>${n + 1}</h1>` + Array.from({ length: 8 }, (_, i) => para(n + 1, i + 1)).join("")),
  });
});

after(async () => {
  await s?.close();
  await home?.cleanup();
});

// A session on the book's HOME; closing it leaves the HOME, and the web view's storage, for the next.
const start = () => startSession({ home: { ...home, cleanup: () => {} }, args: ["--size=1280X800"] });
const click = (css) => s.clickElement(css);
const screenshot = (name) => s.saveScreenshot(name);

async function openFromLibrary(title = TITLE) {
  await s.waitFor(`return document.querySelector('.lib-open[aria-label="${title} 열기"]')`, 20000);
  await click(`.lib-open[aria-label="${title} 열기"]`);
  await s.waitFor("return document.getElementById('status').textContent === '완료'", 30000);
  await s.waitFor("return /^\\/ \\d+$/.test(document.getElementById('page-total').textContent)", 30000);
}

// The paginated frame on view, as the reader sees it.
const VISIBLE = `const f = [...document.querySelectorAll('#nav-host iframe')].find((f) =>
  f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== 'hidden' && f.contentDocument?.body);`;

// The styles a reader would notice, of the first paragraph and the plate of a document.
const LOOK_OF = `const lookOf = (doc) => {
  const p = doc.querySelector('p'), plate = doc.querySelector('.plate'), cs = getComputedStyle(p);
  return { fontFamily: cs.fontFamily, fontSize: cs.fontSize, lineHeight: cs.lineHeight, fontWeight: cs.fontWeight,
    textAlign: cs.textAlign, color: cs.color, plate: getComputedStyle(plate).backgroundImage };
};`;

// A document whose style sheets have all arrived. Its being complete is not
// enough: on a busy machine a continuous-view frame was seen complete, its
// load over, while the settled sheet it shares with the other items had not
// arrived yet; its styles read then are the ones without that sheet.
const STYLED = `const styled = (doc) => doc.readyState === 'complete' && [...doc.querySelectorAll('link')]
  .filter((l) => /(^|\\s)stylesheet(\\s|$)/i.test(l.rel) && !/alternate/i.test(l.rel)).every((l) => l.sheet);`;

// For a look that differs or never comes: every frame's style sheet links,
// whether each came with a sheet (and how many rules), whether its address
// still reads (a revoked object URL does not) and, for an object URL, the
// start of its text, so that a failure says which sheet was missing and why.
async function sheetsReport() {
  return s.executeAsync(`const done = arguments[arguments.length - 1];
    const reads = (href) => fetch(href).then((r) => r.ok, () => false);
    const frames = [...document.querySelectorAll('#nav-host iframe, .cont-item iframe')];
    Promise.all(frames.map(async (f) => {
      const doc = f.contentDocument;
      const links = [...(doc?.querySelectorAll('link') ?? [])].filter((l) => /stylesheet/i.test(l.rel));
      const rules = (l) => { try { return l.sheet ? l.sheet.cssRules.length : null; } catch (e) { return String(e); } };
      const head = (href) => href.startsWith('blob:') ? fetch(href).then((r) => r.text()).then((t) => t.length + ':' + t.slice(0, 160), (e) => String(e)) : null;
      const sheets = await Promise.all(links.map(async (l) => ({ href: l.href, sheet: !!l.sheet, rules: rules(l), reads: await reads(l.href), text: await head(l.href) })));
      return { frame: f.parentElement?.dataset.i ?? 'paginated', visibility: getComputedStyle(f).visibility, url: doc?.URL, ready: doc?.readyState, sheets };
    })).then((all) => done(JSON.stringify(all, null, 1)), (e) => done(String(e)));`);
}

async function selectOption(id, value) {
  await s.execute(`const sel = document.getElementById(arguments[0]); sel.value = arguments[1];
    sel.dispatchEvent(new Event('change', { bubbles: true }));`, [id, value]);
}

test("the two-page view keeps equal margins left and right", { skip }, async () => {
  s = await start();
  await openFromLibrary();
  // The outer edges of the text on view, across both columns.
  const edges = await s.waitFor(`${STYLED} ${VISIBLE} if (!f || !styled(f.contentDocument)) return null;
    const doc = f.contentDocument, w = f.contentWindow.innerWidth;
    let left = Infinity, right = -Infinity;
    for (const p of doc.querySelectorAll('p')) for (const r of p.getClientRects()) {
      if (r.right > 0 && r.left < w) { left = Math.min(left, r.left); right = Math.max(right, r.right); }
    }
    return right > w / 2 ? { left, right: w - right, columns: getComputedStyle(doc.documentElement).columnCount } : null;`, 10000);
  assert.equal(edges.columns, "2");
  assert.ok(Math.abs(edges.left - edges.right) <= 1, `margins ${edges.left} and ${edges.right}`);
});

test("명조 and 고딕 fall back to the Korean faces Linux has", { skip }, async () => {
  for (const [value, face, shot] of [["Batang, serif", "Noto Serif CJK KR", "myeongjo"], ["'Malgun Gothic', sans-serif", "Noto Sans CJK KR", "gothic"]]) {
    await selectOption("font-family-sel", value);
    const family = await s.waitFor(`${VISIBLE} const v = f && getComputedStyle(f.contentDocument.querySelector('p')).fontFamily;
      return v && v.includes(${JSON.stringify(face)}) ? v : null;`, 10000)
      .catch(async () => assert.fail(`${value}: the text is in ${await s.execute(`${VISIBLE} return getComputedStyle(f.contentDocument.querySelector('p')).fontFamily;`)}`));
    // The chosen family first, the Korean face before the generic family.
    assert.ok(family.indexOf(value.split(",")[0].replace(/'/g, "")) < family.indexOf(face), family);
    await sleep(500);
    await screenshot(`app-look-font-${shot}.png`);
  }
  await selectOption("font-family-sel", "");
  await s.waitFor(`${VISIBLE} return f && !getComputedStyle(f.contentDocument.querySelector('p')).fontFamily.includes('CJK');`, 10000);
});

test("after a restart the continuous view shows the paginated view's typeface", { skip }, async () => {
  await s.close();
  s = null;
  await waitForHomeProcesses(home.home);
  s = await start();
  await openFromLibrary();
  await sleep(1000);
  const paged = await s.waitFor(`${LOOK_OF} ${STYLED} ${VISIBLE} return f && styled(f.contentDocument) ? lookOf(f.contentDocument) : null;`, 10000);
  await click("#view-btn");
  await click('.vs-opt[data-view="scroll"]');
  await click("#view-btn");
  await s.waitFor("return !!document.querySelector('.cont-scroll') && document.getElementById('status').textContent === '완료'", 30000);
  const continuous = await s.waitFor(`${LOOK_OF} ${STYLED}
    const frame = [...document.querySelectorAll('.cont-item iframe')].find((f) => f.contentDocument?.URL.startsWith('blob:') &&
      f.contentDocument.querySelector('.plate') && styled(f.contentDocument));
    return frame ? lookOf(frame.contentDocument) : null;`, 20000).catch(async () => assert.fail(`no continuous frame got its style sheets\n${await sheetsReport()}`));
  if (!isDeepStrictEqual(continuous, paged)) assert.fail(`the continuous view looks otherwise: ${JSON.stringify({ continuous, paged })}\n${await sheetsReport()}`);
  assert.match(paged.plate, /css\/images\/dot\.svg/);
  await screenshot("app-look-continuous.png");
});

// Every animation frame until window.__stopShown, for each item on view: does its block show a frame with its text.
const RECORD_SHOWN = `window.__shown = []; window.__stopShown = false; const t0 = performance.now(); const root = document.querySelector('.cont-scroll');
  const tick = () => {
    const box = root.getBoundingClientRect();
    for (const item of root.querySelectorAll('.cont-item')) {
      const r = item.getBoundingClientRect();
      if (r.height === 0 || r.bottom <= box.top || r.top >= box.bottom) continue;
      const shown = [...item.querySelectorAll('iframe')].some((f) => getComputedStyle(f).visibility !== 'hidden' &&
        f.contentDocument?.URL.startsWith('blob:') && (f.contentDocument.body?.textContent ?? '').trim() !== '');
      if (!shown) window.__shown.push({ ms: Math.round(performance.now() - t0), item: item.dataset.i });
    }
    if (!window.__stopShown) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);`;

// The continuous view at rest: every item on view shows one frame, painted,
// with its text, and only those items and their neighbours keep a frame.
const AT_REST = `const root = document.querySelector('.cont-scroll'), box = root.getBoundingClientRect();
  const items = [...root.querySelectorAll('.cont-item')];
  const visible = items.filter((i) => { const r = i.getBoundingClientRect(); return r.height > 0 && r.bottom > box.top && r.top < box.bottom; });
  const painted = visible.every((i) => { const frames = [...i.querySelectorAll('iframe')];
    return frames.length === 1 && getComputedStyle(frames[0]).visibility !== 'hidden' && (frames[0].contentDocument?.body?.textContent ?? '').trim() !== ''; });
  const framed = items.filter((i) => i.querySelector('iframe'));
  return painted && framed.length <= visible.length + 2 ? { visible: visible.length, framed: framed.length } : null;`;

test("a relayout in the continuous view keeps each item's text on view until its new frame has painted", { skip }, async () => {
  await s.execute("document.querySelector('.cont-scroll').scrollTop = 1500");
  await s.waitFor(AT_REST);
  const relayouts = await s.execute("return performance.getEntriesByName('continuous heights').length");
  await s.execute(RECORD_SHOWN);
  await selectOption("line-height-sel", "1.2");
  // Recorded until the relayout has measured every item and the items on view show their new frames.
  await s.waitFor(`return performance.getEntriesByName('continuous heights').length > ${relayouts} && (() => {${AT_REST}})()`);
  await s.execute("window.__stopShown = true");
  assert.deepEqual((await s.execute("return window.__shown")).slice(0, 5), [], "items on view without their text");
  await s.waitFor("return /^\\/ \\d+$/.test(document.getElementById('page-total').textContent)");
});

test("a moving continuous view mounts the items ahead of it and lets them go once it rests", { skip }, async () => {
  await click("#library-btn");
  await openFromLibrary(AHEAD);
  // The items' texts are read while the view is quiet; from then on a frame
  // ahead is built as soon as the motion asks for it, however busy the
  // machine (reading a text on a busy machine took longer than the motion
  // leaves a frame ahead of it).
  await s.waitFor(`return document.querySelector('.cont-scroll')?.dataset.standIns === 'read' && (() => {${AT_REST}})()`);
  // Rolling on 100 px an animation frame, as a fling does, down the book: a
  // step a frame, not a speed, so that a late frame makes no leap that the
  // view would take for a motion too fast for frames. Every frame it is seen
  // whether an item beyond the visible ones and their neighbour has a frame.
  const mounted = await s.executeAsync(`const done = arguments[arguments.length - 1];
    const root = document.querySelector('.cont-scroll');
    const seen = () => {
      const box = root.getBoundingClientRect();
      const items = [...root.querySelectorAll('.cont-item')];
      const visible = items.filter((i) => { const r = i.getBoundingClientRect(); return r.height > 0 && r.bottom > box.top && r.top < box.bottom; })
        .map((i) => Number(i.dataset.i));
      return { visible, framed: items.filter((i) => i.querySelector('iframe')).map((i) => Number(i.dataset.i)) };
    };
    const step = () => {
      const st = seen();
      const end = root.scrollTop + root.clientHeight >= root.scrollHeight - 1;
      if (st.framed.some((i) => i > Math.max(...st.visible) + 1) || end) return done(st);
      root.scrollTop += 100;
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);`);
  const last = Math.max(...mounted.visible);
  assert.ok(mounted.framed.some((i) => i > last + 1), `frames ahead of items ${mounted.visible}: ${mounted.framed}`);
  // At rest only the items on view and their neighbours keep a frame.
  const rest = await s.waitFor(AT_REST);
  assert.ok(rest.framed >= rest.visible, JSON.stringify(rest));
});
