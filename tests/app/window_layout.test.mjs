// The reader in the real window at the sizes people use: the default 800 x 600
// with its collapsed toolbar and overflow menu, 1,024 x 700 and 1,280 x 800.
// The width rules (one column below 1,024 px, the narrow-window notice under
// 320 px), the stacking of the drop-downs over the resume prompt, whole
// four-digit page numbers, the title and the bookmark button at full width,
// a name on every button that shows its icon alone, names (authors, sizes,
// a voice's licence) that do not break, and resizing that keeps the reader's
// place.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { startSession, decodePng, repoRoot, KEYS, corpusBook } from "./support/driver.mjs";
import { startPublicationServer } from "./support/publication_server.mjs";

const { path: moby, skip } = corpusBook("moby-dick.epub");

const shotDir = join(repoRoot, "build", "screenshots");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let server, s;

before(async () => {
  if (skip) return;
  server = await startPublicationServer(moby);
  // No --size: the window opens at its default 800 x 600.
  s = await startSession({ args: [`brindalvoke://open?url=${server.manifestUrl}`] });
  await s.waitFor("return document.getElementById('status').textContent === '완료'", 60000).catch(() =>
    assert.fail(`the book did not open: ${readFileSync(s.home.logFile, "utf8").split("\n").slice(-15).join("\n")}`));
});

after(async () => {
  await s?.close();
  await server?.close();
});

// The toolbar's buttons on view that show no text of their own (an icon, or a
// label hidden at this width) and lack a title or an aria-label.
const UNNAMED_ICONS = `return [...document.querySelectorAll('#toolbar button')].filter((b) => {
  if (b.getClientRects().length === 0 || getComputedStyle(b).visibility === 'hidden') return false;
  const label = b.querySelector('.button-label');
  const text = label ? (label.getBoundingClientRect().width > 1 ? label.textContent : '')
    : [...b.childNodes].filter((n) => n.nodeType === 3).map((n) => n.data).join('');
  return text.trim() === '' && !(b.title.trim() && (b.getAttribute('aria-label') ?? '').trim());
}).map((b) => b.id || b.className);`;

// Names joined by " · " in the holders matching the selector: any name broken
// over two lines, and any separator drawn at the start of a line.
const BROKEN_NAMES = `return [...document.querySelectorAll(arguments[0])].flatMap((holder) => {
  const box = holder.getBoundingClientRect();
  const names = [...holder.querySelectorAll('.joined-name')];
  if (names.length === 0) return [holder.textContent + ': not joined names'];
  return names.flatMap((name) => {
    const out = [];
    const text = [...name.childNodes].filter((n) => n.nodeType === 3).map((n) => n.data).join('');
    const range = document.createRange();
    range.selectNodeContents(name.lastChild);
    if (range.getClientRects().length > 1) out.push(text + ': broken');
    const sep = name.querySelector('.joined-names-sep');
    if (sep) {
      const r = sep.getBoundingClientRect();
      // A separator is either clipped away left of its holder or stands after a name on its line.
      if (r.right > box.left + 1 && r.left < box.left + 1) out.push(text + ': separator begins a line');
    }
    return out;
  });
});`;

async function screenshot(name) {
  mkdirSync(shotDir, { recursive: true });
  await sleep(300);  // past the drop-downs' pop-in
  const buf = await s.screenshot();
  writeFileSync(join(shotDir, name), buf);
  return decodePng(buf);
}

async function click(css) {
  const id = await s.findElement(css);
  await s.cmd("POST", `/element/${id}/click`, {});
}

async function resize(width, height) {
  await s.cmd("POST", "/window/rect", { width, height });
  await s.waitFor(`return innerWidth === ${width} && innerHeight === ${height}`);
}

const shown = (id) => s.execute(`const e = document.getElementById('${id}');
  return !!e && !e.hidden && getComputedStyle(e).display !== 'none' && e.getBoundingClientRect().width > 0;`);

