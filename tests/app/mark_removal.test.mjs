// Marks taken away leave nothing painted behind, in a right-to-left chapter,
// a vertical one and a left-to-right one: a highlight deleted from the
// highlights panel or from the page's menu, and a search's marks when the
// field is emptied, when the panel is closed, and when another term's
// replace them. Each step checks the screenshot: no pixel of a removed
// mark's colour stays where it was painted, and the marks that stay are
// still painted. (WebKit once left removed marks painted in frames that do
// not run left to right.)
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startSession, corpusBook, decodePng, repoRoot, KEYS } from "./support/driver.mjs";
import { startPublicationServer } from "./support/publication_server.mjs";
import { writeEpub } from "./support/fixture_epub.mjs";
import { writeRightToLeftBook, writeVerticalBook } from "./support/direction_books.mjs";
import { PLACE, openedWithTotal } from "./support/paging.mjs";
import { markPixels } from "./support/mark_pixels.mjs";

const built = corpusBook("moby-dick.epub").skip;
const skip = built && built.includes("not built") ? built : false;
const shotDir = join(repoRoot, "build", "screenshots");
const fixtureDir = mkdtempSync(join(tmpdir(), "brindalvoke-mark-removal-"));
process.on("exit", () => rmSync(fixtureDir, { recursive: true, force: true }));

const PALETTE = ["#ffe08a", "#a8e6a1"];
const SEARCH = "#ffd54a";

// Each chapter is one paragraph after another; \`passages(n)\` are three
// passages from paragraph n on, \`terms\` two words of every paragraph.
const books = [
  {
    tag: "rtl", name: "a right-to-left chapter", file: writeRightToLeftBook(fixtureDir), forward: KEYS.ArrowLeft,
    passages: (n) => [`זהו משפט ${n}.`, `הטקסט ${n} נכתב מימין`, `זהו משפט ${n + 1}.`], terms: (n) => [`משפט ${n + 2}.`, `הטקסט ${n + 4}`],
  },
  {
    tag: "vertical", name: "a vertical chapter", file: writeVerticalBook(fixtureDir), forward: KEYS.ArrowLeft,
    passages: (n) => [`これは第${n}段の文です。`, `第${n}段の行が右から左へ`, `これは第${n + 1}段の文です。`], terms: (n) => [`第${n + 2}段の文`, `第${n + 4}段の行`],
  },
  {
    tag: "ltr", name: "a left-to-right chapter", forward: KEYS.ArrowRight,
    file: writeEpub(join(fixtureDir, "ltr.epub"), {
      title: "Marks", identifier: "urn:test:mark-removal",
      chapters: [Array.from({ length: 150 }, (_, i) => `<p>This is sentence ${i + 1}. Its text ${i + 1} runs from left to right.</p>`).join("")],
    }),
    passages: (n) => [`This is sentence ${n}.`, `text ${n} runs from left`, `This is sentence ${n + 1}.`], terms: (n) => [`sentence ${n + 2}.`, `is sentence ${n + 4}`],
  },
];

const VISIBLE_FRAME = `[...document.querySelectorAll('#nav-host iframe')].find((f) =>
  f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== 'hidden' && f.contentDocument?.body)`;

// The window boxes, a pixel inside each edge, of the visible frame's ranges
// in highlight `name` (those reading `text` only, when given), cut to the frame.
const BOXES = `const [name, text] = arguments, f = ${VISIBLE_FRAME};
  const hl = f?.contentWindow.CSS.highlights.get(name), fr = f?.getBoundingClientRect(), boxes = [];
  for (const r of hl ?? []) {
    if (text !== null && r.toString() !== text) continue;
    for (const b of r.getClientRects()) {
      const right = Math.min(fr.right, fr.left + f.contentWindow.innerWidth), bottom = Math.min(fr.bottom, fr.top + f.contentWindow.innerHeight);
      const box = [Math.max(fr.left, fr.left + b.left) + 1, Math.max(fr.top, fr.top + b.top) + 1,
                   Math.min(right, fr.left + b.right) - 1, Math.min(bottom, fr.top + b.bottom) - 1];
      if (box[2] - box[0] > 2 && box[3] - box[1] > 2) boxes.push(box);
    }
  }
  return boxes;`;

