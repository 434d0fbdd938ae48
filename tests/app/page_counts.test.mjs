// Whole-book page numbers in the real program: the counts a library book was
// measured with come back from the cache after a restart, although opening
// it from the library sets its file's modification time anew.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, utimesSync } from "node:fs";
import { join } from "node:path";
import { startSession, makeHome, binaryPath } from "./support/driver.mjs";
import { writeEpub } from "./support/fixture_epub.mjs";

const skip = existsSync(binaryPath) ? false : `the program is not built (${binaryPath})`;
const TITLE = "Counted";
const paragraph = (n) => `<p>${`Paragraph ${n} of a chapter long enough to fill several screens of text. `.repeat(12)}</p>`;
const chapter = (paras) => Array.from({ length: paras }, (_, i) => paragraph(i + 1)).join("");

let home, file, s;

before(() => {
  if (skip) return;
  home = makeHome();
  const books = join(home.env.XDG_DATA_HOME, "app.brindalvoke", "books");
  mkdirSync(books, { recursive: true });
  file = writeEpub(join(books, "counted.epub"), {
    title: TITLE,
    identifier: "urn:test:counted",
    chapters: [chapter(20), chapter(35), chapter(10)],
  });
});

after(async () => {
  await s?.close();
  await home?.cleanup();
});

// Each session but the last leaves the HOME, and with it the web view's storage, in place.
const start = () => startSession({ home: { ...home, cleanup: () => {} }, args: ["--size=1024X700"] });

// In the page: clicks the book's card and resolves once the page total shows a
// number, telling whether any item was laid out in a measuring frame meanwhile.
const OPEN_AND_COUNT = `
  const done = arguments[arguments.length - 1];
  window.__measure = [];
  let measuringFrames = 0;
  const seen = new MutationObserver((changes) => {
    for (const c of changes) for (const n of c.addedNodes) if (n.localName === 'iframe' && n.getAttribute('aria-hidden') === 'true') measuringFrames++;
  });
  seen.observe(document.body, { childList: true });
  document.querySelector('.lib-open[aria-label="${TITLE} 열기"]').click();
  const limit = performance.now() + 60000;
  const check = () => {
    const total = document.getElementById('page-total').textContent;
    if (/\\d/.test(total) || performance.now() > limit) {
      seen.disconnect();
      return done({ total, laidOut: window.__measure.length, measuringFrames,
        keys: Object.keys(localStorage).filter((k) => k.startsWith('screens:')) });
    }
    setTimeout(check, 5);
  };
  check();`;

async function openFromLibrary() {
  await s.waitFor(`return document.querySelector('.lib-open[aria-label="${TITLE} 열기"]')`, 20000);
  return s.executeAsync(OPEN_AND_COUNT);
}

test("a library book opened again after a restart takes its page total from the cache", { skip }, async () => {
  s = await start();
  const first = await openFromLibrary();
  assert.match(first.total, /^\/ \d+$/);
  assert.ok(first.laidOut > 0, `the first opening measures the book: ${JSON.stringify(first)}`);
  assert.equal(first.keys.length, 1, JSON.stringify(first.keys));
  await s.close();
  s = null;

  // The file as it might be after days on the shelf; the next opening sets it to now.
  const old = new Date("2020-01-01T00:00:00Z");
  utimesSync(file, old, old);
  s = await start();
  const again = await openFromLibrary();
  assert.deepEqual(again, { ...first, laidOut: 0, measuringFrames: 0 },
    "the same total and cache entry, without a measuring frame");
});