// The visible book frame: its columns, document and place.
const FRAME = `
  for (const f of document.querySelectorAll('#reader-container iframe')) {
    const r = f.getBoundingClientRect();
    if (r.width > 0 && getComputedStyle(f).visibility !== 'hidden' && f.contentDocument?.body) {
      const el = f.contentDocument.scrollingElement;
      return { columns: Number(getComputedStyle(f.contentDocument.documentElement).columnCount) || 1,
               url: f.contentDocument.URL, left: Math.round(el.scrollLeft), scrollWidth: el.scrollWidth,
               width: Math.round(r.width), text: f.contentDocument.body.innerText.trim().length };
    }
  }
  return null;`;
const frame = () => s.execute(FRAME);
const frameColumns = (n) => s.waitFor(`const f = (() => {${FRAME}})(); return f && f.columns === ${n} ? f : null;`);

test("at the default 800 x 600 the book shows one column and the overflow menu reaches every action", { skip }, async () => {
  assert.deepEqual(await s.execute("return [innerWidth, innerHeight]"), [800, 600]);
  await frameColumns(1);
  assert.equal(await shown("overflow-actions"), false);
  assert.equal(await shown("more-btn"), true);

  await click("#more-btn");
  await s.waitFor("return document.getElementById('toolbar').classList.contains('more-open')");
  assert.equal(await s.execute("return document.getElementById('more-btn').getAttribute('aria-expanded')"), "true");
  assert.equal(await shown("view-panel"), true, "the view settings appear inside the drop-down");
  assert.equal(await s.execute("return document.querySelector('.vs-opt[data-view].active').dataset.view"), "1col");
  await screenshot("app-800-overflow-menu.png");

  // Each item does what its toolbar button does, and closes the menu.
  await click("#toc-btn");
  await s.waitFor("return !document.getElementById('toc-panel').hidden");
  assert.equal(await s.execute("return document.getElementById('toolbar').classList.contains('more-open')"), false);
  assert.equal(await s.execute("return document.getElementById('more-btn').getAttribute('aria-expanded')"), "false");
  await click("#more-btn");
  assert.equal(await shown("toc-panel"), false, "opening the menu closes the other panels");
  await click("#library-btn");
  await s.waitFor("return !document.getElementById('library').hidden");
  assert.equal(await s.execute("return document.getElementById('toolbar').classList.contains('more-open')"), false);
  await click("#library-close");
  await click("#more-btn");
  await click("#about-btn");
  await s.waitFor("return !document.getElementById('about').hidden");
  await click("#about-close");
  // The button closes what it opened.
  await click("#more-btn");
  await click("#more-btn");
  assert.equal(await s.execute("return document.getElementById('toolbar').classList.contains('more-open')"), false);
  assert.equal(await shown("view-panel"), false);
});

// The centre of the overlap of two elements' boxes, and whether the first one
// is what shows there; null when they do not overlap.
const OVERLAP = `
  const a = document.getElementById(arguments[0]).getBoundingClientRect();
  const b = document.getElementById(arguments[1]).getBoundingClientRect();
  const l = Math.max(a.left, b.left), r = Math.min(a.right, b.right);
  const t = Math.max(a.top, b.top), btm = Math.min(a.bottom, b.bottom);
  if (r - l < 4 || btm - t < 4) return null;
  const hit = document.elementFromPoint((l + r) / 2, (t + btm) / 2);
  return { inFirst: document.getElementById(arguments[0]).contains(hit), hit: hit && (hit.id || hit.className) };`;

test("the overflow drop-down, with the view settings inside it, rises above the resume prompt", { skip }, async () => {
  await s.execute("document.getElementById('resume-ask').hidden = false");
  try {
    await click("#more-btn");
    for (const inside of ["overflow-actions", "view-panel"]) {
      const over = await s.execute(OVERLAP, [inside, "resume-ask"]);
      assert.ok(over, `#${inside} and the prompt do not overlap at 800 x 600`);
      assert.equal(over.inFirst, true, `the prompt covers #${inside} (${over.hit})`);
    }
    await screenshot("app-800-menu-over-resume.png");
    await click("#more-btn");
  } finally {
    await s.execute("document.getElementById('resume-ask').hidden = true");
  }
});

