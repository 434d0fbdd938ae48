// The library screen as a newcomer meets it, at the three window sizes: at
// first start it is open and empty, its text right under its head where the
// cards would be and no scroll bar; closed, the empty reader numbers no pages
// and 서재 brings it back (inside the overflow menu at 800 px). Long titles,
// one long word among them, stay inside their cards and end with "…" once
// clamped, and nothing scrolls sideways.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { startSession, makeHome, libraryFolder, binaryPath } from "./support/driver.mjs";
import { writeEpub } from "./support/fixture_epub.mjs";

const skip = existsSync(binaryPath) ? false : `the program is not built (${binaryPath})`;
const SIZES = [[800, 600], [1024, 700], [1280, 800]];
const EMPTY_TEXT = "받아 둔 책이 없습니다. 서재 폴더 ~/.local/share/app.brindalvoke/books/ (XDG_DATA_HOME을 정했다면 $XDG_DATA_HOME/app.brindalvoke/books/)에 " +
  "책 파일을 넣고 서재를 다시 열면 여기에 보입니다. 서재 페이지나 포털에서 책 제목을 누르면 그 책도 여기에 쌓입니다.";

// The window at a size, once the page has taken it.
async function resize(s, [width, height]) {
  await s.cmd("POST", "/window/rect", { width, height });
  await s.waitFor(`return innerWidth === ${width} && innerHeight === ${height}`);
}

// Whatever reaches past the window or the screen's grid sideways, and where the empty text stands.
const LIBRARY_FACTS = `const libraryFacts = () => {
  const lib = document.getElementById('library'), grid = document.getElementById('library-grid');
  const head = lib.querySelector('.lib-head').getBoundingClientRect();
  const empty = document.getElementById('library-empty');
  return {
    sideways: [document.scrollingElement, lib, grid].filter((e) => e.scrollWidth > e.clientWidth).map((e) => e.id || e.localName),
    empty: empty.hidden ? null : { text: empty.textContent, below: Math.round(empty.getBoundingClientRect().top - head.bottom) },
  };
};`;

test("at first start the library is open and empty, its text under its head, and the empty reader numbers no pages; a book put where the text says shows once 서재 opens it again", { skip }, async () => {
  const home = makeHome();
  const s = await startSession({ home });
  try {
    await s.waitFor("return !document.getElementById('library').hidden && !document.getElementById('library-empty').hidden");
    for (const size of SIZES) {
      await resize(s, size);
      const facts = await s.execute(`${LIBRARY_FACTS} return libraryFacts();`);
      assert.deepEqual(facts.sideways, [], `${size}: scrolls sideways`);
      assert.equal(facts.empty?.text, EMPTY_TEXT, `${size}`);
      assert.ok(facts.empty.below >= 0 && facts.empty.below < 60, `${size}: the text stands ${facts.empty.below} px below the head`);
      await s.saveScreenshot(`app-library-empty-${size.join("x")}.png`);
    }

    await resize(s, [800, 600]);
    await s.clickElement("#library-close");
    await s.waitFor("return document.getElementById('library').hidden");
    const numbers = () => s.execute(`return ['page-input', 'page-total'].filter((id) => document.getElementById(id).getClientRects().length > 0)`);
    assert.deepEqual(await numbers(), [], "page numbers without a book");
    // 서재 sits in the overflow menu at this width.
    await s.clickElement("#more-btn");
    await s.waitFor("return document.getElementById('library-btn').getClientRects().length > 0");
    // The text's way in: a book put into the library folder (the session's XDG_DATA_HOME) is there once 서재 opens again.
    writeEpub(join(libraryFolder(home), "newcomer.epub"), { title: "Newcomer", chapters: ["<p>Text.</p>"] });
    await s.clickElement("#library-btn");
    await s.waitFor("return !document.getElementById('library').hidden");
    await s.waitFor("return [...document.querySelectorAll('#library-grid .lib-title')].map((t) => t.textContent).join() === 'Newcomer' && document.getElementById('library-empty').hidden");
    await resize(s, [1280, 800]);
    await s.clickElement("#library-close");
    assert.deepEqual(await numbers(), [], "page numbers without a book at 1,280 px");
  } finally {
    await s.close();
  }
});

test("long titles stay inside their cards and end with an ellipsis once clamped, at every size", { skip }, async () => {
  const home = makeHome();
  const titles = ["Supercalifragilisticexpialidocious",
    "Pneumonoultramicroscopicsilicovolcanoconiosisandtheotherlongestwordsofallthedictionaries",
    "A title of many words that runs on well past the two lines a card gives it", "짧은 책"];
  titles.forEach((title, i) => writeEpub(join(libraryFolder(home), `long-${i}.epub`), { title, chapters: ["<p>Text.</p>"] }));
  const s = await startSession({ home });
  try {
    await s.waitFor(`return document.querySelectorAll('#library-grid .lib-card').length === ${titles.length}`);
    for (const size of SIZES) {
      await resize(s, size);
      const facts = await s.execute(`${LIBRARY_FACTS}
        const cut = (e) => e.scrollWidth > e.clientWidth + 1;
        const cards = [...document.querySelectorAll('#library-grid .lib-card')].map((c) => {
          const title = c.querySelector('.lib-title'), ph = c.querySelector('.lib-ph'), box = c.getBoundingClientRect();
          return { title: title.textContent, sideways: cut(title) || cut(ph), clamped: title.scrollHeight > title.clientHeight + 1,
            inside: title.getBoundingClientRect().right <= box.right + 1 };
        });
        return { ...libraryFacts(), cards };`);
      assert.deepEqual(facts.sideways, [], `${size}: scrolls sideways`);
      for (const c of facts.cards) {
        assert.equal(c.sideways, false, `${size}: "${c.title}" is cut at the side of its card`);
        assert.ok(c.inside, `${size}: "${c.title}" reaches out of its card`);
      }
      // The longest word and the many words take more than two lines: the clamp ends them with "…".
      assert.deepEqual(facts.cards.filter((c) => c.clamped).map((c) => c.title).sort(), [titles[1], titles[2]].sort(), `${size}`);
      await s.saveScreenshot(`app-library-long-${size.join("x")}.png`);
    }
  } finally {
    await s.close();
  }
});
