// Whole-book page numbers in the real program: the counts a library book was
// measured with come back from the cache after a restart, although opening
// it from the library sets its file's modification time anew; counts taken
// in another font family never stand for the book's own; and every count is
// the number of screens the item takes in the live frame's look, checked
// item by item against a plain count (a fresh document per item) on
// moby-dick at three window sizes. The continuous view's item heights are
// kept with the counts: entering it again, also after a restart, measures
// nothing and shows the same pages. A chapter that can never be laid out
// to the end (its picture's server never answers) is left to its estimate
// and the count ends.
import { test, before, afterEach } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, existsSync, mkdirSync, utimesSync } from "node:fs";
import http from "node:http";
import { join } from "node:path";
import { startSession, makeHome, binaryPath, corpusBook } from "./support/driver.mjs";
import { writeEpub } from "./support/fixture_epub.mjs";

const skip = existsSync(binaryPath) ? false : `the program is not built (${binaryPath})`;
const TITLE = "Counted";
const paragraph = (n) => `<p>${`Paragraph ${n} of a chapter long enough to fill several screens of text. `.repeat(12)}</p>`;
// Set in a font of its own, so that choosing a font family moves the text.
const chapter = (paras) =>
  `<style>p { font-family: "DejaVu Sans Mono", monospace; }</style>${Array.from({ length: paras }, (_, i) => paragraph(i + 1)).join("")}`;

let home, file, s;

const booksOf = (h) => join(h.env.XDG_DATA_HOME, "app.brindalvoke", "books");

function shelveFixture() {
  home = makeHome();
  mkdirSync(booksOf(home), { recursive: true });
  file = writeEpub(join(booksOf(home), "counted.epub"), {
    title: TITLE,
    identifier: "urn:test:counted",
    chapters: [chapter(20), chapter(35), chapter(10)],
  });
}

async function finish() {
  await s?.close();
  s = null;
  await home?.cleanup();
  home = null;
}

// Each test ends its session and HOME, also the one that failed before its own end.
afterEach(finish);

// Each session but the last leaves the HOME, and with it the web view's storage, in place.
const start = (size = "1024X700") => startSession({ home: { ...home, cleanup: () => {} }, args: [`--size=${size}`] });

async function restart() {
  await s.close();
  // The file as it might be after days on the shelf; the next opening sets it to now.
  const old = new Date("2020-01-01T00:00:00Z");
  utimesSync(file, old, old);
  s = await start();
}

// Counting all of moby-dick took over three minutes on a machine busy with
// builds and other real-window tests; a count that never ends still fails.
const COUNT_LIMIT_MS = 480000;

// Runs a script of the page that ends by calling done(result), and waits
// for the result by short looks rather than one long script, so that no
// request or script timeout of the driver cuts a slow count short.
async function runInPage(script, limitMs = COUNT_LIMIT_MS) {
  await s.execute(`window.__result = undefined; const done = (v) => { window.__result = v; };\n${script}`);
  return s.waitFor("return window.__result", limitMs).catch(async (e) =>
    assert.fail(`${e.message.split(":")[0]}: ${JSON.stringify(await s.execute(STATE).catch((e) => e.message))}`));
}

// What the page shows and how far its count went, for a wait that failed.
const STATE = `const f = [...document.querySelectorAll('#nav-host iframe')].find((f) => f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== 'hidden');
  return { total: document.getElementById('page-total').textContent, status: document.getElementById('status').textContent,
    measured: window.__measure?.length, last: window.__measure?.at(-1)?.href, measuringFrames: document.querySelectorAll('iframe[aria-hidden="true"]').length,
    window: [innerWidth, innerHeight], frame: f ? [f.contentWindow.innerWidth, f.contentWindow.innerHeight] : null,
    counted: performance.getEntriesByName('page count').length };`;

// In the page: clicks the book's card and ends once the page total shows a
// number, telling whether any item was laid out in a measuring frame meanwhile.
const OPEN_AND_COUNT = `
  window.__measure = [];
  let measuringFrames = 0;
  const seen = new MutationObserver((changes) => {
    for (const c of changes) for (const n of c.addedNodes) if (n.localName === 'iframe' && n.getAttribute('aria-hidden') === 'true') measuringFrames++;
  });
  seen.observe(document.body, { childList: true });
  document.querySelector('.lib-open[aria-label="${TITLE} 열기"]').click();
  const check = () => {
    const total = document.getElementById('page-total').textContent;
    if (/^\\/ \\d+$/.test(total)) {
      seen.disconnect();
      return done({ total, laidOut: window.__measure.length, measuringFrames,
        keys: Object.keys(localStorage).filter((k) => k.startsWith('screens:')) });
    }
    setTimeout(check, 5);
  };
  check();`;

async function openFromLibrary(title = TITLE) {
  await s.waitFor(`return document.querySelector('.lib-open[aria-label="${title} 열기"]')`, 20000);
  return runInPage(OPEN_AND_COUNT.replace(TITLE, title));
}