test("a four-digit page number stays whole in the page field", { skip }, async () => {
  for (const [w, h] of [[800, 600], [1280, 800]]) {
    await resize(w, h);
    // The book is counted again at the new size, and the total's width
    // changes as the count goes ("/ ≈2458" to "/ ≈778"), which moves the
    // field: the shot counts only when the field stood where it was measured
    // both before and after it.
    const FIELD = `const i = document.getElementById('page-input');
      i.focus();
      i.value = '1223';
      const cs = getComputedStyle(i), r = i.getBoundingClientRect();
      const ctx = document.createElement('canvas').getContext('2d');
      ctx.font = cs.fontWeight + ' ' + cs.fontSize + ' ' + cs.fontFamily;
      return { left: r.left + parseFloat(cs.borderLeftWidth) + parseFloat(cs.paddingLeft),
               right: r.right - parseFloat(cs.borderRightWidth) - parseFloat(cs.paddingRight),
               top: r.top + 4, bottom: r.bottom - 4, text: ctx.measureText('1223').width };`;
    let box = null, png = null;
    for (const end = Date.now() + 60000; !png; ) {
      await s.waitFor("return /^\\/ \\d+$/.test(document.getElementById('page-total').textContent)", 60000);
      // A focused field keeps what is typed; the page display leaves it alone.
      box = await s.execute(FIELD);
      const shot = await screenshot(`app-${w}-page-field.png`);
      const again = await s.execute(FIELD);
      if (again.left === box.left && again.right === box.right) png = shot;
      else if (Date.now() > end) assert.fail(`at ${w}: the field kept moving, last from ${box.left} to ${again.left}`);
      else await sleep(250);
    }
    // The horizontal extent of the digits' ink inside the field.
    let first = Infinity, last = -Infinity;
    for (let y = Math.ceil(box.top); y < box.bottom; y++) {
      for (let x = Math.floor(box.left) - 2; x < box.right + 2; x++) {
        const p = (y * png.width + x) * png.channels;
        // The digits are near-black; the focus ring is blue.
        if (Math.max(png.pixels[p], png.pixels[p + 1], png.pixels[p + 2]) < 120) {
          first = Math.min(first, x);
          last = Math.max(last, x);
        }
      }
    }
    const ink = last - first + 1;
    assert.ok(ink >= box.text * 0.85, `at ${w}: the digits' ink is ${ink} px wide, the text ${box.text.toFixed(1)} px`);
    assert.ok(first >= box.left - 1 && last <= box.right + 1, `at ${w}: ink ${first}..${last} leaves the field ${box.left}..${box.right}`);
  }
  await s.execute("const i = document.getElementById('page-input'); i.blur(); i.value = ''");
  await resize(800, 600);
});

test("one column below 1,024 px, two from there, and the notice under 320 px", { skip }, async () => {
  await resize(400, 600);
  const narrow = await frameColumns(1);
  assert.ok(narrow.width <= 400, JSON.stringify(narrow));
  await screenshot("app-400-one-column.png");
  await resize(1023, 700);
  await frameColumns(1);
  assert.equal(await s.execute("return document.querySelector('.vs-opt[data-view].active').dataset.view"), "1col");
  await resize(1024, 700);
  await frameColumns(2);
  await s.waitFor("return document.querySelector('.vs-opt[data-view].active').dataset.view === '2col'");
  await resize(319, 600);
  await s.waitFor("return !document.getElementById('too-narrow').hidden");
  await screenshot("app-319-too-narrow.png");
  await resize(320, 600);
  await s.waitFor("return document.getElementById('too-narrow').hidden");
  await resize(800, 600);
  await frameColumns(1);
});

