// A library card follows its file: another book copied over a library file
// shows its own title and author when the library is shown again, not the
// ones kept of the book that was there before.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { startSession, makeHome, libraryFolder, binaryPath } from "./support/driver.mjs";
import { writeEpub } from "./support/fixture_epub.mjs";

const skip = existsSync(binaryPath) ? false : `the program is not built (${binaryPath})`;

const cards = (s) => s.execute("return [...document.querySelectorAll('#library-grid .lib-open')].map((c) => c.closest('li, article, div').textContent.replace(/\\s+/g, ' ').trim())");

test("a book copied over a library file shows its own title and author on the card", { skip }, async () => {
  const home = makeHome();
  const file = join(libraryFolder(home), "swap.epub");
  writeEpub(file, { title: "Old Title", identifier: "urn:test:old", chapters: ["<p>old</p>"],
    metadata: "<dc:creator>Old Author</dc:creator>" });
  const s = await startSession({ home });
  try {
    await s.waitFor(`return document.querySelector('.lib-open[aria-label="Old Title 열기"]')`, 30000);
    writeEpub(file, { title: "New Title", identifier: "urn:test:new", chapters: ["<p>new</p>", "<p>more</p>"],
      metadata: "<dc:creator>New Author</dc:creator>" });
    await s.clickElement("#library-close");
    await s.waitFor("return document.getElementById('library').hidden");
    await s.execute("document.getElementById('library-btn').click()");
    await s.waitFor(`return document.querySelector('.lib-open[aria-label="New Title 열기"]')`, 30000)
      .catch(async () => assert.fail(`the cards read ${JSON.stringify(await cards(s))}`));
    const [card] = await cards(s);
    assert.match(card, /New Author/);
    assert.doesNotMatch(card, /Old/);
  } finally {
    await s.close();
  }
});
