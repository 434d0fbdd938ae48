// Page numbers and search in the real program on moby-dick.epub at
// 1280 x 800: the page field's total becomes the book's counted screens,
// End shows the last screen, and a search for "whale" lists 100 results
// whose first one opens its chapter with the hit marked.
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
    "const t = document.getElementById('page-total').textContent; return /\\d/.test(t) ? t : null;", 30000);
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
