// Pages without text in the real window, with a system voice (Flite's):
// play on a book's cover reads from the first item with text after it, a
// page without text turned onto while reading is read past, and a message
// that told why reading stopped goes once reading starts again.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { binaryPath, corpusBook, KEYS, makeHome, startSession } from "./support/driver.mjs";
import { writeEpub } from "./support/fixture_epub.mjs";
import { startPublicationServer } from "./support/publication_server.mjs";
import { chooseVoice, heard, WATCH_READING } from "./support/read_aloud_watch.mjs";

const skip = existsSync(binaryPath) ? false : `the program is not built (${binaryPath})`;
const status = (s) => s.execute("return document.getElementById('status').textContent");
const click = (s, id) => s.execute(`document.getElementById(${JSON.stringify(id)}).click()`);

/** Opens the book from a publication server with the system voice chosen, noting what is read. */
async function withBook(path, body) {
  const server = await startPublicationServer(path);
  let s;
  try {
    s = await startSession({ home: makeHome(), args: ["--size=1024X700", `brindalvoke://open?url=${server.manifestUrl}`] });
    await s.waitFor("return document.getElementById('status').textContent === '완료'", 60000);
    await s.waitFor(`return document.querySelector('#tts-voice-sel option[value="kal"]')`, 20000);
    await chooseVoice(s, "kal");
    await s.execute(WATCH_READING);
    await body(s);
  } finally {
    await s?.close();
    await server.close();
  }
}

/** Waits for an utterance whose sentence is marked, on view, satisfying `test` (a script of `u`). */
const markedUtterance = (s, test, limit) =>
  s.waitFor(`return window.__heard.find((u) => u.kind === 'utterance' && u.mark === u.text && u.on && (${test})) || null`, limit);

for (const book of ["moby-dick.epub", "regime-anticancer-arabic.epub"]) {
  test(`play on the opening page without text of ${book} reads the first text after it`, { skip: skip || corpusBook(book).skip }, async () => {
    await withBook(corpusBook(book).path, async (s) => {
      const opening = await s.execute(`const f = [...document.querySelectorAll('#reader-container iframe')].find((x) => x.getBoundingClientRect().width > 0);
        return f && f.contentDocument.body ? f.contentDocument.body.innerText.trim() : null;`);
      assert.equal(opening, "", "the book opens on a page without text");
      await click(s, "tts-play");
      const first = await markedUtterance(s, "true", 15000).catch(async () =>
        assert.fail(`nothing was read: ${JSON.stringify(await heard(s))}, status "${await status(s)}"`));
      assert.ok(first.text.length > 0);
      assert.notEqual(await status(s), "읽을 본문이 없습니다");
      await click(s, "tts-stop");
    });
  });
}

test("a page without text turned onto while reading is read past, and the message of a stop goes when reading starts again", { skip }, async () => {
  const dir = mkdtempSync(join(tmpdir(), "brindalvoke-no-text-"));
  const epub = writeEpub(join(dir, "no-text.epub"), {
    title: "Pages without text",
    identifier: "urn:test:no-text",
    chapters: [
      `<p>The first chapter is read first. ${Array.from({ length: 10 }, (_, i) => `Its sentence number ${i + 2} is here.`).join(" ")}</p>`,
      '<div style="height: 40vh; background: #789"></div>',
      "<p>The last chapter comes after the picture.</p>",
    ],
  });
  try {
    await withBook(epub, async (s) => {
      await click(s, "tts-play");
      await markedUtterance(s, "u.text.startsWith('The first chapter')", 20000);

      // A relayout stops reading and says so; playing again takes the message back.
      await click(s, "font-inc-btn");
      await s.waitFor("return document.getElementById('status').textContent === '조판이 바뀌어 읽어주기를 멈췄습니다'", 20000);
      await s.waitFor("return !document.getElementById('tts-btn').classList.contains('active')", 10000);
      const before = (await heard(s)).length;
      await click(s, "tts-play");
      await markedUtterance(s, `window.__heard.indexOf(u) >= ${before}`, 20000);
      assert.notEqual(await status(s), "조판이 바뀌어 읽어주기를 멈췄습니다");

      // The reader turns onto the page without text while a sentence is spoken.
      await s.pressKey(KEYS.ArrowRight);
      await markedUtterance(s, "u.text === 'The last chapter comes after the picture.'", 30000).catch(async () =>
        assert.fail(`reading did not go on past the page without text: ${JSON.stringify(await heard(s))}, status "${await status(s)}"`));
    });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
