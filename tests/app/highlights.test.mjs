// Highlights in the real program: a passage dragged over with the mouse in
// highlight mode is highlighted, survives a restart of the program (painted
// again and listed in the panel), and a right click on a word brings up the
// page's menu instead of the engine's own, which would take the pointer.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { startSession, makeHome, libraryFolder, decodePng, repoRoot, binaryPath, waitForHomeProcesses, corpusBook } from "./support/driver.mjs";
import { writeEpub } from "./support/fixture_epub.mjs";

const skip = existsSync(binaryPath) ? false : `the program is not built (${binaryPath})`;
const shotDir = join(repoRoot, "build", "screenshots");
const ID = "urn:test:highlights";
const PASSAGE = "Some years ago";

let home, s;

before(() => {
  if (skip) return;
  home = makeHome();
  writeEpub(join(libraryFolder(home), "highlights.epub"), {
    title: "Highlights",
    identifier: ID,
    chapters: [
      "<h1>Loomings</h1><p>Call me Ishmael. Some years ago, never mind how long precisely, having little or no money in my purse.</p>",
      "<p>The second chapter.</p>",
    ],
  });
});

after(async () => {
  await s?.close();
  await home?.cleanup();
});

// Resizes the window and waits for the resize to end with the book counted
// again: until then a relayout may still move the text (or close the ☰ menu,
// crossing its width).
async function resize(width, height) {
  const [counted, resized] = await s.execute(`return [performance.getEntriesByName('page count').length, innerWidth !== ${width} || innerHeight !== ${height}]`);
  await s.cmd("POST", "/window/rect", { width, height });
  await s.waitFor(`return innerWidth === ${width} && innerHeight === ${height} && (${!resized} || performance.getEntriesByName('page count').length > ${counted})
    && /\\d/.test(document.getElementById('page-total').textContent)`, 60000)
    .catch(() => assert.fail(`the resize to ${width} x ${height} never ended with the book counted again`));
}
// Each session but the last leaves the HOME, and with it the web view's storage, in place.
const start = () => startSession({ home: { ...home, cleanup: () => {} }, args: ["--size=1280X800"] });

async function click(css) {
  const id = await s.findElement(css);
  await s.cmd("POST", `/element/${id}/click`, {});
}

async function openFromLibrary() {
  await s.waitFor("return document.querySelector('.lib-open[aria-label=\"Highlights 열기\"]')", 20000);
  await click('.lib-open[aria-label="Highlights 열기"]');
  await s.waitFor("return document.getElementById('status').textContent === '완료'", 30000);
  await s.waitFor(`return [...document.querySelectorAll('#nav-host iframe')].some((f) =>
    f.getBoundingClientRect().width > 0 && f.contentDocument?.body?.textContent.includes('Ishmael'))`, 20000);
}

// The viewport box of a passage in the visible chapter.
const passage = (needle) =>
  s.execute(`const needle = arguments[0];
    for (const f of document.querySelectorAll('#nav-host iframe')) {
      if (f.getBoundingClientRect().width === 0 || getComputedStyle(f).visibility === 'hidden') continue;
      const doc = f.contentDocument;
      const walker = doc.createTreeWalker(doc.body, NodeFilter.SHOW_TEXT);
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        const at = n.data.indexOf(needle);
        if (at < 0) continue;
        const r = doc.createRange();
        r.setStart(n, at);
        r.setEnd(n, at + needle.length);
        const box = r.getBoundingClientRect();
        const frame = f.getBoundingClientRect();
        return { x0: Math.round(frame.left + box.left), x1: Math.round(frame.left + box.right), y: Math.round(frame.top + box.top + box.height / 2) };
      }
    }
    return null;`, [needle]);

async function pointer(actions) {
  await s.cmd("POST", "/actions", {
    actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions }],
  });
  await s.cmd("DELETE", "/actions");
}

// The frame's highlight ranges by name: {"hl-0": ["Some years ago"], ...}.
const PAINTED = `
  for (const f of document.querySelectorAll('#nav-host iframe')) {
    if (!f.contentDocument?.body?.textContent.includes('Ishmael')) continue;
    const out = {};
    for (const [name, hl] of f.contentWindow.CSS.highlights) if (name.startsWith('hl-')) out[name] = [...hl].map((r) => r.toString());
    return out;
  }
  return null;`;
