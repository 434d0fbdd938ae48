// Books made to freeze the window: chapters whose entities expand without
// bound (entities of entities, and one large entity used 50,000 times), an
// SVG image of the same kind, and a chapter that shows one deflated entry of
// 900 MiB three times. While such a book opens and its chapters are shown,
// the window answers within a second (the page's own timers and a script
// round trip through the window); the refused chapters say why in their
// place, the rest of the book reads, and the next book opens as usual. An
// entry large but within bounds reaches the page whole, three times at once.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { startSession, binaryPath, makeHome, libraryFolder, KEYS } from "./support/driver.mjs";
import { writeEpub } from "./support/fixture_epub.mjs";
import { watchWindow as watch } from "./support/window_watch.mjs";

const skip = !existsSync(binaryPath) ? `the program is not built (${binaryPath})` : false;

const REFUSED = "이 부분은 보여 드릴 수 없습니다";
const words = (n, w) => Array.from({ length: n }, (_, i) => `<p>${w} paragraph ${i + 1}, long enough to fill a line of the screen.</p>`).join("");

function laughs(root) {
  let doc = `<!DOCTYPE ${root} [<!ENTITY a "aaaaaaaaaa">`;
  let prev = "a";
  for (let i = 1; i < 10; i++) {
    doc += `<!ENTITY e${i} "${`&${prev};`.repeat(10)}">`;
    prev = `e${i}`;
  }
  return `${doc}]>`;
}
const chapter = (prolog, body) => `<?xml version="1.0" encoding="UTF-8"?>
${prolog}<html xmlns="http://www.w3.org/1999/xhtml"><head><title>t</title></head><body>${body}</body></html>`;

// A large entry within bounds: text that deflates about tenfold.
const WIDE_BYTES = 24 << 20;
function wideText() {
  const parts = [];
  let size = 0;
  for (let i = 0; size < WIDE_BYTES; i++) {
    const line = `Line ${i} of a very long resource.\n`;
    parts.push(line);
    size += line.length;
  }
  return parts.join("").slice(0, WIDE_BYTES);
}

let home, s, wideDigest;

before(async () => {
  if (skip) return;
  home = makeHome();
  const books = libraryFolder(home);
  writeEpub(join(books, "entities.epub"), {
    title: "Entities",
    identifier: "urn:test:entities",
    chapters: [
      { document: chapter(laughs("html"), "<h1>Laughs</h1><p>&e9;</p>") },
      { document: chapter(`<!DOCTYPE html [<!ENTITY b "${"x".repeat(100000)}">]>`, `<h1>Heavy</h1><p>${"&b;".repeat(50000)}</p>`) },
      `<h1>Readable</h1><p><img id="laughing-svg" src="laugh.svg" alt="" width="200" height="40"/></p>` + words(10, "Readable"),
    ],
    files: [{ href: "laugh.svg", type: "image/svg+xml", text: `${laughs("svg")}<svg xmlns="http://www.w3.org/2000/svg" width="200" height="40"><text y="20">&e9;</text></svg>` }],
  });
  const big = writeEpub(join(books, "pictures.epub"), {
    title: "Pictures",
    identifier: "urn:test:pictures",
    chapters: [`<h1>Pictures</h1>${[0, 1, 2].map((i) => `<img class="big" src="big.png?${i}" alt="" width="40" height="40"/>`).join("")}` + words(10, "Pictures")],
  });
  // 900 MiB of zeros, deflated into the book as it is written (about 1 MB);
  // and the large entry within bounds.
  const wide = wideText();
  wideDigest = createHash("sha256").update(wide).digest("hex");
  execFileSync("/usr/bin/python3", ["-c", `
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "a", compression=zipfile.ZIP_DEFLATED) as z:
    with z.open("OEBPS/big.png", "w") as f:
        zeros = bytes(1 << 20)
        for _ in range(900):
            f.write(zeros)
    z.writestr("OEBPS/wide.bin", sys.stdin.read())
`, big], { input: wide });
  writeEpub(join(books, "plain.epub"), { title: "Plain", identifier: "urn:test:plain", chapters: [`<h1>Plain</h1>` + words(12, "Plain")] });
  s = await startSession({ home, args: ["--size=800x600"] });
});

