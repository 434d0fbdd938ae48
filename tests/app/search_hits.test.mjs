// Going to a search result in the real program: a chapter of many short
// lines makes one position several screens long, with the only "lighthouse"
// on one of its last screens. The result opens on the screen that shows the
// marked hit, not on the screen where its position starts; so does a result
// in a chapter of ordinary length.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startSession, corpusBook, makeHome, libraryFolder } from "./support/driver.mjs";
import { startPublicationServer } from "./support/publication_server.mjs";
import { writeEpub } from "./support/fixture_epub.mjs";
import { openedWithTotal } from "./support/paging.mjs";

const { skip } = corpusBook("moby-dick.epub");
const dir = mkdtempSync(join(tmpdir(), "brindalvoke-search-"));
// Under 2 KiB of markup, so the chapter is one position, yet well over a screen of lines.
const shortLines = Array.from({ length: 150 }, (_, i) => `<p>l${i}</p>`);
shortLines[140] = "<p>lighthouse</p>";
const longText = (word) => Array.from({ length: 40 }, (_, i) =>
  `<p>${i === 33 ? word + " " : ""}Paragraph ${i} of ordinary prose that runs on for a while, as prose does in a chapter of a book.</p>`).join("");
const book = writeEpub(join(dir, "search.epub"), {
  title: "Search", identifier: "urn:test:search",
  chapters: [longText("harbour"), shortLines.join(""), longText("beacon")],
});
let server, s;

before(async () => {
  if (skip) return;
  server = await startPublicationServer(book, "Search");
  s = await startSession({ args: [`brindalvoke://open?url=${server.manifestUrl}`] });
});

after(async () => {
  await s?.close();
  await server?.close();
  rmSync(dir, { recursive: true, force: true });
});

// Whether the visible frame's marked hits include one on the screen on view.
const HIT_ON_SCREEN = `
  for (const f of document.querySelectorAll('#nav-host iframe')) {
    if (f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== 'hidden' && f.contentDocument?.body) {
      const marks = f.contentWindow.CSS?.highlights?.get('search');
      const w = f.contentWindow.innerWidth, el = f.contentDocument.scrollingElement;
      const shown = [...(marks ?? [])].some((r) => { const b = r.getBoundingClientRect(); return b.width > 0 && b.left >= 0 && b.right <= w; });
      return { marks: marks?.size ?? 0, shown, screen: Math.round(Math.abs(el.scrollLeft) / w), screens: Math.round(el.scrollWidth / w) };
    }
  }
  return null;`;

async function searchAndOpen(query) {
  await s.execute(`document.getElementById('search-input').value = ${JSON.stringify(query)};
    document.getElementById('status').textContent = '';`);
  await s.execute("document.getElementById('search-btn').click()");
  await s.waitFor("return document.getElementById('status').textContent === '완료'", 30000);
  assert.equal(await s.execute("return document.querySelectorAll('#search-list li:not(.empty)').length"), 1, `one result for ${query}`);
  await s.execute("document.querySelector('#search-list li').click()");
  return s.waitFor(`const h = (() => {${HIT_ON_SCREEN}})(); return h && h.shown ? h : null;`, 15000)
    .catch(async () => assert.fail(`"${query}" did not open on a screen showing it: ${JSON.stringify(await s.execute(HIT_ON_SCREEN))}`));
}

test("a hit far into a long position opens on the screen that shows it, marked", { skip }, async () => {
  await openedWithTotal(s);
  const hit = await searchAndOpen("lighthouse");
  assert.ok(hit.screens >= 4 && hit.screen >= hit.screens - 2, `the hit is on screen ${hit.screen + 1} of ${hit.screens}`);
});

test("a hit in a chapter of ordinary length opens on the screen that shows it", { skip }, async () => {
  const hit = await searchAndOpen("beacon");
  assert.ok(hit.screen >= 1, `screen ${hit.screen + 1} of ${hit.screens}`);
});

// A word the whole book is full of: the list keeps its first 100 results and
// says so under them, and a snippet that ends inside a word shows "…".
test("whale in moby-dick: 100 results, and the panel says the list is cut", { skip }, async () => {
  const home = makeHome();
  copyFileSync(corpusBook("moby-dick.epub").path, join(libraryFolder(home), "moby-dick.epub"));
  const m = await startSession({ home });
  try {
    await m.waitFor("return document.querySelector('.lib-open')", 30000);
    await m.clickElement(".lib-open");
    await openedWithTotal(m);
    await m.execute("document.getElementById('search-input').value = 'whale'; document.getElementById('status').textContent = '';");
    await m.execute("document.getElementById('search-btn').click()");
    await m.waitFor("return document.getElementById('status').textContent === '완료'", 60000);
    const shown = await m.execute(`const more = document.getElementById('search-more');
      return { rows: document.querySelectorAll('#search-list li:not(.empty)').length, more: more.hidden ? null : more.textContent,
        visible: more.getBoundingClientRect().height > 0,
        snippets: [...document.querySelectorAll('#search-list .snippet')].map((e) => e.textContent) };`);
    assert.equal(shown.rows, 100);
    assert.equal(shown.more, "결과가 많아 앞의 100개만 보여 줍니다.");
    assert.ok(shown.visible, "the note takes room under the list");
    assert.ok(shown.snippets.some((t) => t.endsWith("…")), JSON.stringify(shown.snippets.slice(0, 5)));
  } finally {
    await m.close();
  }
});