// The page's own boxes that may lie over the frame: painted in colours of their own.
const COVERS = `return ['toolbar', 'search-panel', 'highlight-panel', 'highlight-menu'].map((id) => document.getElementById(id))
  .filter((e) => e && !e.hidden && getComputedStyle(e).display !== 'none')
  .map((e) => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; });`;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function pointer(s, actions) {
  await s.cmd("POST", "/actions", { actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions }] });
  await s.cmd("DELETE", "/actions");
}

// Selects the passage's first occurrence in the visible frame, as a drag
// would, and right-clicks inside it: the page's menu comes up for it.
async function menuOn(s, passage) {
  const at = await s.execute(`const f = ${VISIBLE_FRAME}, doc = f.contentDocument, needle = arguments[0];
    const walker = doc.createTreeWalker(doc.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const i = n.data.indexOf(needle);
      if (i < 0) continue;
      const r = doc.createRange();
      r.setStart(n, i);
      r.setEnd(n, i + needle.length);
      const box = r.getBoundingClientRect();
      if (box.left < 0 || box.right > f.contentWindow.innerWidth) continue;
      const sel = f.contentWindow.getSelection();
      sel.removeAllRanges();
      sel.addRange(r);
      const b = r.getClientRects()[0], fr = f.getBoundingClientRect();
      return { x: Math.round(fr.left + b.left + b.width / 2), y: Math.round(fr.top + b.top + b.height / 2) };
    }
    return null;`, [passage]);
  assert.ok(at, `"${passage}" is on the screen`);
  await pointer(s, [
    { type: "pointerMove", duration: 0, x: at.x, y: at.y, origin: "viewport" },
    { type: "pointerDown", button: 2 },
    { type: "pointerUp", button: 2 },
  ]);
  await s.waitFor("return !document.getElementById('highlight-menu').hidden", 5000);
  return s.execute("return document.getElementById('highlight-menu-label').textContent");
}

async function highlight(s, passage, colour) {
  assert.equal(await menuOn(s, passage), "하이라이트");
  await s.execute(`document.querySelector('#highlight-menu-colors .swatch[aria-label="색 ${colour}"]').click();
    document.getElementById('highlight-menu-action').click();`);
}

async function search(s, term) {
  await s.execute(`document.getElementById('status').textContent = '';
    document.getElementById('search-input').value = arguments[0];
    document.getElementById('search-btn').click();`, [term]);
  await s.waitFor("return document.getElementById('status').textContent === '완료'", 30000);
}

// Waits until the visible frame's highlight \`name\` holds a range reading \`text\` (or, \`on\` false, none).
const paintedAs = (on) => (s, name, text) =>
  s.waitFor(`const f = ${VISIBLE_FRAME};
    return ${on ? "" : "!"}[...(f?.contentWindow.CSS.highlights.get(${JSON.stringify(name)}) ?? [])].some((r) => r.toString() === ${JSON.stringify(text)});`, 10000);
const painted = paintedAs(true);
const unpainted = paintedAs(false);

// Deletes the highlight of \`passage\` with its row's trash button; highlight mode ends after.
async function deleteInPanel(s, passage) {
  await s.execute("document.getElementById('highlight-btn').click()");
  await s.waitFor("return !document.getElementById('highlight-panel').hidden", 5000);
  await s.execute(`[...document.querySelectorAll('#highlight-list li')].find((li) => li.querySelector('.name-box').textContent === arguments[0])
    .querySelector('.del').click();`, [passage]);
  await s.execute("document.getElementById('highlight-btn').click()");
}

// A mark: the registry entry it is painted under, the text it covers, its colour.
const hl = (text, colour) => ({ name: `hl-${colour - 1}`, text, color: PALETTE[colour - 1] });
const hit = (term) => ({ name: "search", text: term, color: SEARCH });

