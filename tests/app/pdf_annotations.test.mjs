// PDF annotations across reopenings in the real program. A typed note, an
// ink stroke, a highlight and an image come back exactly where they were,
// five times over, and the sidecar stays byte for byte what it was: nothing
// is written until the reader changes something, and undo has nothing to
// undo after opening. A sidecar that cannot be read (not JSON, not UTF-8) is
// moved aside untouched, the status line says so once, and new work is
// saved in a fresh sidecar.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { binaryPath, KEYS, makeHome, startSession, until } from "./support/driver.mjs";
import { makePdf } from "../browser/support/pdf_fixtures.mjs";
import { pngImage } from "../support/media_files.mjs";

const skip = !existsSync(binaryPath) ? `the program is not built (${binaryPath})` : false;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let s, books, home;
// A session on the books' HOME; closing it leaves the HOME, and the web view's storage, for the next.
const start = () => startSession({ home: { ...home, cleanup: () => {} }, args: ["--size=1280X800"] });

const lines = (i) => [`Page ${i}`, "alpha beta gamma delta words", "plain text line here"];
const NOT_UTF8 = Buffer.from([0x5b, 0x22, 0xff, 0xfe, 0x22, 0x5d]); // ["\xff\xfe"]

before(async () => {
  if (skip) return;
  home = makeHome();
  books = join(home.env.XDG_DATA_HOME, "app.brindalvoke", "books");
  mkdirSync(books, { recursive: true });
  for (const name of ["notes", "other", "bad-json", "bad-utf8", "zoomed"]) writeFileSync(join(books, `${name}.epub`), makePdf({ pages: 3, text: lines }));
  writeFileSync(join(books, "bad-json.epub.annots.json"), "{not json");
  writeFileSync(join(books, "bad-utf8.epub.annots.json"), NOT_UTF8);
  s = await start();
});

after(async () => {
  await s?.close();
  await home?.cleanup();
});


const sidecar = (name) => join(books, `${name}.epub.annots.json`);

async function click(css) {
  const id = await s.findElement(css);
  await s.cmd("POST", `/element/${id}/click`, {});
}

// The stored list, or null while there is none.
const stored = (name) => (existsSync(sidecar(name)) ? JSON.parse(readFileSync(sidecar(name), "utf8")) : null);

// Opens a library PDF and waits for its first page's text; answers the status line once it settles.
async function openPdf(title) {
  await s.execute("document.getElementById('status').textContent = ''");
  if (await s.execute("return document.getElementById('library').hidden")) await click("#library-btn");
  // The grid is rebuilt when the listing arrives: the card is looked up and clicked in one step.
  await s.waitFor(`const b = document.querySelector('.lib-open[aria-label="${title} 열기"]'); if (b) b.click(); return !!b;`, 10000);
  await s.waitFor("const t = document.getElementById('status').textContent; return t !== '' && t !== '여는 중';", 30000);
  await s.waitFor(`const t = document.querySelector('.pdf-viewer .page .textLayer');
    return t && t.textContent.includes('Page 1');`, 20000);
  await sleep(300);
  return s.execute("return document.getElementById('status').textContent");
}

async function pointer(actions) {
  await s.cmd("POST", "/actions", { actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions }] });
  await s.cmd("DELETE", "/actions");
}

async function pageBox() {
  return s.execute("const r = document.querySelector('.pdf-viewer .page').getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height };");
}