const stored = () => s.execute(`return JSON.parse(localStorage.getItem(${JSON.stringify(`highlights:${ID}`)}) ?? 'null')`);
const menuShown = () => s.execute("return !document.getElementById('highlight-menu').hidden");

async function screenshot(name) {
  mkdirSync(shotDir, { recursive: true });
  const buf = await s.screenshot();
  writeFileSync(join(shotDir, name), buf);
  return decodePng(buf);
}

test("a highlight dragged with the mouse survives a restart and is listed in the panel", { skip }, async () => {
  s = await start();
  await openFromLibrary();
  await click("#highlight-btn");
  assert.equal(await s.execute("return document.getElementById('highlight-btn').getAttribute('aria-pressed')"), "true");
  await click("#highlight-close"); // the panel lies over the chapter's first lines
  const at = await passage(PASSAGE);
  assert.ok(at, "the passage is on screen");
  const moves = [1, 2, 3, 4].map((i) => ({ type: "pointerMove", duration: 30, x: at.x0 + 1 + Math.round(((at.x1 - at.x0 - 2) * i) / 4), y: at.y, origin: "viewport" }));
  await pointer([
    { type: "pointerMove", duration: 0, x: at.x0 + 1, y: at.y, origin: "viewport" },
    { type: "pointerDown", button: 0 },
    ...moves,
    { type: "pointerUp", button: 0 },
  ]);
  await s.waitFor("return !document.getElementById('highlight-menu').hidden", 5000);
  assert.equal(await s.execute("return document.getElementById('highlight-menu-label').textContent"), "하이라이트");
  await screenshot("app-highlight-menu.png");
  await click("#highlight-menu-action");
  await s.waitFor("return document.getElementById('status').textContent === '완료'", 5000);
  const list = await stored();
  assert.equal(list?.length, 1, JSON.stringify(list));
  assert.equal(list[0].text, PASSAGE);
  assert.equal(list[0].cfi, "/4/4,/1:17,/1:31");
  assert.deepEqual(await s.execute(PAINTED), { "hl-0": [PASSAGE] });

  // A restart: a new program on the same HOME.
  await s.close();
  s = null;
  await waitForHomeProcesses(home.home);
  s = await start();
  await openFromLibrary();
  await s.waitFor(`const p = (() => {${PAINTED}})(); return p && p['hl-0']?.[0] === ${JSON.stringify(PASSAGE)};`, 5000);
  // At the default size the highlight button lives in the overflow menu.
  await resize(800, 600);
  await s.waitFor("return getComputedStyle(document.getElementById('more-btn')).display !== 'none'", 5000);
  await click("#more-btn");
  await s.waitFor("return document.getElementById('toolbar').classList.contains('more-open')", 5000);
  await click("#highlight-btn");
  assert.deepEqual(await s.execute(`return { menu: document.getElementById('toolbar').classList.contains('more-open'),
    panel: !document.getElementById('highlight-panel').hidden, mode: document.getElementById('highlight-btn').getAttribute('aria-pressed') }`),
    { menu: false, panel: true, mode: "true" });
  assert.deepEqual(await s.execute("return [...document.querySelectorAll('#highlight-list li .name-box')].map((e) => e.textContent)"), [PASSAGE]);
  // At every size the panel lies whole in the window under the toolbar,
  // with its row, and the passage stays painted.
  for (const [width, height] of [[800, 600], [1024, 700], [1280, 800]]) {
    await resize(width, height);
    const shown = await s.execute(`const p = document.getElementById('highlight-panel').getBoundingClientRect();
      const bar = document.getElementById('toolbar').getBoundingClientRect();
      const row = document.querySelector('#highlight-list li .name-box')?.getBoundingClientRect();
      return { hidden: document.getElementById('highlight-panel').hidden, inside: p.left >= 0 && p.right <= innerWidth && p.top >= bar.bottom && p.bottom <= innerHeight,
        row: !!row && row.width > 0 && row.top >= p.top && row.bottom <= p.bottom };`);
    assert.deepEqual(shown, { hidden: false, inside: true, row: true }, `${width} x ${height}`);
    await s.waitFor(`const p = (() => {${PAINTED}})(); return p && p['hl-0']?.[0] === ${JSON.stringify(PASSAGE)};`)
      .catch(() => assert.fail(`${width} x ${height}: the passage is no longer painted`));
    await screenshot(`app-highlight-panel-${width}.png`);
  }
});