const countsDone = () => s.execute("return performance.getEntriesByName('page count').length");

test("a library book opened again after a restart takes its page total from the cache", { skip }, async () => {
  shelveFixture();
  s = await start();
  const first = await openFromLibrary();
  assert.match(first.total, /^\/ \d+$/);
  assert.ok(first.laidOut > 0, `the first opening measures the book: ${JSON.stringify(first)}`);
  assert.equal(first.keys.length, 1, JSON.stringify(first.keys));

  await restart();
  const again = await openFromLibrary();
  assert.deepEqual(again, { ...first, laidOut: 0, measuringFrames: 0 },
    "the same total and cache entry, without a measuring frame");
  await finish();
});

test("counts taken in another font family do not stand for the book's own after a restart", { skip }, async () => {
  shelveFixture();
  s = await start();
  const own = await openFromLibrary();
  const before = await countsDone();
  await s.execute(`const sel = document.getElementById('font-family-sel');
    sel.value = 'Batang, serif'; sel.dispatchEvent(new Event('change'));`);
  await s.waitFor(`return performance.getEntriesByName('page count').length > ${before}`, 30000);
  const other = await s.execute("return document.getElementById('page-total').textContent");
  assert.notEqual(other, own.total, "the serif family takes another number of screens");

  // A new session starts in the book's own family.
  await restart();
  const again = await openFromLibrary();
  assert.equal(again.total, own.total);
  assert.ok(again.laidOut > 0, "measured again: the stored counts were taken in another family");
  await finish();
});

// In the page: enters the continuous view and ends once it shows its
// total, with the items' heights and the measuring frames made meanwhile.
const ENTER_CONTINUOUS = `
  let measuringFrames = 0;
  const seen = new MutationObserver((changes) => {
    for (const c of changes) for (const n of c.addedNodes) if (n.localName === 'iframe' && n.getAttribute('aria-hidden') === 'true') measuringFrames++;
  });
  seen.observe(document.body, { childList: true });
  document.getElementById('status').textContent = '';
  document.querySelector('.vs-opt[data-view="scroll"]').click();
  const check = () => {
    const total = document.getElementById('page-total').textContent;
    const shown = document.querySelector('.cont-scroll') && document.getElementById('status').textContent === '완료' && /\\d/.test(total);
    if (shown) {
      seen.disconnect();
      return done({ total, measuringFrames, heights: [...document.querySelectorAll('.cont-item')].map((b) => b.style.height) });
    }
    setTimeout(check, 5);
  };
  check();`;

async function enterContinuous() {
  await s.execute("document.getElementById('view-btn').click()");
  const entered = await runInPage(ENTER_CONTINUOUS);
  await s.execute("document.getElementById('view-btn').click()");
  return entered;
}

test("the continuous view entered again, also after a restart, keeps the heights it measured", { skip }, async () => {
  shelveFixture();
  s = await start();
  await openFromLibrary();
  const first = await enterContinuous();
  assert.match(first.total, /^\/ \d+$/);
  assert.ok(first.measuringFrames > 0, "the first entry measures every item");
  assert.equal(first.heights.length, 3);

  await s.execute("document.getElementById('view-btn').click(); document.querySelector('.vs-opt[data-view=\"2col\"]').click(); document.getElementById('view-btn').click();");
  await s.waitFor("return !document.querySelector('.cont-scroll') && /^\\/ \\d+$/.test(document.getElementById('page-total').textContent)", 30000);
  assert.deepEqual(await enterContinuous(), { ...first, measuringFrames: 0 });

  await restart();
  await openFromLibrary();
  assert.deepEqual(await enterContinuous(), { ...first, measuringFrames: 0 });
  await finish();
});