after(async () => {
  await s?.close();
});

const log = () => (existsSync(home.logFile) ? readFileSync(home.logFile, "utf8") : "");

const watchWindow = () => watch(s);

async function openFromLibrary(title) {
  await s.execute("if (document.getElementById('library').hidden) document.getElementById('library-btn').click()");
  await s.waitFor(`const b = document.querySelector('.lib-open[aria-label="${title} 열기"]'); if (b) b.click(); return !!b;`, 20000);
  await s.waitFor("return document.getElementById('library').hidden && document.getElementById('status').textContent === '완료'", 60000);
}

// The text of the navigator's frame on view.
const SHOWN = `return [...document.querySelectorAll('#reader-container iframe')].filter((f) => getComputedStyle(f).visibility !== 'hidden')
  .map((f) => { try { return f.contentDocument?.body?.textContent ?? ''; } catch (e) { return ''; } }).join(' | ')`;

async function shownIncludes(text, where) {
  await s.waitFor(`${SHOWN.replace("return ", "return (")}).includes(${JSON.stringify(text)})`, 20000).catch(async () =>
    assert.fail(`${where}: "${text}" is not on view: ${await s.execute(SHOWN)}`));
}

test("chapters whose entities would expand without bound are refused in their place; the book and the window go on", { skip }, async () => {
  // The reader's own code loads with the first book: that cost is not the
  // hostile book's, so a plain book comes first.
  await openFromLibrary("Plain");
  const finish = await watchWindow();
  await openFromLibrary("Entities");
  await shownIncludes(REFUSED, "the entities of entities");
  await s.saveScreenshot("hostile-chapters-laughs.png");
  await s.pressKey(KEYS.ArrowRight);
  await shownIncludes(REFUSED, "the large entity");
  await s.pressKey(KEYS.ArrowRight);
  await shownIncludes("Readable paragraph 1", "the readable chapter");
  // The SVG image of the same kind is refused too: an image that says so.
  await s.waitFor(`return [...document.querySelectorAll('#reader-container iframe')].some((f) => {
    try { const img = f.contentDocument?.getElementById('laughing-svg'); return !!img && img.complete; } catch (e) { return false; } })`, 20000);
  await finish("while the book opened and its chapters were shown");
  assert.ok(log().includes("laugh.svg 거부"), "the SVG image was not refused");

  await openFromLibrary("Plain");
  await shownIncludes("Plain paragraph 1", "the next book");
});

test("a chapter showing one 900 MiB entry three times opens while the window answers", { skip }, async () => {
  const finish = await watchWindow();
  await openFromLibrary("Pictures");
  await shownIncludes("Pictures paragraph 1", "the chapter");
  // Each of the three is refused at once, with its reason in the log.
  await s.waitFor(`return [...document.querySelectorAll('#reader-container iframe')].some((f) => {
    try { const imgs = [...(f.contentDocument?.querySelectorAll('img.big') ?? [])];
      return imgs.length === 3 && imgs.every((i) => i.complete && i.naturalWidth === 0); } catch (e) { return false; } })`, 20000);
  await finish("while the book opened");
  assert.ok(log().includes("is too large to serve"), "no refusal of big.png in the log");
  await s.saveScreenshot("hostile-chapters-pictures.png");

  // An entry large but within bounds reaches the page whole, three times at once.
  const fetched = await s.executeAsync(`const done = arguments[arguments.length - 1];
    const f = [...document.querySelectorAll('#reader-container iframe')].find((x) => x.contentDocument?.querySelector('img.big'));
    const url = new URL('wide.bin', f.contentDocument.querySelector('img.big').src).href;
    Promise.all([0, 1, 2].map(() => fetch(url).then((r) => r.arrayBuffer()).then((b) => crypto.subtle.digest('SHA-256', b))))
      .then((ds) => done(ds.map((d) => [...new Uint8Array(d)].map((x) => x.toString(16).padStart(2, '0')).join(''))), (e) => done(String(e)));`);
  assert.deepEqual(fetched, [wideDigest, wideDigest, wideDigest]);

  await openFromLibrary("Plain");
  await shownIncludes("Plain paragraph 1", "the next book");
});