test("a right click on a word brings up the page's menu, not the engine's", { skip }, async () => {
  await click("#highlight-close");
  await s.waitFor("return document.getElementById('highlight-panel').hidden");
  const word = await passage("Ishmael");
  assert.ok(word, "the word is on screen");
  await pointer([
    { type: "pointerMove", duration: 0, x: word.x0 + 5, y: word.y, origin: "viewport" },
    { type: "pointerDown", button: 2 },
    { type: "pointerUp", button: 2 },
  ]);
  await s.waitFor("return !document.getElementById('highlight-menu').hidden", 5000);
  // An engine menu would hold the pointer: the page still answers a click on its own menu.
  await click('#highlight-menu-colors .swatch[aria-label="색 4"]');
  await click("#highlight-menu-action");
  assert.equal(await menuShown(), false);
  const list = await stored();
  assert.deepEqual(list.map((r) => [r.text, r.color]), [[PASSAGE, "#ffe08a"], ["Ishmael.", "#f7b1d8"]]);
  await s.waitFor(`const p = (() => {${PAINTED}})(); return p && p['hl-3']?.[0] === 'Ishmael.';`, 5000);
  await screenshot("app-highlight-two.png");
});

const statusText = () => s.execute("return document.getElementById('status').textContent");
const HINT = "하이라이트할 곳을 드래그해 주세요.";
// The selection of the chapter on view.
const selected = () => s.execute(`for (const f of document.querySelectorAll('#nav-host iframe'))
    if (f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== 'hidden') return f.contentWindow.getSelection().toString();
  return null;`);

async function rightClick(needle) {
  const word = await passage(needle);
  await pointer([
    { type: "pointerMove", duration: 0, x: word.x0 + 5, y: word.y, origin: "viewport" },
    { type: "pointerDown", button: 2 },
    { type: "pointerUp", button: 2 },
  ]);
  await s.waitFor("return !document.getElementById('highlight-menu').hidden", 5000);
}

test("highlight mode's hint leaves the status line with the mode, and Escape takes back the word a right click chose", { skip }, async () => {
  await click("#highlight-btn");
  assert.equal(await statusText(), HINT);
  await click("#highlight-btn");
  assert.equal(await s.execute("return document.getElementById('highlight-btn').getAttribute('aria-pressed')"), "false");
  assert.equal(await statusText(), "");
  // Bringing up the menu ends the mode too, and its hint with it.
  await click("#highlight-btn");
  await click("#highlight-close");
  await rightClick("money");
  assert.notEqual(await statusText(), HINT);
  // The word stays marked while the menu is open, also once the page has the focus.
  assert.equal(await selected(), "money");
  await click('#highlight-menu-colors .swatch[aria-label="색 2"]');
  assert.equal(await selected(), "money");
  await s.pressKey("\uE00C");
  await s.waitFor("return document.getElementById('highlight-menu').hidden", 5000);
  assert.equal(await selected(), "");
  // Nothing of the mode follows the reader onto the About screen.
  await click("#view-btn");
  await click("#about-btn");
  await s.waitFor("return !document.getElementById('about').hidden", 5000);
  assert.notEqual(await statusText(), HINT);
  await screenshot("app-highlight-about.png");
  await click("#about-close");
});