// Each step takes some marks away (`gone`) and leaves others on (`kept`).
const steps = ([a, b, c], [x, y]) => [
  {
    what: "a search run",
    act: async (s) => { await search(s, x); await painted(s, "search", x); },
    gone: [], kept: [hit(x)],
  },
  {
    what: "another term searched for",
    act: async (s) => { await search(s, y); await painted(s, "search", y); },
    gone: [hit(x)], kept: [hit(y)],
  },
  {
    what: "the search field emptied",
    act: async (s) => { await search(s, ""); await unpainted(s, "search", y); },
    gone: [hit(y)], kept: [],
  },
  {
    what: "the first term searched for again",
    act: async (s) => { await search(s, x); await painted(s, "search", x); },
    gone: [], kept: [hit(x)],
  },
  {
    what: "the search panel closed",
    act: async (s) => {
      await s.execute("document.getElementById('search-close').click()");
      await unpainted(s, "search", x);
    },
    gone: [hit(x)], kept: [],
  },
  {
    what: "three highlights made",
    act: async (s) => {
      await highlight(s, a, 1);
      await highlight(s, b, 2);
      await highlight(s, c, 2);
      await painted(s, "hl-1", c);
    },
    gone: [], kept: [hl(a, 1), hl(b, 2), hl(c, 2)],
  },
  {
    what: "the only highlight of its colour deleted from the highlights panel",
    act: async (s) => {
      await deleteInPanel(s, a);
      await unpainted(s, "hl-0", a);
    },
    gone: [hl(a, 1)], kept: [hl(b, 2), hl(c, 2)],
  },
  {
    what: "one of two highlights of a colour deleted from the page's menu",
    act: async (s) => {
      assert.equal(await menuOn(s, c), "하이라이트 삭제");
      await s.execute("document.getElementById('highlight-menu-action').click()");
      await unpainted(s, "hl-1", c);
    },
    gone: [hl(c, 2)], kept: [hl(b, 2)],
  },
  {
    what: "the last highlight deleted from the highlights panel",
    act: async (s) => {
      await deleteInPanel(s, b);
      await unpainted(s, "hl-1", b);
    },
    gone: [hl(b, 2)], kept: [],
  },
];

// The number of the first paragraph wholly on the screen on view and clear of
// where the panels open (the window's left 20rem and a little more): a panel
// going away repaints what lay under it.
const FIRST_CLEAR = `const f = ${VISIBLE_FRAME}, fr = f.getBoundingClientRect(), w = f.contentWindow.innerWidth, h = f.contentWindow.innerHeight;
  const i = [...f.contentDocument.querySelectorAll('p')].findIndex((p) => {
    const r = p.getBoundingClientRect();
    return r.left >= 0 && r.right <= w && r.top >= 0 && r.bottom <= h && fr.left + r.left > 360;
  });
  return i < 0 ? null : i + 1;`;

async function shot(s, name) {
  const buf = await s.screenshot();
  writeFileSync(join(shotDir, name), buf);
  return decodePng(buf);
}

for (const book of books) {
  test(`in ${book.name}, marks taken away leave nothing painted`, { skip }, async () => {
    const server = await startPublicationServer(book.file, book.name);
    let s;
    try {
      s = await startSession({ args: ["--size=1280x800", `brindalvoke://open?url=${server.manifestUrl}`] });
      await openedWithTotal(s);
      mkdirSync(shotDir, { recursive: true });
      // A screen past the first: right-to-left and vertical ones lie at negative scroll offsets.
      await s.pressKey(book.forward);
      await s.waitFor(`const p = (() => {${PLACE}})(); return p && p.shown === 1 && p.screen === 1`, 10000);
      const first = await s.execute(FIRST_CLEAR);
      assert.ok(first > 1, `paragraph ${first} is on the second screen`);
      const boxesOf = async (marks) => Promise.all(marks.map(async (m) => ({ ...m, boxes: await s.execute(BOXES, [m.name, m.text]) })));
      for (const [n, step] of steps(book.passages(first), book.terms(first)).entries()) {
        const gone = await boxesOf(step.gone);
        const before = gone.length > 0 ? await shot(s, `app-mark-removal-${book.tag}-${n}-before.png`) : null;
        await step.act(s);
        const kept = await boxesOf(step.kept);
        // Time for the engine to paint whatever it repaints.
        await sleep(600);
        const after = await shot(s, `app-mark-removal-${book.tag}-${n}.png`);
        const except = await s.execute(COVERS);
        for (const m of kept) {
          assert.ok(markPixels(after, m.color, m.boxes, { except }) > 20, `${step.what}: "${m.text}" (${m.name}) is painted; boxes ${JSON.stringify(m.boxes)}`);
        }
        for (const m of gone) {
          assert.ok(markPixels(before, m.color, m.boxes, { except }) > 20, `${step.what}: "${m.text}" (${m.name}) was painted on screen; boxes ${JSON.stringify(m.boxes)}`);
          assert.equal(markPixels(after, m.color, m.boxes, { except }), 0, `${step.what}: pixels of "${m.text}" (${m.name}) still painted`);
        }
      }
    } finally {
      await s?.close();
      await server.close();
    }
  });
}
