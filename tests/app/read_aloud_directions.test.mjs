// Reading aloud books that do not run left to right, with a system voice:
// a vertical-rl Japanese chapter and a right-to-left Hebrew chapter of our
// own, each of several screens, the Arabic sample in two-page spreads and
// the vertical Japanese sample. As the marked sentence moves on past the
// screen on view, the page turns forward in the book's own direction, one
// screen at a time, to the screen that holds the mark, and the page field
// follows. Ruby readings are not spoken: the voice gets the text as it
// reads, and the mark spans that text (with the readings above it).
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startSession, corpusBook, decodePng, repoRoot } from "./support/driver.mjs";
import { startPublicationServer } from "./support/publication_server.mjs";
import { writeRightToLeftBook, writeVerticalBook } from "./support/direction_books.mjs";
import { PLACE, openedWithTotal } from "./support/paging.mjs";
import { markPixels } from "./support/mark_pixels.mjs";

const built = corpusBook("moby-dick.epub").skip;
const fixtureSkip = built && built.includes("not built") ? built : false;
const shotDir = join(repoRoot, "build", "screenshots");
const fixtureDir = mkdtempSync(join(tmpdir(), "brindalvoke-read-aloud-dir-"));
process.on("exit", () => rmSync(fixtureDir, { recursive: true, force: true }));

// The spoken sentence's background.
const SPOKEN_BACKGROUND = "#c3d0ff";
const arabic = corpusBook("regime-anticancer-arabic.epub");
const kusamakura = corpusBook("kusamakura-preview.epub");

const books = [
  {
    name: "a vertical chapter",
    file: writeVerticalBook(fixtureDir),
    skip: fixtureSkip, size: "800x600", vertical: true, firstSentences: ["これは第1段の文です。", "縦に書かれた第1段の行が右から左へ進みます。"],
  },
  {
    name: "a right-to-left chapter",
    file: writeRightToLeftBook(fixtureDir),
    skip: fixtureSkip, size: "800x600", vertical: false,
  },
  // Its main chapter begins on page 5; two pages a screen.
  { name: "the Arabic sample", file: arabic.path, skip: arabic.skip, size: "1024x700", vertical: false, page: 5 },
  { name: "the vertical Japanese sample", file: kusamakura.path, skip: kusamakura.skip, size: "1024x700", vertical: true, chapter: "一" },
];

// Notes the marked sentence, the screen on view (./support/paging.mjs), the
// page field, and whether the mark's first character lies wholly on the
// screen on view: as each sentence is handed to the voice (`spoken`), and
// whenever the screen or the field changes.
const RECORD = `window.__seen = [];
  const note = (spoken) => {
    const f = [...document.querySelectorAll('#nav-host iframe')].find((f) =>
      f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== 'hidden' && f.contentDocument?.body);
    const hl = f?.contentWindow.CSS.highlights.get('tts');
    const range = hl ? [...hl][0] : null;
    let on = null;
    if (range) {
      const first = range.cloneRange();
      first.setEnd(first.startContainer, Math.min(first.startOffset + 1, first.startContainer.length));
      const r = [...first.getClientRects()].find((r) => r.width > 0 && r.height > 0);
      const w = f.contentWindow.innerWidth, h = f.contentWindow.innerHeight;
      on = !!r && r.left >= -1 && r.right <= w + 1 && r.top >= -1 && r.bottom <= h + 1;
    }
    const p = (() => {${PLACE}})();
    let read = null;
    if (range) {
      const copy = range.cloneContents();
      for (const el of copy.querySelectorAll('rt, rp')) el.remove();
      read = copy.textContent.replace(/[\\s\\u200b\\u2060]+/g, ' ').trim();
    }
    return { spoken, mark: range ? range.toString() : null, read, on, screen: p?.screen, count: p?.count, field: p?.field };
  };
  const speak = speechSynthesis.speak.bind(speechSynthesis);
  speechSynthesis.speak = (u) => { window.__seen.push(note(u.text)); return speak(u); };
  window.__seenTimer = setInterval(() => {
    const x = note(null), last = window.__seen.at(-1);
    if (!last || last.screen !== x.screen || last.field !== x.field) window.__seen.push(x);
  }, 30);`;