test("from 1,024 px the title keeps its place, the bookmark button stays in the window, and icons alone are named", { skip }, async () => {
  // As with the page key "debug": the open-file button takes its place too.
  await s.execute("document.getElementById('open-btn').hidden = false");
  try {
    assert.deepEqual(await s.execute(UNNAMED_ICONS), [], "at 800 px");
    for (const [w, h] of [[1024, 700], [1100, 700], [1279, 800], [1280, 800]]) {
      await resize(w, h);
      assert.deepEqual(await s.execute(UNNAMED_ICONS), [], `at ${w} px`);
      const bar = await s.execute(`const t = document.getElementById('book-title').getBoundingClientRect();
        const b = document.getElementById('bookmark-btn').getBoundingClientRect();
        return { title: t.width, titleText: document.getElementById('book-title').textContent,
                 bookmarkRight: b.right, width: innerWidth,
                 row: document.getElementById('toolbar').scrollWidth <= document.getElementById('toolbar').clientWidth };`);
      assert.ok(bar.title >= 120, `at ${w}: the title is ${bar.title} px wide`);
      assert.ok(bar.bookmarkRight <= bar.width, `at ${w}: the bookmark button ends at ${bar.bookmarkRight}`);
      assert.equal(bar.row, true, `at ${w}: the toolbar overflows`);
      if (w === 1024 || w === 1280) await screenshot(`app-${w}-toolbar.png`);
    }
  } finally {
    await s.execute("document.getElementById('open-btn').hidden = true");
  }
  await resize(800, 600);
});

test("library card authors and sizes stay whole, and no line of them begins with a separator", { skip }, async () => {
  await click("#more-btn");
  await click("#library-btn");
  await s.waitFor("return document.querySelector('#library-grid .lib-card .lib-size')");
  const lines = await s.execute(`return [...document.querySelectorAll('#library-grid .lib-sub')].map((sub) => {
    const size = sub.querySelector('.lib-size');
    return { text: sub.textContent, sizeLines: size.getClientRects().length };
  });`);
  for (const l of lines) assert.equal(l.sizeLines, 1, `"${l.text}" breaks its size`);
  assert.match(lines[0].text, /Melville · \d+(\.\d)? MB$/);
  assert.deepEqual(await s.execute(BROKEN_NAMES, ["#library-grid .lib-sub"]), []);
  await s.executeAsync(`const done = arguments[arguments.length - 1];
    const img = document.querySelector('#library-grid img.lib-cover');
    (img ? img.decode() : Promise.resolve()).then(() => setTimeout(done, 800), () => done());`);
  await screenshot("app-800-library.png");
  await click("#library-close");
});

test("at 1,024 px the built-in voice's languages, size and licence stay whole", { skip }, async () => {
  await resize(1024, 700);
  await click("#tts-btn");
  await s.waitFor("return !document.getElementById('tts-panel').hidden && document.querySelector('#tts-voice-list .voice-sub')");
  assert.deepEqual(await s.execute(BROKEN_NAMES, ["#tts-voice-list .voice-sub"]), []);
  await screenshot("app-1024-voice-list.png");
  await click("#tts-close");
  await resize(800, 600);
});

test("resizing keeps the reader's place and follows the column rule", { skip }, async () => {
  await resize(1280, 800);
  await frameColumns(2);
  // Into a chapter of text, a few screens in.
  let st = await frame();
  const forward = async () => {
    await s.pressKey(KEYS.ArrowRight);
    await s.waitFor(`const f = (() => {${FRAME}})(); return f && (f.url + f.left) !== ${JSON.stringify(st.url + st.left)};`)
      .catch(async () => assert.fail(`ArrowRight did not turn from ${JSON.stringify(st)}; focus on ${await s.execute(
        "return document.activeElement.tagName + '#' + document.activeElement.id")}`));
    st = await frame();
  };
  for (let i = 0; i < 30 && !(st.text > 2000 && st.scrollWidth > 6 * st.width); i++) await forward();
  for (let i = 0; i < 3; i++) await forward();
  const place = (f) => f.left / f.scrollWidth;
  const before = st;
  for (const [w, h, cols] of [[1000, 700, 1], [1280, 800, 2]]) {
    await resize(w, h);
    await frameColumns(cols);
    // The resize settles (400 ms), then the relayout goes back to the place.
    const back = `const f = (() => {${FRAME}})(); return f && f.url === ${JSON.stringify(before.url)} &&
      Math.abs(f.left / f.scrollWidth - ${place(before)}) <= 1.5 * (f.width / f.scrollWidth) ? f : null;`;
    await s.waitFor(back).catch(async () => {
      const now = await frame();
      assert.equal(now.url, before.url, `at ${w}: another chapter`);
      assert.fail(`at ${w}: the place moved from ${place(before).toFixed(3)} to ${place(now).toFixed(3)}`);
    });
  }
  await screenshot("app-1280-after-resize.png");
  await resize(800, 600);
});
