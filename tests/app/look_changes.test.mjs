// Page numbers through changes of the look in the real program at
// 1,024 x 700: counts taken in one look never stand in another (a font
// family chosen and taken back while the book was being counted leaves the
// counts of the book's own family), and after a larger font, a line height
// of 2 and the one-page view, the total is the number of screens the reader
// turns through from the first page to the last, in a book of chapters with
// styles of their own and one without.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { startSession, makeHome, libraryFolder, binaryPath, KEYS } from "./support/driver.mjs";
import { writeEpub } from "./support/fixture_epub.mjs";
import { PLACE, place, walkToEnd } from "./support/paging.mjs";

const skip = existsSync(binaryPath) ? false : `the program is not built (${binaryPath})`;

const sentence = (n) => `Paragraph ${n} of a chapter long enough to fill several screens of text. `;
const paragraph = (n) => `<p>${sentence(n).repeat(12)}</p>`;
const paragraphs = (n) => Array.from({ length: n }, (_, i) => paragraph(i + 1)).join("");
// Set in a font of its own, so that choosing a font family moves the text.
const chapter = (paras) => `<style>p { font-family: "DejaVu Sans Mono", monospace; }</style>${paragraphs(paras)}`;

let home, s;

async function finish() {
  await s?.close();
  s = null;
  await home?.cleanup();
  home = null;
}

after(finish);

async function openBook(title, chapters) {
  home = makeHome();
  writeEpub(join(libraryFolder(home), "book.epub"), { title, identifier: `urn:test:${title.toLowerCase()}`, chapters });
  s = await startSession({ home, args: ["--size=1024X700"] });
  await s.waitFor(`return document.querySelector('.lib-open[aria-label="${title} 열기"]')`, 30000);
  await s.execute("window.__measure = []");
  await s.clickElement(`.lib-open[aria-label="${title} 열기"]`);
  await s.waitFor("return document.getElementById('status').textContent === '완료'", 60000);
}

const counted = () => s.execute("return performance.getEntriesByName('page count').length");
const total = () => s.execute("return document.getElementById('page-total').textContent");
const STORED = `const k = Object.keys(localStorage).find((k) => k.startsWith('screens:'));
  return k ? JSON.parse(localStorage.getItem(k)).counts : null;`;

async function chooseFamily(value) {
  await s.execute(`const sel = document.getElementById('font-family-sel'); sel.value = arguments[0];
    sel.dispatchEvent(new Event('change', { bubbles: true }));`, [value]);
}

test("a font family taken back before its count ended leaves the counts of the book's own family", { skip }, async () => {
  try {
    await openBook("Families", Array.from({ length: 400 }, (_, i) => chapter(3 + (i % 4))));
    await s.waitFor("return performance.getEntriesByName('page count').length === 1 && /^\\/ \\d+$/.test(document.getElementById('page-total').textContent)", 120000);
    const own = await s.execute(STORED);
    const ownTotal = await total();
    assert.equal(ownTotal, `/ ${2 * own.reduce((a, b) => a + b, 0)}`);

    // Another family, taken back once its count is under way, before it ends.
    await s.execute("window.__measure = []");
    await chooseFamily("Batang, serif");
    await s.waitFor("return window.__measure.length >= 5", 60000);
    assert.equal(await counted(), 1, "the other family's count ended before it could be taken back");
    await chooseFamily("");
    await s.waitFor("return performance.getEntriesByName('page count').length >= 2 && /^\\/ \\d+$/.test(document.getElementById('page-total').textContent)", 120000);

    const stored = await s.execute(STORED);
    const differ = own.map((c, i) => (c === stored[i] ? null : `${i}: ${c} -> ${stored[i]}`)).filter(Boolean);
    assert.deepEqual(differ, [], "counts of the serif family stand for the book's own");
    assert.equal(await total(), ownTotal);
  } finally {
    await finish();
  }
});

test("after a larger font, line height 2 and one page a screen, the total is the screens the reader turns through", { skip }, async () => {
  try {
    // The first chapter has no style of its own, which the navigator dresses in
    // its sheet for unstyled documents (paragraphs without space between
    // them); the others have, and keep their paragraphs' space.
    const lines = (n) => `<style>p { font-family: serif; }</style>${Array.from({ length: n }, (_, i) => `<p>Line ${i + 1} of a chapter.</p>`).join("")}`;
    await openBook("Turned", [paragraphs(2), lines(40), chapter(2), lines(90)]);
    await s.waitFor("return /^\\/ \\d+$/.test(document.getElementById('page-total').textContent)", 60000);
    const before = await counted();
    // Clicked one after the other, as a reader does.
    await s.clickElement("#view-btn");
    await s.clickElement("#font-inc-btn");
    await s.clickElement("#font-inc-btn");
    await s.execute(`const sel = document.getElementById('line-height-sel'); sel.value = '2';
      sel.dispatchEvent(new Event('change', { bubbles: true }));`);
    await s.clickElement('.vs-opt[data-view="1col"]');
    await s.clickElement("#view-btn");
    await s.waitFor(`return performance.getEntriesByName('page count').length > ${before}
      && /^\\/ \\d+$/.test(document.getElementById('page-total').textContent)
      && document.getElementById('font-size-label').textContent === '120%'`, 60000);

    // The total as the count gives it, before the walk reads any chapter again.
    const countedTotal = await total();
    const [x, y] = await s.execute("const b = document.getElementById('reader-container').getBoundingClientRect(); return [b.left + b.width / 2, b.top + b.height / 2];");
    await s.clickAt(x, y);
    await s.pressKey(KEYS.Home);
    await s.waitFor(`const p = (() => {${PLACE}})(); return p && p.field === '1' && p.screen === 0 && p.href.endsWith('/c1.xhtml');`, 20000)
      .catch(async () => assert.fail(`Home: ${JSON.stringify(await place(s))}`));
    const seen = await walkToEnd(s, KEYS.ArrowRight, 1, "one page a screen");
    const last = seen.at(-1);
    assert.ok(last.href.endsWith("/c4.xhtml"), JSON.stringify(last));
    assert.equal(countedTotal, `/ ${seen.length}`, `${seen.length} screens turned through`);
    assert.equal(await total(), countedTotal);
    assert.equal(last.field, String(seen.length));
    await s.saveScreenshot("app-look-changes-end.png");
  } finally {
    await finish();
  }
});
