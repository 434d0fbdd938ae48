// Books as they come, in the real window: chapters that are not well-formed
// XHTML (an undeclared entity with an unclosed tag, mismatched tags,
// garbage, no byte at all, a symbolic link stored in the book) at the
// first, a middle and the last place of the reading order; and chapters too
// big or too deep to lay out at once (one word of 5 MB, 50 MB on one line,
// 100,000 nested span or div, a million nested div). Each book opens while
// the window answers within a second, its count ends, a walk with the keys
// passes every chapter one screen a key, End lands on the last page, and
// the continuous view shows every chapter: the faulty ones read as HTML,
// reduced with a note, or as a page that says why. Another book opens
// afterwards.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { binaryPath, KEYS, libraryFolder, makeHome, startSession } from "./support/driver.mjs";
import { writeEpub } from "./support/fixture_epub.mjs";
import { openedWithTotal, reaches, walkToEnd } from "./support/paging.mjs";
import { enterContinuous, toggleViewSettings } from "./support/view_mode.mjs";
import { watchWindow } from "./support/window_watch.mjs";

const skip = !existsSync(binaryPath) ? `the program is not built (${binaryPath})` : false;

const NOTHING = "이 부분은 보여 드릴 수 없습니다: 문서가 비어 있거나 보여 드릴 내용이 없습니다.";
const CUT = "이 부분은 너무 길어 앞부분만 보여 드립니다.";
const DEEP = "이 부분은 너무 깊이 겹쳐 있어 앞부분만 보여 드립니다.";
const PLAIN = "이 부분은 길어 여기부터는 글자만 보여 드립니다.";

const xhtml = (body) => `<?xml version="1.0" encoding="UTF-8"?>
<html xmlns="http://www.w3.org/1999/xhtml"><head><title>t</title></head><body>${body}</body></html>`;
const good = (n) => ({ document: xhtml(`<h1>Good ${n}</h1>` + Array.from({ length: 12 }, (_, i) => `<p>Good ${n} paragraph ${i + 1}, long enough to fill a line of the screen.</p>`).join("")) });
const nested = (tag, n) => `<${tag}>`.repeat(n) + "deep" + `</${tag}>`.repeat(n);

// Marks the chapter entries of a book as symbolic links in its central directory.
function storeAsLinks(file, entries) {
  const zip = readFileSync(file);
  for (let at = zip.indexOf("PK\x01\x02"); at >= 0; at = zip.indexOf("PK\x01\x02", at + 4)) {
    const name = zip.toString("latin1", at + 46, at + 46 + zip.readUInt16LE(at + 28));
    if (!entries.includes(name)) continue;
    zip.writeUInt16LE(0x031e, at + 4);
    zip.writeUInt32LE(0o120777 * 0x10000, at + 38);
  }
  writeFileSync(file, zip);
}

// Each faulty shape at the first, a middle and the last place: [shape, good, shape, good, shape].
const MALFORMED = [
  { name: "entity", chapter: { document: xhtml("<p>An&nbsp;undeclared entity and an unclosed<br> tag</p>") }, shows: "An\u00a0undeclared entity and an unclosed tag" },
  { name: "mismatched", chapter: { document: xhtml("<p>unclosed paragraph <b>bold</p>") }, shows: "unclosed paragraph bold" },
  { name: "garbage", chapter: { document: Buffer.from([0x89, 0x00, 0xfe, 0x13, 0x37, 0x00, 0xde, 0xad, 0xbe, 0xef, 0x07]) }, shows: NOTHING },
  { name: "empty", chapter: { document: "" }, shows: NOTHING },
  { name: "symlink", chapter: { document: "c2.xhtml" }, shows: NOTHING, links: true },
];

// Each big or deep shape between two good chapters.
const LARGE = [
  { name: "word", chapter: { document: xhtml("<p>" + "x".repeat(5 << 20) + "</p>") }, shows: CUT },
  { name: "line", chapter: { document: xhtml("<p>All work and no play makes Jack a dull boy.</p>".repeat((50 << 20) / 50)) }, shows: [PLAIN, CUT] },
  { name: "spans", chapter: { document: xhtml("<p>" + nested("span", 100000) + "</p>") }, shows: DEEP },
  { name: "divs", chapter: { document: xhtml(nested("div", 100000)) }, shows: DEEP },
  { name: "million", chapter: { document: xhtml(nested("div", 1000000)) }, shows: DEEP },
];

function writeBooks(books, shapes, order) {
  for (const shape of shapes) {
    const chapters = order.map((k) => (k === "shape" ? shape.chapter : good(k)));
    const file = writeEpub(join(books, `${shape.name}.epub`), { title: shape.name, identifier: `urn:test:${shape.name}`, chapters });
    if (shape.links) storeAsLinks(file, order.map((k, i) => (k === "shape" ? `OEBPS/c${i + 1}.xhtml` : null)).filter(Boolean));
  }
}

