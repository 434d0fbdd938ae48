// A DAISY 2.02 talking book's text in the paginated view of the real window:
// every line of the chapter lies whole inside one column and inside the
// frame's height, on every screen, at 1,280 x 800 (two columns) and at the
// default 800 x 600 (one column), also after turning to the last screen.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { startSession, repoRoot, KEYS, corpusBook } from "./support/driver.mjs";
import { startPublicationServer } from "./support/publication_server.mjs";

const { path: book, skip } = corpusBook("daisy202-dontworrybehappy.zip");

let server, s;

before(async () => {
  if (skip) return;
  server = await startPublicationServer(book, "Don't Worry, Be Happy");
  s = await startSession({ args: ["--size=1280x800", `brindalvoke://open?url=${server.manifestUrl}`] });
  await s.waitFor("return document.getElementById('status').textContent === '완료'", 60000);
});

after(async () => {
  await s?.close();
  await server?.close();
});

// Every line box of the visible chapter: those that cross a column's edge or
// the frame's top or bottom. Columns are the frame's width over its count.
const LINES = `
  for (const f of document.querySelectorAll('#reader-container iframe')) {
    const box = f.getBoundingClientRect();
    if (!(box.width > 0 && getComputedStyle(f).visibility !== 'hidden')) continue;
    const d = f.contentDocument, w = f.contentWindow, left = d.scrollingElement.scrollLeft;
    const columns = Number(w.getComputedStyle(d.documentElement).columnCount) || 1;
    const width = w.innerWidth / columns;
    const container = document.getElementById('reader-container').getBoundingClientRect();
    const crossing = [];
    let lines = 0;
    const walker = d.createTreeWalker(d.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      if (!n.textContent.trim()) continue;
      const range = d.createRange();
      range.selectNodeContents(n);
      for (const r of range.getClientRects()) {
        lines++;
        const l = r.left + left, rt = r.right + left, column = Math.floor(l / width);
        if (rt > (column + 1) * width + 1 || r.top < -1 || r.bottom > w.innerHeight + 1)
          crossing.push(n.textContent.trim().slice(0, 30) + ' @' + [l, rt, r.top, r.bottom].map(Math.round).join(','));
      }
    }
    return { columns, lines, crossing, text: d.body.innerText.length,
             // The frame must not reach under the status line either.
             frameBottom: box.bottom, containerBottom: container.bottom };
  }
  return null;`;

async function checkLines(size, columns) {
  const st = await s.waitFor(`const x = (() => {${LINES}})(); return x && x.columns === ${columns} && x.lines > 20 ? x : null;`, 15000);
  assert.deepEqual(st.crossing, [], `${size}: lines cross a column's edge or the frame's height`);
  assert.ok(st.frameBottom <= st.containerBottom + 1, `${size}: the frame ends at ${st.frameBottom}, below the reader (${st.containerBottom})`);
}

test("every line of the DAISY text lies inside one column, at 1280 x 800 and 800 x 600", { skip }, async () => {
  await checkLines("1280 x 800", 2);
  const field = () => s.execute("return document.getElementById('page-input').value");
  const before = await field();
  await s.pressKey(KEYS.End);
  await s.waitFor(`return document.getElementById('page-input').value !== ${JSON.stringify(before)}`)
    .catch(async () => assert.fail(`End left the page field at ${await field()}`));
  await checkLines("1280 x 800 at the end", 2);
  await s.cmd("POST", "/window/rect", { width: 800, height: 600 });
  await s.waitFor("return innerWidth === 800", 5000);
  await checkLines("800 x 600", 1);
});
