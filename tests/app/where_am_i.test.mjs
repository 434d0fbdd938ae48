// Page numbers and search in the real program on moby-dick.epub at
// 1280 x 800: the page field's total becomes the book's counted screens,
// End shows the last screen, and a search for "whale" lists 100 results
// whose first one opens its chapter with the hit marked. Then quick key
// presses: bursts of four ArrowRight presses, sent faster than the
// navigator turns, across many chapters. Every press turns exactly one
// screen (none lost, none doubled), one chapter frame is on screen at the
// end, and the page field shows where the reader is; slow presses after
// that still move the field with every screen.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { startSession, repoRoot, corpusBook, KEYS } from "./support/driver.mjs";
import { startPublicationServer } from "./support/publication_server.mjs";
import { PLACE, movedFrom, openedWithTotal, place } from "./support/paging.mjs";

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

const el = (id, prop = "textContent") => s.execute(`return document.getElementById(${JSON.stringify(id)}).${prop}`);

async function click(css) {
  const id = await s.findElement(css);
  await s.cmd("POST", `/element/${id}/click`, {});
}

async function screenshot(name) {
  mkdirSync(shotDir, { recursive: true });
  writeFileSync(join(shotDir, name), await s.screenshot());
}

// The visible book frame: its item, where it is scrolled and its search marks.
const FRAME = `
  for (const f of document.querySelectorAll('#nav-host iframe')) {
    if (f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== 'hidden' && f.contentDocument?.body) {
      const el = f.contentDocument.scrollingElement;
      return { url: f.contentDocument.baseURI, left: Math.abs(el.scrollLeft), width: el.scrollWidth, inner: f.contentWindow.innerWidth,
               text: f.contentDocument.body.textContent.toLowerCase(),
               marks: f.contentWindow.CSS?.highlights?.get('search')?.size ?? 0 };
    }
  }
  return null;`;

test("the page total is the book's counted screens and End shows the last screen", { skip }, async () => {
  await s.waitFor("return document.getElementById('status').textContent === '완료'", 60000);
  const total = await s.waitFor(
    "const t = document.getElementById('page-total').textContent; return /^\\/ \\d+$/.test(t) ? t : null;", 30000);
  const counts = await s.execute(`const k = Object.keys(localStorage).find((k) => k.startsWith('screens:'));
    return k ? JSON.parse(localStorage.getItem(k)).counts : null;`);
  assert.ok(Array.isArray(counts) && counts.length > 100, JSON.stringify(counts));
  // Two pages per screen at 1280 px: the total is twice the counted screens, not the 1229 positions.
  assert.equal(total, `/ ${2 * counts.reduce((a, b) => a + b, 0)}`);
  assert.equal(await el("page-input", "value"), "1");

  // The last reading-order item, from the manifest the program serves.
  const lastHref = await s.executeAsync(`const done = arguments[arguments.length - 1];
    const url = (() => {${FRAME}})().url;
    const base = url.slice(0, url.indexOf('/', 'epub://localhost/'.length) + 1);
    fetch(base + 'manifest.json').then((r) => r.json()).then((m) => done(base + m.readingOrder.at(-1).href), (e) => done(String(e)));`);
  await click("#last-btn");
  const last = await s.waitFor(`const f = (() => {${FRAME}})();
    return f && f.url === ${JSON.stringify(lastHref)} && f.left + f.inner >= f.width - 2 ? f : null;`, 20000)
    .catch(async () => assert.fail(`End did not reach the last screen: ${JSON.stringify(await s.execute(FRAME))}`));
  const lastPage = Number(total.slice(2)) - 1;
  await s.waitFor(`return document.getElementById('page-input').value === '${lastPage}'`, 10000);
  assert.ok(last.width >= last.inner);
  await screenshot("app-pages-end.png");
});

test("a search for whale lists 100 results and the first opens its chapter with the hit marked", { skip }, async () => {
  await s.execute(`const input = document.getElementById('search-input'); input.value = 'whale';
    document.getElementById('status').textContent = '';`);
  await click("#search-btn");
  await s.waitFor("return document.getElementById('status').textContent === '완료'", 30000);
  assert.equal(await s.execute("return document.querySelectorAll('#search-list li').length"), 100);
  const first = await s.execute(`const li = document.querySelector('#search-list li');
    return { where: li.querySelector('.where').textContent, mark: li.querySelector('mark')?.textContent };`);
  assert.match(first.where, /^위치 \d+$/);
  assert.match(first.mark, /^whale$/i);
  await screenshot("app-search-results.png");
  await click("#search-list li");
  const frame = await s.waitFor(`const f = (() => {${FRAME}})(); return f && f.text.includes('whale') && f.marks > 0 ? f : null;`, 20000)
    .catch(async () => assert.fail(`the first result did not open a chapter with the hit: ${JSON.stringify(await s.execute(FRAME))?.slice(0, 300)}`));
  assert.ok(frame.marks <= 50, `at most 50 marks, got ${frame.marks}`);
  await screenshot("app-search-opened.png");
});

const burst = (key, n) =>
  s.cmd("POST", "/actions", {
    actions: [{ type: "key", id: "keyboard", actions: Array.from({ length: n }, () => [{ type: "keyDown", value: key }, { type: "keyUp", value: key }]).flat() }],
  });

const SHOWN_FRAMES = `return [...document.querySelectorAll('#nav-host iframe')]
  .filter((f) => f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== 'hidden').length;`;

test("bursts of presses across chapters turn one screen each and leave one frame with the page shown", { skip }, async () => {
  await openedWithTotal(s);
  await s.pressKey(KEYS.Home);
  const start = await s.waitFor(`const p = (() => {${PLACE}})(); return p && p.field === '1' ? p : null;`, 20000);
  const bursts = 12;
  for (let i = 0; i < bursts; i++) await burst(KEYS.ArrowRight, 4);
  // Two pages a screen at 1280 px: 48 screens on is page 97.
  const expected = String(1 + 2 * 4 * bursts);
  await s.waitFor(`return document.getElementById('page-input').value === '${expected}'`, 60000)
    .catch(async () => assert.fail(`after ${4 * bursts} presses the field shows ${await s.execute("return document.getElementById('page-input').value")}, not ${expected}; ${JSON.stringify(await place(s))}`));
  // Nothing more arrives late: the field and the frame stay put.
  await new Promise((r) => setTimeout(r, 1500));
  let at = await place(s);
  assert.equal(at.field, expected);
  assert.equal(await s.execute(SHOWN_FRAMES), 1, "chapter frames on screen");
  assert.notEqual(at.href, start.href);

  for (let i = 0; i < 4; i++) {
    await s.pressKey(KEYS.ArrowRight);
    const next = await movedFrom(s, at, `slow press ${i + 1}`);
    assert.equal(next.field, String(Number(at.field) + 2), `slow press ${i + 1}: ${JSON.stringify(at)} -> ${JSON.stringify(next)}`);
    assert.equal(await s.execute(SHOWN_FRAMES), 1);
    at = next;
  }
  // And back in a burst: four screens back.
  await burst(KEYS.ArrowLeft, 4);
  await s.waitFor(`const p = (() => {${PLACE}})(); return p && p.field === '${Number(at.field) - 8}';`, 20000)
    .catch(async () => assert.fail(`four presses back from ${at.field} show ${JSON.stringify(await place(s))}`));
});