async function typeText(text) {
  const keys = [...text].flatMap((c) => [{ type: "keyDown", value: c }, { type: "keyUp", value: c }]);
  await s.cmd("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: keys }] });
}

async function drawStroke(box) {
  const x = Math.round(box.x + box.w * 0.3), y = Math.round(box.y + box.h * 0.5);
  const moves = [];
  for (let i = 1; i <= 8; i++) moves.push({ type: "pointerMove", duration: 20, x: x + i * 12, y: y + (i % 2) * 10, origin: "viewport" });
  await pointer([{ type: "pointerMove", duration: 0, x, y, origin: "viewport" }, { type: "pointerDown", button: 0 }, ...moves, { type: "pointerUp", button: 0 }]);
}

// Where the annotations sit on the page, and whether undo is offered.
const SHOWN = `const q = (c) => [...document.querySelectorAll('.pdf-viewer .page .' + c)].map((d) => [d.style.left, d.style.top, d.style.width, d.style.height].join(' '));
  return { text: q('freeTextEditor'), ink: q('inkEditor'), highlight: q('highlightEditor'), stamp: q('stampEditor'),
    undo: !document.getElementById('pdf-annot-undo').disabled };`;

// Where two sidecar texts differ, for a failure's message.
function changes(before, now) {
  const out = [];
  const walk = (path, a, b) => {
    if (a && b && typeof a === "object" && typeof b === "object") {
      for (const k of new Set([...Object.keys(a), ...Object.keys(b)])) walk(`${path}.${k}`, a[k], b[k]);
    } else if (a !== b) out.push(`${path}: ${String(a).slice(0, 30)} -> ${String(b).slice(0, 30)}`);
  };
  walk("", JSON.parse(before), JSON.parse(now));
  return out.slice(0, 10).join("; ");
}

const toolButton = (mode) => `#pdf-annot-tools button[data-mode="${mode}"]`;

test("a note, a stroke, a highlight and an image survive five reopenings with the sidecar byte for byte the same", { skip, timeout: 240000 }, async () => {
  await s.waitFor("return !document.getElementById('library').hidden && document.querySelector('.lib-card')", 20000);
  assert.equal(await openPdf("notes"), "완료");
  const box = await pageBox();

  // A typed note where the reader clicks.
  await click(toolButton(3));
  await pointer([{ type: "pointerMove", duration: 0, x: Math.round(box.x + box.w * 0.5), y: Math.round(box.y + box.h * 0.7), origin: "viewport" },
    { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }]);
  await s.waitFor("return document.activeElement && document.activeElement.closest('.freeTextEditor')", 5000);
  await typeText("note here");
  await click(toolButton(3));
  // A stroke.
  await click(toolButton(15));
  await drawStroke(box);
  await click(toolButton(15));
  // A highlight over words selected in the highlighter.
  await click(toolButton(9));
  await s.execute(`const span = [...document.querySelectorAll('.pdf-viewer .page .textLayer span')].find((e) => e.textContent.includes('alpha'));
    const r = document.createRange(); r.setStart(span.firstChild, 0); r.setEnd(span.firstChild, 10);
    document.getSelection().removeAllRanges(); document.getSelection().addRange(r);`);
  await s.waitFor("return document.querySelector('.pdf-viewer .page .highlightEditor')", 5000);
  await click(toolButton(9));
  await until(() => stored("notes")?.length === 3, "three annotations in the sidecar");

  // The image tool takes its picture from a file dialog, which the test cannot
  // drive: the image goes into the sidecar by hand while another book is
  // open, and the view rebuilds it from there (rewriting nothing, as no edit is made).
  assert.equal(await openPdf("other"), "완료");
  const list = JSON.parse(readFileSync(sidecar("notes"), "utf8"));
  assert.deepEqual(list.map((a) => a.annotationType), [3, 15, 9]);
  const picture = "data:image/png;base64," + pngImage(40, 30, [200, 50, 50]).toString("base64");
  list.push({ annotationType: 13, pageIndex: 0, rect: [300, 380, 340, 410], rotation: 0, isSvg: false, bitmapUrl: picture });
  writeFileSync(sidecar("notes"), JSON.stringify(list));
  assert.equal(await openPdf("notes"), "완료");
  await s.waitFor("return document.querySelector('.pdf-viewer .page .stampEditor canvas')", 10000);
  await sleep(1500);
  assert.equal(await openPdf("other"), "완료");
  const bytes = readFileSync(sidecar("notes"));
  const written = statSync(sidecar("notes")).mtimeMs;
  assert.deepEqual(JSON.parse(bytes).map((a) => a.annotationType), [3, 15, 9, 13]);

  let first = null;
  for (let round = 1; round <= 5; round++) {
    assert.equal(await openPdf("notes"), "완료");
    const shown = await s.waitFor(`const st = (() => {${SHOWN}})();
      return st.text.length === 1 && st.ink.length === 1 && st.highlight.length === 1 && st.stamp.length === 1 ? st : null;`, 10000)
      .catch(async () => assert.fail(`round ${round}: the four annotations are not all back: ${JSON.stringify(await s.execute(SHOWN))}`));
    await sleep(600);
    const settled = await s.execute(SHOWN);
    assert.equal(settled.undo, false, `round ${round}: undo is offered right after opening`);
    first ??= settled;
    assert.deepEqual([settled.text, settled.ink, settled.highlight, settled.stamp], [first.text, first.ink, first.highlight, first.stamp],
      `round ${round}: an annotation moved (${JSON.stringify(shown)})`);
    // A page turned forward and back, then another book: every save the view makes runs.
    await s.execute("document.activeElement && document.activeElement.blur()");
    await s.pressKey(KEYS.ArrowRight);
    await s.waitFor("return document.getElementById('page-input').value === '2'", 5000);
    await s.pressKey(KEYS.ArrowLeft);
    await s.waitFor("return document.getElementById('page-input').value === '1'", 5000);
    await sleep(1000);
    assert.equal(await openPdf("other"), "완료");
    assert.ok(readFileSync(sidecar("notes")).equals(bytes), `round ${round}: the sidecar changed: ${changes(bytes, readFileSync(sidecar("notes")))}`);
    assert.equal(statSync(sidecar("notes")).mtimeMs, written, `round ${round}: the sidecar was written again`);
  }
});

test("an unreadable sidecar, not JSON or not UTF-8, moves aside untouched and new work starts a fresh one", { skip, timeout: 120000 }, async () => {
  for (const [name, damaged] of [["bad-json", Buffer.from("{not json")], ["bad-utf8", NOT_UTF8]]) {
    const aside = `${name}.epub.annots.unreadable.json`;
    assert.equal(await openPdf(name), `주석 파일을 읽지 못해 ${aside} 이름으로 옮겨 두었습니다. 새 주석은 새 파일에 저장합니다.`, name);
    assert.ok(readFileSync(join(books, aside)).equals(damaged), `${name}: the unreadable file changed`);
    assert.equal(existsSync(sidecar(name)), false, name);
    await click(toolButton(15));
    await drawStroke(await pageBox());
    await until(() => stored(name), `${name}: the new stroke saved`);
    assert.deepEqual(stored(name).map((a) => a.annotationType), [15], name);
    await click(toolButton(15));

    // Said once: the next opening finds the fresh sidecar and says nothing of it.
    assert.equal(await openPdf("other"), "완료");
    assert.equal(await openPdf(name), "완료", name);
    await s.waitFor("return document.querySelectorAll('.pdf-viewer .page .inkEditor').length === 1", 10000);
    assert.ok(readFileSync(join(books, aside)).equals(damaged), `${name}: the unreadable file changed`);
    assert.deepEqual(readdirSync(books).filter((f) => f.startsWith(`${name}.epub.annots`)).sort(), [`${name}.epub.annots.json`, aside].sort());
  }
});

test("zooming and turning pages write nothing: a stroke's sidecar stays as saved, also after a restart", { skip, timeout: 180000 }, async () => {
  assert.equal(await openPdf("zoomed"), "완료");
  await click(toolButton(15));
  await drawStroke(await pageBox());
  await until(() => stored("zoomed")?.length === 1, "the stroke saved");
  await click(toolButton(15));
  // The save that follows the tool's end, if any, has landed: what is there now stays.
  await sleep(1500);
  const bytes = readFileSync(sidecar("zoomed"));
  const written = statSync(sidecar("zoomed")).mtimeMs;
  const unchanged = (when) => {
    assert.ok(readFileSync(sidecar("zoomed")).equals(bytes), `${when}: the sidecar changed: ${changes(bytes, readFileSync(sidecar("zoomed")))}`);
    assert.equal(statSync(sidecar("zoomed")).mtimeMs, written, `${when}: the sidecar was written again`);
  };
  const turnAndBack = async () => {
    await s.execute("document.activeElement && document.activeElement.blur()");
    await s.pressKey(KEYS.ArrowRight);
    await s.waitFor("return document.getElementById('page-input').value === '2'");
    await s.pressKey(KEYS.ArrowLeft);
    await s.waitFor("return document.getElementById('page-input').value === '1' && document.querySelector('.pdf-viewer .page .inkEditor')");
  };

  for (let i = 1; i <= 2; i++) {
    const was = await s.execute("return document.getElementById('zoom-input').value");
    await click("#zoom-inc-btn");
    await s.waitFor(`return document.getElementById('zoom-input').value !== ${JSON.stringify(was)}`);
  }
  await turnAndBack();
  // Another book makes the view save whatever it holds.
  assert.equal(await openPdf("other"), "완료");
  unchanged("zoomed in twice, a page turned and back");

  await s.close();
  s = await start();
  // A new start shows the library by itself, a moment after its page.
  await s.waitFor("return !document.getElementById('library').hidden && document.querySelector('.lib-card')");
  assert.equal(await openPdf("zoomed"), "완료");
  await s.waitFor("return document.querySelectorAll('.pdf-viewer .page .inkEditor').length === 1");
  await turnAndBack();
  assert.equal(await openPdf("other"), "완료");
  unchanged("after a restart");
});
