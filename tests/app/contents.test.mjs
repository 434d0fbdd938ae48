// Contents entries that point into the document on screen, in the real
// program: every DAISY text book is one document, and an EPUB may point its
// contents at sections of one chapter. A click on each entry, in the paged
// and in the continuous view, shows the screen that holds the entry's
// element, and the page field names that screen. An entry picked the moment
// a book has opened, while its layout is still being set, is made once it
// is set.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startSession, corpusBook, binaryPath } from "./support/driver.mjs";
import { startPublicationServer } from "./support/publication_server.mjs";
import { writeEpub } from "./support/fixture_epub.mjs";
import { openedWithTotal, place, PLACE } from "./support/paging.mjs";
import { clickTool, enterContinuous } from "./support/view_mode.mjs";

const built = existsSync(binaryPath) ? false : `the program is not built (${binaryPath})`;
const fixtures = mkdtempSync(join(tmpdir(), "brindalvoke-contents-"));
after(() => rmSync(fixtures, { recursive: true, force: true }));

// One chapter of five sections, each longer than a screen, and contents that point at each.
const section = (n) => `<h2 id="s${n}">Section ${n}</h2>` + Array.from({ length: 14 }, (_, i) =>
  `<p>${n}.${i + 1} The river ran low that summer, and the boats lay on the mud with their keels ` +
  "showing, while the children walked out to them across the cracked bed and played at sailing.</p>").join("");
const oneChapter = () =>
  writeEpub(join(fixtures, "sections.epub"), {
    title: "Sections",
    identifier: "urn:test:sections",
    chapters: [[1, 2, 3, 4, 5].map(section).join("")],
    toc: [1, 2, 3, 4, 5].map((n) => ({ title: `Section ${n}`, href: `c1.xhtml#s${n}` })),
  });

const daisy202 = corpusBook("daisy202-dontworrybehappy.zip");
const daisy3 = corpusBook("daisy3-speechgen.zip");
const BOOKS = [
  // name, file (made when needed), skip, window size, the ids of the entries in the panel's order
  ["the DAISY 2.02 sample", () => daisy202.path, daisy202.skip, "1024x700", ["h1classtitle", "dtb7", "dtb16", "dtb30", "dtb38", "dtb47", "dtb55"]],
  ["the DAISY 3 sample", () => daisy3.path, daisy3.skip, "800x600", ["dtb7", "dtb16", "dtb30", "dtb38", "dtb47", "dtb55"]],
  ["a chapter with five sections", oneChapter, built, "1280x800", ["s1", "s2", "s3", "s4", "s5"]],
];

// Paged: whether the element is on the screen of the visible frame, and the
// page that screen is (the book is one document: its screens times the
// pages a screen holds).
const PAGED_AT = (id) => `
  const f = [...document.querySelectorAll('#nav-host iframe')].find((f) =>
    f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== 'hidden' && f.contentDocument?.body);
  const el = f?.contentDocument.getElementById(${JSON.stringify(id)});
  const r = el?.getClientRects()[0];
  if (!r) return null;
  const x = (r.left + r.right) / 2;
  return { onScreen: x >= 0 && x < f.contentWindow.innerWidth };`;

// Continuous: whether the element's top is on view, and the page the scroll top is on.
const CONTINUOUS_AT = (id) => `
  const root = document.querySelector('.cont-scroll');
  for (const f of root?.querySelectorAll('.cont-item iframe') ?? []) {
    const el = f.contentDocument?.getElementById(${JSON.stringify(id)});
    if (!el || getComputedStyle(f).visibility === 'hidden') continue;
    const top = f.getBoundingClientRect().top + el.getBoundingClientRect().top - root.getBoundingClientRect().top;
    const total = Number(document.getElementById('page-total').textContent.slice(2));
    const atEnd = root.scrollTop >= root.scrollHeight - root.clientHeight - 1 && root.scrollTop > 0;
    const page = atEnd ? total : Math.min(total, Math.floor(root.scrollTop / root.clientHeight) + 1);
    return { onScreen: top >= -1 && top < root.clientHeight, page, field: document.getElementById('page-input').value };
  }
  return null;`;

async function clickEntry(s, k) {
  if (await s.execute("return document.getElementById('toc-panel').hidden")) await clickTool(s, "#toc-btn");
  await s.waitFor("return !document.getElementById('toc-panel').hidden && document.querySelectorAll('#toc-list li').length > 0", 10000);
  await s.execute("document.querySelectorAll('#toc-list li').forEach((li, i) => { li.dataset.k = String(i); })");
  await s.clickElement(`#toc-list li[data-k="${k}"]`);
  await s.waitFor("return document.getElementById('toc-panel').hidden", 5000);
}