for (const book of books) {
  test(`reading ${book.name} aloud turns its pages forward as the mark moves on`, { skip: book.skip }, async () => {
    const server = await startPublicationServer(book.file, book.name);
    let s;
    try {
      s = await startSession({ args: [`--size=${book.size}`, `brindalvoke://open?url=${server.manifestUrl}`] });
      await openedWithTotal(s);
      if (book.chapter) {
        await s.execute("document.getElementById('toc-btn').click()");
        await s.waitFor("return document.querySelector('#toc-list li')", 5000);
        await s.execute(`[...document.querySelectorAll('#toc-list li')].find((l) => l.textContent.trim() === ${JSON.stringify(book.chapter)}).click()`);
        await s.waitFor(`const p = (() => {${PLACE}})(); return p && p.count > 3 && p.screen === 0 && p.field !== ''`, 20000);
      }
      if (book.page) {
        await s.execute(`const i = document.getElementById('page-input'); i.focus(); i.value = '${book.page}'; i.dispatchEvent(new Event('change'));`);
        await s.waitFor(`const p = (() => {${PLACE}})(); return p && p.count > 3 && p.field === '${book.page}'`, 10000);
      }
      const start = await s.execute(`return (() => {${PLACE}})()`);
      assert.equal(start.vertical, book.vertical, JSON.stringify(start));
      assert.ok(start.count >= 4, `the chapter takes ${start.count} screens`);
      await s.execute(RECORD);
      await s.execute("document.getElementById('tts-play').click()");
      const seen = await s
        .waitFor(`const s = window.__seen; return s.some((x) => x.spoken && x.screen >= ${start.screen + 2}) ? s : null;`, 120000)
        .catch(async () => assert.fail(`the page did not turn twice: ${JSON.stringify((await s.execute("return window.__seen")).slice(-12))}, ` +
          `status "${await s.execute("return document.getElementById('status').textContent")}"`));
      await s.execute("document.getElementById('tts-stop').click(); clearInterval(window.__seenTimer);");
      // Once reading stops, nothing stays marked on screen. (In vertical text
      // WebKit once left every sentence marked before painted on.)
      await new Promise((r) => setTimeout(r, 600));
      const buf = await s.screenshot();
      mkdirSync(shotDir, { recursive: true });
      writeFileSync(join(shotDir, `app-read-aloud-${book.vertical ? "vertical" : "rtl"}-${book.file.split("/").pop()}.png`), buf);
      const png = decodePng(buf);
      const host = await s.execute("const r = document.getElementById('nav-host').getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom].map(Math.round);");
      assert.equal(markPixels(png, SPOKEN_BACKGROUND, [host]), 0, "pixels in the mark's colour after reading stopped");

      // Every sentence is spoken marked on the screen on view: the turn towards it comes first.
      const spoken = seen.filter((x) => x.spoken);
      for (const x of spoken) {
        assert.equal(x.read, x.spoken, `the sentence spoken is the one marked ("${x.mark}")`);
        assert.ok(x.on, `"${x.mark}" is marked off the screen on view: ${JSON.stringify(seen.slice(Math.max(0, seen.indexOf(x) - 3), seen.indexOf(x) + 1))}`);
      }
      if (book.firstSentences) assert.deepEqual(spoken.slice(0, 2).map((x) => x.spoken), book.firstSentences, "the readings are not spoken");
      // Screens follow one another from the first, and the field counts them.
      const pps = !book.vertical && Number(book.size.split("x")[0]) >= 1024 ? 2 : 1;
      const screens = [...new Set(spoken.map((x) => x.screen))];
      assert.deepEqual(screens, screens.map((_, i) => start.screen + i), `screens seen ${JSON.stringify(screens)} from ${start.screen}`);
      assert.ok(screens.length >= 3, `screens seen ${JSON.stringify(screens)}`);
      for (const n of screens) {
        const field = String(Number(start.field) + (n - start.screen) * pps);
        assert.ok(seen.some((x) => x.screen === n && x.field === field),
          `the page field never showed ${field} on screen ${n}: ${JSON.stringify(seen.filter((x) => x.screen === n).slice(-3))}`);
      }
    } finally {
      await s?.close();
      await server.close();
    }
  });
}
