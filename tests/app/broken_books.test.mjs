// Books that cannot be read, as a reader meets them in the real window: files
// that will never open say that they are damaged or unsupported (not "try
// again later"), and a book whose file is moved away or replaced while it is
// open says it is no longer there and brings the library back, never "완료"
// over a blank page. Another book opens normally afterwards.
import { test } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { corpusBook, KEYS, libraryFolder, makeHome, startSession } from "./support/driver.mjs";
import { writeEpub } from "./support/fixture_epub.mjs";

const moby = corpusBook("moby-dick.epub");
const blanche = corpusBook("page-blanche.epub");
const skip = moby.skip || blanche.skip;

const DAMAGED = "책 파일이 손상됐거나 지원하지 않는 형식이라 열 수 없습니다.";
const GONE = "책 파일이 옮겨졌거나 바뀌어 더 이상 읽을 수 없습니다. 서재에서 다시 골라 주세요.";
const TRY_AGAIN = "책을 열지 못했습니다. 잠시 후 다시 시도해 주세요.";

const status = (s) => s.execute("return document.getElementById('status').textContent");

// Sets the size a ZIP's central directory gives for one entry, leaving its data as it is.
function claimSize(file, entry, size) {
  const zip = readFileSync(file);
  for (let at = zip.indexOf("PK\x01\x02"); at >= 0; at = zip.indexOf("PK\x01\x02", at + 4)) {
    const nameLength = zip.readUInt16LE(at + 28);
    if (zip.toString("latin1", at + 46, at + 46 + nameLength) === entry) {
      zip.writeUInt32LE(size, at + 24);
      writeFileSync(file, zip);
      return;
    }
  }
  throw new Error(`${entry} is not in ${file}`);
}

async function openFromLibrary(s, file) {
  await s.execute("document.getElementById('status').textContent = ''");
  // Shown afresh, so that the list is read again.
  await s.execute("document.getElementById('library-btn').click()");
  await s.waitFor(`const b = document.querySelector('#library-grid .lib-card[data-file="${file}"] .lib-open'); if (b) b.click(); return !!b;`);
}

// Waits for the opening to end, and answers the status line it ended with.
async function outcome(s) {
  return s.waitFor("const t = document.getElementById('status').textContent; return t !== '' && t !== '여는 중' && t");
}

test("a file that will never open says it is damaged or unsupported, not to try again", { skip, timeout: 240000 }, async () => {
  const home = makeHome();
  const books = libraryFolder(home);
  const book = (file, body) => writeEpub(join(books, file), { title: file, chapters: [body] });
  const fixtures = {
    // The directory says the chapter is 5 bytes long; it inflates to more.
    "lying.epub": (file) => claimSize(book(file, "<p>" + "거짓 ".repeat(500) + "</p>"), "OEBPS/c1.xhtml", 5),
    // A chapter of 2 GiB, by its directory.
    "huge.epub": (file) => claimSize(book(file, "<p>크다</p>"), "OEBPS/c1.xhtml", 0x80000000),
    // No chapter at all in its reading order.
    "empty.epub": (file) => writeEpub(join(books, file), { title: "Empty", chapters: [] }),
    // Damaged since it was listed (its sidecar says it was readable): the back end cannot parse it.
    "text.epub": (file) => {
      writeFileSync(join(books, file), "this is not a publication");
      writeFileSync(join(books, `${file}.meta.json`), JSON.stringify({ author: null, cover: false, identifier: "", title: "Text" }));
    },
  };
  for (const [file, make] of Object.entries(fixtures)) make(file);
  copyFileSync(moby.path, join(books, "moby.epub"));
  let s;
  try {
    s = await startSession({ home });
    for (const file of Object.keys(fixtures)) {
      await openFromLibrary(s, file);
      const shown = await outcome(s);
      assert.equal(shown, DAMAGED, `${file} ends with "${shown}"`);
      assert.notEqual(shown, TRY_AGAIN);
    }
    await s.saveScreenshot("broken-books-damaged.png");
    await openFromLibrary(s, "moby.epub");
    assert.equal(await outcome(s), "완료");
    assert.match(await s.execute("return document.getElementById('book-title').textContent"), /Moby/);
  } finally {
    await s?.close();
  }
});

test("a book whose file is moved away or replaced while open says so and brings the library back", { skip, timeout: 300000 }, async () => {
  const home = makeHome();
  const books = libraryFolder(home);
  const path = join(books, "moby.epub");
  const aside = join(home.home, "moved-away.epub");
  const changes = {
    "moved out of the library": () => renameSync(path, aside),
    "replaced by another book": () => {
      renameSync(path, aside);
      copyFileSync(blanche.path, path);
    },
  };
  // In place before the program starts: a copy made while the library lists
  // its folder at start-up could be listed half written, as unreadable.
  copyFileSync(moby.path, path);
  let s;
  try {
    s = await startSession({ home });
    for (const [what, change] of Object.entries(changes)) {
      await openFromLibrary(s, "moby.epub");
      assert.equal(await outcome(s), "완료", what);
      change();
      // As the reader met it: eight page turns, then a contents entry.
      for (let i = 0; i < 8; i++) await s.pressKey(KEYS.ArrowRight);
      await s.execute("document.getElementById('toc-btn').click()");
      await s.waitFor("return !document.getElementById('toc-panel').hidden && document.querySelectorAll('#toc-list li').length > 5");
      await s.execute("[...document.querySelectorAll('#toc-list li')][5].click()");
      await s.waitFor(`return document.getElementById('status').textContent === ${JSON.stringify(GONE)} &&
        !document.getElementById('library').hidden`).catch(async () =>
        assert.fail(`${what}: the status line says "${await status(s)}"`));
      assert.equal(await s.execute("return document.getElementById('book-title').textContent"), "", what);
      await s.saveScreenshot(`broken-books-gone-${what.split(" ")[0]}.png`);
      renameSync(aside, path);
    }
    // The book is back in its place: it opens normally again.
    await openFromLibrary(s, "moby.epub");
    assert.equal(await outcome(s), "완료");
  } finally {
    await s?.close();
  }
});