async function openFromLibrary(s, title) {
  await s.execute("document.getElementById('status').textContent = ''");
  await s.execute("if (document.getElementById('library').hidden) document.getElementById('library-btn').click()");
  await s.waitFor(`const b = document.querySelector('.lib-open[aria-label="${title} 열기"]'); if (b) b.click(); return !!b;`, 20000);
}

// The text of every continuous-view item in turn, each scrolled onto the screen.
async function continuousTexts(s, count) {
  const texts = [];
  for (let i = 0; i < count; i++) {
    const text = await s
      .waitFor(`const item = document.querySelectorAll('.cont-scroll .cont-item')[${i}];
        if (!item || item.getBoundingClientRect().height <= 0) return null;
        const root = document.querySelector('.cont-scroll');
        if (Math.abs(root.scrollTop - Math.min(item.offsetTop, root.scrollHeight - root.clientHeight)) > 2) { root.scrollTop = item.offsetTop; return null; }
        const f = item.querySelector('iframe');
        const t = f?.contentDocument?.body?.textContent ?? '';
        return t.trim() ? t : null;`, 30000)
      .catch(async () => assert.fail(`continuous item ${i + 1} shows nothing: ${await s.execute("return [...document.querySelectorAll('.cont-scroll .cont-item')].map((i) => i.getBoundingClientRect().height).join(',')")}`));
    texts.push(text);
  }
  return texts;
}

async function readThrough(s, shape, order) {
  const what = `the ${shape.name} book`;
  await s.saveScreenshot(`readable-chapters-${shape.name}-before.png`);
  const finish = await watchWindow(s);
  try {
    await openFromLibrary(s, shape.name);
    const total = await openedWithTotal(s);
    // Short paragraphs up to the size bound, as plain text past the element
    // bound, run to several hundred screens.
    const seen = await walkToEnd(s, KEYS.ArrowRight, 1, what, 2000);
    assert.equal(new Set(seen.map((p) => p.href)).size, order.length, `${what}: the walk passed ${JSON.stringify(seen.map((p) => p.href))}`);
    assert.equal(seen.length, total, `${what}: walked ${seen.length} screens, the total is ${total}`);
    await s.pressKey(KEYS.Home);
    await reaches(s, { ...seen[0], field: "1" }, `${what}: Home`);
    await s.pressKey(KEYS.End);
    await reaches(s, { ...seen.at(-1), field: String(total) }, `${what}: End`);
    await s.saveScreenshot(`readable-chapters-${shape.name}-end.png`);

    await enterContinuous(s);
    const texts = await continuousTexts(s, order.length);
    order.forEach((k, i) => {
      for (const want of k === "shape" ? [shape.shows].flat() : [`Good ${k}`])
        assert.ok(texts[i].includes(want), `${what}: continuous item ${i + 1} shows "${texts[i].slice(0, 200)}", not "${want}"`);
    });
    await s.saveScreenshot(`readable-chapters-${shape.name}-continuous.png`);
    await toggleViewSettings(s);
    await s.clickElement('.vs-opt[data-view="2col"]');
    await s.waitFor("return !document.querySelector('.cont-scroll')", 20000);
    await toggleViewSettings(s);
  } catch (e) {
    await finish.stop();
    throw e;
  }
  await finish(`while ${what} opened and was read`);
}

for (const [kind, shapes, order] of [
  ["chapters that are not well-formed XHTML, first, in the middle and last", MALFORMED, ["shape", 2, "shape", 4, "shape"]],
  ["chapters too big or too deep to lay out at once", LARGE, [1, "shape", 3]],
]) {
  test(`${kind} read in both views while the window answers`, { skip, timeout: 900000 }, async () => {
    const home = makeHome();
    const books = libraryFolder(home);
    writeBooks(books, shapes, order);
    writeEpub(join(books, "plain.epub"), { title: "plain", identifier: "urn:test:plain", chapters: [good(1)] });
    const s = await startSession({ home, args: ["--size=800x600"] });
    try {
      // The reader's own code loads with the first book: that cost is not the faulty book's.
      await openFromLibrary(s, "plain");
      await openedWithTotal(s);
      for (const shape of shapes) await readThrough(s, shape, order);
      await openFromLibrary(s, "plain");
      await s.waitFor("return [...document.querySelectorAll('#nav-host iframe')].some((f) => (f.contentDocument?.body?.textContent ?? '').includes('Good 1 paragraph 1'))", 30000);
    } finally {
      await s.close();
    }
  });
}