for (const [name, file, skip, size, ids] of BOOKS) {
  for (const view of ["paged", "continuous"]) {
    test(`every contents entry of ${name} goes to its screen in the ${view} view at ${size}`, { skip }, async () => {
      const server = await startPublicationServer(file(), name);
      const s = await startSession({ args: [`--size=${size}`, `brindalvoke://open?url=${server.manifestUrl}`] });
      try {
        await openedWithTotal(s);
        if (view === "continuous") await enterContinuous(s);
        const fields = new Set();
        // Forward through the entries, then back to the first: each click moves from wherever the one before led.
        for (const k of [...ids.keys(), 0]) {
          await clickEntry(s, k);
          const id = ids[k];
          if (view === "paged") {
            const at = await s
              .waitFor(`const p = (() => {${PAGED_AT(id)}})(); const q = (() => {${PLACE}})();
                if (!p?.onScreen || !q) return null;
                const perScreen = Number(q.total.slice(2)) / q.count;
                return q.field === String(q.screen * perScreen + 1) ? q : null;`, 10000)
              .catch(async () => assert.fail(`${name}: entry ${k + 1} (#${id}) is not on the screen shown: ${JSON.stringify(await place(s))}`));
            fields.add(at.field);
          } else {
            const at = await s
              .waitFor(`const p = (() => {${CONTINUOUS_AT(id)}})(); return p?.onScreen && p.field === String(p.page) ? p : null;`, 10000)
              .catch(async () => assert.fail(`${name}: entry ${k + 1} (#${id}) is not on view: ${JSON.stringify(await s.execute(CONTINUOUS_AT(id)))}`));
            fields.add(at.field);
          }
        }
        // The entries lie on more than one page, so the field moved with them.
        assert.ok(fields.size >= 2, `${name}: every entry showed page ${[...fields]}`);
        await s.saveScreenshot(`app-contents-${view}-${ids[0]}-${size}.png`);
      } finally {
        await s.close();
        await server.close();
      }
    });
  }
}

// A contents entry picked while the continuous view still measures its
// items ("로딩중"): the view goes there once it is ready, instead of to the
// place it was entered at.
const mobyDick = corpusBook("moby-dick.epub");

test("a contents entry picked while the continuous view is loading is made once the view is ready", { skip: mobyDick.skip, timeout: 240000 }, async () => {
  const server = await startPublicationServer(mobyDick.path, "Moby-Dick");
  const s = await startSession({ args: ["--size=1024x700", `brindalvoke://open?url=${server.manifestUrl}`] });
  try {
    await openedWithTotal(s);
    await clickTool(s, "#toc-btn");
    await s.waitFor("return !document.getElementById('toc-panel').hidden && document.querySelectorAll('#toc-list li').length > 0", 10000);
    // The continuous view chosen, and the entry picked the moment the status line says it loads.
    const picked = await s.executeAsync(`const done = arguments[arguments.length - 1];
      const status = document.getElementById('status');
      const li = [...document.querySelectorAll('#toc-list li')].find((l) => l.textContent.startsWith('Chapter 5.'));
      if (!li) return done({ error: 'no entry for chapter 5' });
      const observer = new MutationObserver(() => {
        if (status.textContent !== '로딩중') return;
        observer.disconnect();
        li.click();
        done({ loading: status.textContent === '로딩중' && !document.querySelector('.cont-scroll')?.dataset.standIns });
      });
      observer.observe(status, { childList: true, characterData: true, subtree: true });
      document.querySelector('.vs-opt[data-view="scroll"]').click();`);
    assert.deepEqual(picked, { loading: true });
    // The view is ready and shows the chapter's start at its top, the page field with it.
    const at = await s
      .waitFor(`const root = document.querySelector('.cont-scroll');
        if (!root || document.getElementById('status').textContent !== '완료') return null;
        const top = root.getBoundingClientRect().top + 1;
        for (const f of root.querySelectorAll('.cont-item iframe')) {
          const r = f.getBoundingClientRect();
          if (getComputedStyle(f).visibility === 'hidden' || r.top > top || r.bottom <= top) continue;
          const href = f.contentDocument?.querySelector('base')?.href ?? '';
          return href.endsWith('chapter_005.xhtml') && Math.abs(r.top - root.getBoundingClientRect().top) <= 2 && /\\d/.test(document.getElementById('page-input').value) ? href : null;
        }
        return null;`, 60000)
      .catch(async () => assert.fail(`the view does not show chapter 5 at its top: ${await s.execute(`const root = document.querySelector('.cont-scroll');
        return JSON.stringify({ status: document.getElementById('status').textContent, top: root?.scrollTop,
          frames: [...(root?.querySelectorAll('.cont-item iframe') ?? [])].map((f) => [f.contentDocument?.querySelector('base')?.href, Math.round(f.getBoundingClientRect().top)]) });`)}`));
    assert.ok(at);
    await s.saveScreenshot("app-contents-picked-while-loading-1024x700.png");
  } finally {
    await s.close();
    await server.close();
  }
});