test("a long name keeps to one line and leaves the rest of its row to the visit", { skip }, async () => {
  // Off to the second chapter, so that a visit has somewhere to go.
  await click("#next-btn");
  await s.waitFor(`return [...document.querySelectorAll('#nav-host iframe')].some((f) => f.getBoundingClientRect().width > 0 &&
    getComputedStyle(f).visibility !== 'hidden' && f.contentDocument?.body?.textContent.includes('second chapter'))`, 10000);
  await click("#highlight-btn");
  await click("#highlight-list li .name-box");
  const input = await s.findElement("#highlight-list .rename");
  // Typed as the keyboard sends it: WebDriver's keys here have no shifted characters.
  const name = "a name far too long for its row, " + "the whale, the sea and the long night watch, ".repeat(3);
  await s.cmd("POST", `/element/${input}/value`, { text: name + "\uE007" });
  await s.waitFor("return !document.querySelector('#highlight-list .rename')", 5000);
  const row = await s.execute(`const li = [...document.querySelectorAll('#highlight-list li')].find((l) => l.querySelector('.name-box').textContent.startsWith('a name'));
    const label = li.querySelector('.name-box').getBoundingClientRect(), del = li.querySelector('.del').getBoundingClientRect();
    return { lines: li.querySelector('.name-box').getClientRects().length, height: label.height, right: label.right, del: del.left,
      y: label.top + label.height / 2, lineHeight: parseFloat(getComputedStyle(li).lineHeight) };`);
  assert.equal(row.lines, 1);
  assert.ok(row.height < 2 * row.lineHeight, `the label is ${row.height} px high`);
  assert.ok(row.del - row.right >= 40, `the label ends at ${row.right}, the trash button begins at ${row.del}`);
  await screenshot("app-highlight-long-name.png");
  await s.clickAt((row.right + row.del) / 2, row.y);
  await s.waitFor(`return [...document.querySelectorAll('#nav-host iframe')].some((f) => f.getBoundingClientRect().width > 0 &&
    getComputedStyle(f).visibility !== 'hidden' && f.contentDocument?.body?.textContent.includes('Ishmael'))`, 10000)
    .catch(async () => assert.fail(`the row did not visit; rename field open: ${await s.execute("return !!document.querySelector('#highlight-list .rename')")}`));
  assert.equal(await s.execute("return !!document.querySelector('#highlight-list .rename')"), false);
});

// A selection that ends a little above the status line, in vertical text: the
// menu flips above its anchor instead of reaching under the status line, which
// lies over it, and its action takes a real click. The issue's own drag at
// 1,024 x 700; at the other sizes a column found the same way, ending as far
// above the status line.
const { path: kusamakura, skip: noKusamakura } = corpusBook("kusamakura-preview.epub");
// A frame on view with its text.
const VISIBLE_TEXT_FRAME = `[...document.querySelectorAll('#nav-host iframe')].some((f) => f.getBoundingClientRect().width > 0 &&
  getComputedStyle(f).visibility !== 'hidden' && (f.contentDocument?.body?.textContent ?? '').trim() !== '')`;
// The window x of a text column with characters from y 95 down to endY, nearest the middle of the frame on view.
const COLUMN_AT = `const columnAt = (endY) => {
  const f = [...document.querySelectorAll('#nav-host iframe')].find((f) => f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== 'hidden');
  if (!f) return null;
  const box = f.getBoundingClientRect(), doc = f.contentDocument;
  // A character right under the point, not merely the text position nearest to it.
  const onText = (x, y) => {
    const fx = x - box.left, fy = y - box.top;
    const r = doc.caretRangeFromPoint(fx, fy);
    if (!r || r.startContainer.nodeType !== 3 || r.startOffset >= r.startContainer.length) return false;
    r.setEnd(r.startContainer, r.startOffset + 1);
    return [...r.getClientRects()].some((c) => c.left - 2 <= fx && fx <= c.right + 2 && c.top - 2 <= fy && fy <= c.bottom + 2);
  };
  for (let d = 0; d < box.width / 2; d += 3) for (const x of [box.left + box.width / 2 - d, box.left + box.width / 2 + d]) {
    if (onText(x, 95) && onText(x, endY - 12) && onText(x, (95 + endY) / 2)) return Math.round(x);
  }
  return null;
};`;