// In the page: counts every reading-order item the plain way, in a fresh
// document of its own dressed like the live frame (its style sheets, its
// layout variables), in a frame of the live frame's size.
const PLAIN_COUNTS = `
  (async () => {
    const live = [...document.querySelectorAll('#nav-host iframe')].find((f) =>
      f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== 'hidden');
    const doc = live.contentDocument, wnd = live.contentWindow;
    const sheets = [...doc.querySelectorAll('link')].filter((l) => l.rel.split(/\\s+/).includes('stylesheet')).map((l) => l.href);
    const rootStyle = doc.documentElement.getAttribute('style') ?? '';
    const base = doc.baseURI.slice(0, doc.baseURI.indexOf('/', 'epub://localhost/'.length) + 1);
    const manifest = await (await fetch(base + 'manifest.json')).json();
    const hrefs = [];
    for (const p of (await (await fetch(base + 'positions.json')).json()).positions) if (hrefs.at(-1) !== p.href) hrefs.push(p.href);
    const frame = document.createElement('iframe');
    frame.setAttribute('sandbox', 'allow-same-origin');
    frame.style.cssText = 'position:absolute;left:-10000px;top:0;visibility:hidden;border:0;width:' + wnd.innerWidth + 'px;height:' + wnd.innerHeight + 'px';
    document.body.appendChild(frame);
    const NS = 'http://www.w3.org/1999/xhtml';
    const counts = [];
    for (const href of hrefs) {
      const type = manifest.readingOrder.find((l) => l.href === href).type === 'text/html' ? 'text/html' : 'application/xhtml+xml';
      const url = new URL(href, base).href;
      const d = new DOMParser().parseFromString(await (await fetch(url)).text(), type);
      const head = d.getElementsByTagNameNS(NS, 'head')[0] ?? d.documentElement;
      const b = d.createElementNS(NS, 'base');
      b.setAttribute('href', url);
      head.insertBefore(b, head.firstChild);
      for (const s of sheets) {
        const l = d.createElementNS(NS, 'link');
        l.setAttribute('rel', 'stylesheet');
        l.setAttribute('href', s);
        head.appendChild(l);
      }
      d.documentElement.setAttribute('style', rootStyle);
      const text = type === 'text/html' ? '<!DOCTYPE html>' + d.documentElement.outerHTML : new XMLSerializer().serializeToString(d);
      const blob = URL.createObjectURL(new Blob([text], { type }));
      await new Promise((r) => { frame.onload = r; frame.src = blob; });
      URL.revokeObjectURL(blob);
      const fd = frame.contentDocument;
      const el = fd.scrollingElement ?? fd.documentElement;
      void el.scrollWidth;
      await fd.fonts.ready;
      await Promise.all([...fd.images].filter((i) => !i.complete).map((i) => new Promise((r) => { i.onload = i.onerror = r; })));
      counts.push(Math.max(1, Math.round(el.scrollWidth / frame.contentWindow.innerWidth)));
    }
    frame.remove();
    done({ counts, columns: rootStyle.includes('--USER__colCount: 2') ? 2 : 1 });
  })().catch((e) => done({ error: String(e) }));`;

const { path: moby, skip: noMoby } = corpusBook("moby-dick.epub");

for (const size of ["800X600", "1024X700", "1280X800"]) {
  test(`at ${size} every count of moby-dick is the screens its item takes in the live look`, { skip: noMoby }, async () => {
    home = makeHome();
    mkdirSync(booksOf(home), { recursive: true });
    copyFileSync(moby, join(booksOf(home), "moby-dick.epub"));
    s = await start(size);
    const opened = await openFromLibrary("Moby-Dick");
    const stored = await s.execute(`const k = Object.keys(localStorage).find((k) => k.startsWith('screens:'));
      return JSON.parse(localStorage.getItem(k)).counts;`);
    const plain = await runInPage(PLAIN_COUNTS);
    assert.equal(plain.error, undefined, plain.error);
    assert.deepEqual(stored, plain.counts);
    assert.equal(opened.total, `/ ${plain.columns * plain.counts.reduce((a, b) => a + b, 0)}`);
    await finish();
  });
}

test("a chapter whose picture never arrives is left to its estimate, and the count ends", { skip }, async () => {
  // A server that takes every request and never answers it.
  const asked = [];
  const stalled = http.createServer((req) => asked.push(req.url));
  await new Promise((r) => stalled.listen(0, "127.0.0.1", r));
  const picture = `http://127.0.0.1:${stalled.address().port}/picture.png`;
  try {
    home = makeHome();
    mkdirSync(booksOf(home), { recursive: true });
    // Something beside the head and the body: the chapter is laid out as a document of its own, whose load waits for its picture.
    const stalling = `<?xml version="1.0" encoding="UTF-8"?>
<html xmlns="http://www.w3.org/1999/xhtml"><head><title>Stalled</title></head><body>${chapter(5)}<p><img src="${picture}" alt="" width="200" height="100"/></p></body><div>Past the body.</div></html>`;
    file = writeEpub(join(booksOf(home), "counted.epub"), {
      title: TITLE, identifier: "urn:test:counted-stalled", chapters: [chapter(20), { document: stalling }, chapter(10)],
    });
    s = await start();
    await s.waitFor(`return document.querySelector('.lib-open[aria-label="${TITLE} 열기"]')`, 20000);
    await s.clickElement(`.lib-open[aria-label="${TITLE} 열기"]`);
    await s.waitFor("return performance.getEntriesByName('page count').length > 0", 60000)
      .catch(async () => assert.fail(`the count did not end: ${JSON.stringify(await s.execute(STATE))}`));
    assert.ok(asked.includes("/picture.png"), `the picture was asked for: ${JSON.stringify(asked)}`);
    const shown = await s.execute("return [document.getElementById('page-input').value, document.getElementById('page-total').textContent]");
    assert.equal(shown[0], "1");
    assert.match(shown[1], /^\/ ≈\d+$/, "the total rests on the stalled chapter's estimate");
    // The other chapters were counted.
    const laidOut = await s.execute("return window.__measure.map((r) => r.href.split('/').pop())");
    assert.ok(laidOut.includes("c3.xhtml"), JSON.stringify(laidOut));
  } finally {
    await finish();
    stalled.closeAllConnections();
    await new Promise((r) => stalled.close(r));
  }
});