// A contents entry clicked while the book is being laid out again (the
// reader's change of type, the continuous view left for pages) is not lost:
// the book goes back to its place, then on to the entry.
const RELAYOUTS = [
  // what lays the book out again, the entry clicked in the same moment
  ["a larger type", "document.getElementById('font-inc-btn').click()", "Chapter 3."],
  ["two pages a screen after the continuous view", "document.querySelector('.vs-opt[data-view=\"2col\"]').click()", "Chapter 5.", true],
];

test("a contents entry clicked while the book is laid out again goes there", { skip: mobyDick.skip }, async () => {
  const server = await startPublicationServer(mobyDick.path);
  const s = await startSession({ args: ["--size=1024x700", `brindalvoke://open?url=${server.manifestUrl}`] });
  try {
    await s.waitFor("return document.getElementById('status').textContent === '완료'", 60000);
    for (const [what, relayout, title, fromContinuous] of RELAYOUTS) {
      if (fromContinuous) await enterContinuous(s);
      await clickTool(s, "#toc-btn");
      await s.waitFor("return !document.getElementById('toc-panel').hidden && document.querySelector('#toc-list li')", 10000);
      await s.execute(`${relayout};
        [...document.querySelectorAll('#toc-list li')].find((l) => l.textContent.trim().startsWith(${JSON.stringify(title)})).click();`);
      const shown = `return [...document.querySelectorAll('#nav-host iframe')].filter((f) => f.getBoundingClientRect().width > 0 &&
        getComputedStyle(f).visibility !== 'hidden').map((f) => f.contentDocument?.body?.textContent.trim().slice(0, 20) ?? '')`;
      await s.waitFor(`const f = (() => {${shown}})(); return f.length === 1 && f[0].startsWith(${JSON.stringify(title)})`, 30000)
        .catch(async () => assert.fail(`${what}: "${title}" is not shown: ${JSON.stringify(await s.execute(shown))}`));
    }
  } finally {
    await s.close();
    await server.close();
  }
});

// In the page: picks the n-th contents entry, the page taking the keyboard as a reader's click gives it.
const PICK = (n) => `if (document.getElementById('toc-panel').hidden) document.getElementById('toc-btn').click();
  window.focus(); document.querySelectorAll('#toc-list li')[${n}].click();`;

test("a contents entry picked while the book is laid out again is made", { skip: mobyDick.skip }, async () => {
  const server = await startPublicationServer(mobyDick.path, "Moby-Dick");
  const s = await startSession({ args: ["--size=800x600", `brindalvoke://open?url=${server.manifestUrl}`] });
  try {
    // The moment the book has opened, while it sets its column count.
    await s.executeAsync(`const done = arguments[arguments.length - 1];
      const pick = () => {
        if (document.getElementById('status').textContent !== '완료') return setTimeout(pick, 1);
        ${PICK(5)}
        done();
      };
      pick();`);
    await s.waitFor(`const p = (() => {${PLACE}})(); return p && p.href.endsWith('/chapter_002.xhtml') && p.screen === 0 ? p : null;`, 30000)
      .catch(async () => assert.fail(`the entry picked as the book opened was not made: ${JSON.stringify(await place(s))}`));
    await openedWithTotal(s);
    // Right after a larger type was asked for: the relayout is under way.
    await s.execute(`document.getElementById('font-inc-btn').click(); ${PICK(8)}`);
    await s.waitFor(`const p = (() => {${PLACE}})(); return p && p.href.endsWith('/chapter_005.xhtml') && p.screen === 0 ? p : null;`, 30000)
      .catch(async () => assert.fail(`the entry picked during the relayout was not made: ${JSON.stringify(await place(s))}`));
  } finally {
    await s.close();
    await server.close();
  }
});