test("a highlight dragged to just above the status line gets a whole menu that takes the click, at every size", { skip: noKusamakura }, async () => {
  const home = makeHome();
  copyFileSync(kusamakura, join(libraryFolder(home), "kusamakura.epub"));
  const k = await startSession({ home, args: ["--size=1024X700"] });
  try {
    await k.waitFor("const b = document.querySelector('#library-grid .lib-open'); if (b) b.click(); return !!b;", 20000);
    await k.waitFor("return document.getElementById('status').textContent === '완료' && /^\\/ \\d+$/.test(document.getElementById('page-total').textContent)", 60000);
    const count = () => k.execute("const key = Object.keys(localStorage).find((n) => n.startsWith('highlights:')); return key ? JSON.parse(localStorage.getItem(key)).length : 0;");
    for (const [width, height] of [[1024, 700], [800, 600], [1280, 800]]) {
      const size = `${width}x${height}`;
      // A resize ends with the place restored and the book counted again; a
      // drag made before that may lose its selection to the relayout.
      const [counted, resized] = await k.execute(`return [performance.getEntriesByName('page count').length, innerWidth !== ${width}]`);
      await k.cmd("POST", "/window/rect", { width, height });
      await k.waitFor(`return innerWidth === ${width} && (${!resized} || performance.getEntriesByName('page count').length > ${counted})
        && /^\\/ \\d+$/.test(document.getElementById('page-total').textContent)`, 120000);
      await k.execute("const i = document.getElementById('page-input'); i.value = '3'; i.dispatchEvent(new Event('change'));");
      await k.waitFor(`return document.getElementById('page-input').value === '3' && ${VISIBLE_TEXT_FRAME}`);
      // The page at rest: the frame on view at the same place for five looks running.
      await k.waitFor(`const f = [...document.querySelectorAll('#nav-host iframe')].find((f) => f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== 'hidden');
        const e = f?.contentDocument?.scrollingElement, at = f && e ? [f.src, e.scrollLeft, e.scrollTop, f.getBoundingClientRect().left].join() : '';
        window.__still = window.__still?.at === at ? { at, n: window.__still.n + 1 } : { at, n: 0 };
        return at !== '' && window.__still.n >= 5;`);
      const statusTop = await k.execute("return document.getElementById('status').getBoundingClientRect().top");
      const endY = Math.round(statusTop - 28);
      // A column with text from near the top of the frame to the drag's end.
      const [x, startY] = size === "1024x700" ? [704, 85] : [await k.waitFor(`${COLUMN_AT} return columnAt(${endY});`), 95];
      // Highlight mode, with its panel closed again: it lies over the top of the page (the mode stays on).
      await k.execute("document.getElementById('highlight-btn').click(); document.getElementById('highlight-close').click();");
      await k.waitFor("return document.getElementById('highlight-btn').getAttribute('aria-pressed') === 'true' && document.getElementById('highlight-panel').hidden");
      const moves = [1, 2, 3, 4, 5, 6].map((i) => ({ type: "pointerMove", duration: 40, x, y: Math.round(startY + ((endY - startY) * i) / 6), origin: "viewport" }));
      await k.cmd("POST", "/actions", { actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: [
        { type: "pointerMove", duration: 0, x, y: startY, origin: "viewport" }, { type: "pointerDown", button: 0 }, ...moves, { type: "pointerUp", button: 0 }] }] });
      await k.cmd("DELETE", "/actions");
      await k.waitFor("return !document.getElementById('highlight-menu').hidden").catch(async () => assert.fail(`${size}: no menu after the drag at x ${x}${
        await k.saveScreenshot(`app-highlight-near-status-failed-${size}.png`) ?? ""}: ${
        JSON.stringify(await k.execute(`const f = [...document.querySelectorAll('#nav-host iframe')].find((f) => f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== 'hidden');
          return { selected: f?.contentWindow.getSelection().toString().slice(0, 40), mode: document.getElementById('highlight-btn').getAttribute('aria-pressed'),
            page: document.getElementById('page-input').value, status: document.getElementById('status').textContent };`))}`));
      // Measured once its pop-in has ended: the animation moves and scales it.
      await k.waitFor("return document.getElementById('highlight-menu').getAnimations().every((a) => a.playState === 'finished')");
      const menu = await k.execute(`const m = document.getElementById('highlight-menu').getBoundingClientRect();
        const a = document.getElementById('highlight-menu-action').getBoundingClientRect();
        return { top: m.top, bottom: m.bottom, left: m.left, right: m.right, x: a.left + a.width / 2, y: a.top + a.height / 2 };`);
      assert.ok(menu.top >= 0 && menu.left >= 0 && menu.right <= width, `${size}: the menu leaves the window: ${JSON.stringify(menu)}`);
      assert.ok(menu.bottom <= statusTop, `${size}: the menu reaches under the status line (from ${statusTop}): ${JSON.stringify(menu)}`);
      await k.saveScreenshot(`app-highlight-menu-near-status-${size}.png`);
      const before = await count();
      await k.clickAt(menu.x, menu.y);
      await k.waitFor(`return document.getElementById('highlight-menu').hidden && document.getElementById('status').textContent === '완료'`, 10000)
        .catch(() => assert.fail(`${size}: the click on the menu's action made no highlight`));
      assert.equal(await count(), before + 1, size);
      await k.saveScreenshot(`app-highlight-near-status-${size}.png`);
    }
  } finally {
    await k.close();
  }
});
