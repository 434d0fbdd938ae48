// A reading frame shows the chapter it was given and nothing else: a
// chapter that refreshes itself elsewhere (a data: page, another chapter,
// about:blank), a link to a data: page, a link in a chapter's own frame
// aimed at the whole page, or a form, leaves every frame where it was; the
// reader keeps turning pages, and the next book opens as usual. The same
// holds for a Readium package and in the continuous view.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { startSession, binaryPath, makeHome, libraryFolder, KEYS } from "./support/driver.mjs";
import { writeEpub, writeReadiumPackage } from "./support/fixture_epub.mjs";

const skip = !existsSync(binaryPath) ? `the program is not built (${binaryPath})` : false;

const SPOOF = "data:text/html,&lt;h1&gt;SPOOFED PAGE&lt;/h1&gt;";
const words = (n, w) => Array.from({ length: n }, (_, i) => `<p>${w} paragraph ${i + 1}, long enough to fill a line of the screen.</p>`).join("");
const refresh = (url) => `<meta http-equiv="refresh" content="1;url=${url}"/>`;

let home, s;

before(async () => {
  if (skip) return;
  home = makeHome();
  const books = libraryFolder(home);
  // Each chapter refreshes elsewhere a second after it is shown; the
  // navigator loads the neighbours of the chapter shown, the page counter
  // every chapter.
  writeEpub(join(books, "refreshing.epub"), {
    title: "Refreshing",
    identifier: "urn:test:refreshing",
    chapters: [
      `${refresh(SPOOF)}<h1>One</h1>` + words(4, "One"),
      `${refresh("c3.xhtml")}<h1>Two</h1>` + words(4, "Two"),
      `${refresh("about:blank")}<h1>Three</h1>` + words(4, "Three"),
    ],
  });
  writeEpub(join(books, "linking.epub"), {
    title: "Linking",
    identifier: "urn:test:linking",
    chapters: [
      `<h1>Outer</h1><iframe src="inner.xhtml" width="320" height="90"></iframe>
       <p><svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="200" height="30">
         <a id="svg-link" xlink:href="${SPOOF}"><rect width="200" height="30" fill="teal"/></a></svg></p>
       <form action="c2.xhtml"><button id="send" type="submit">send</button></form>` + words(4, "Outer"),
      `<h1>Two</h1>` + words(10, "Two"),
    ],
    files: [{ href: "inner.xhtml", type: "application/xhtml+xml", text: `<?xml version="1.0" encoding="UTF-8"?>
<html xmlns="http://www.w3.org/1999/xhtml"><head><title>inner</title></head><body>
<p><a id="data-link" href="${SPOOF}">a data: page</a></p><p><a id="top-link" target="_top" href="c2.xhtml">the whole page</a></p></body></html>` }],
  });
  writeReadiumPackage(join(books, "package.epub"), {
    title: "Package",
    chapters: [`<h1>Package one</h1>` + words(4, "Package"), `<h1>Package two</h1>` + words(4, "Package")],
    head: refresh(SPOOF),
  });
  writeEpub(join(books, "plain.epub"), { title: "Plain", identifier: "urn:test:plain", chapters: [`<h1>Plain</h1>` + words(12, "Plain")] });
  s = await startSession({ home, args: ["--size=800x600"] });
});

after(async () => {
  await s?.close();
});


async function openFromLibrary(title) {
  await s.execute("if (document.getElementById('library').hidden) document.getElementById('library-btn').click()");
  await s.waitFor(`const b = document.querySelector('.lib-open[aria-label="${title} 열기"]'); if (b) b.click(); return !!b;`, 20000);
  await s.waitFor("return document.getElementById('library').hidden && document.getElementById('status').textContent === '완료'", 30000);
}

// Every frame of the page, as the page sees it: its address and heading,
// or "left" when the frame now holds a document of another origin.
const FRAMES = `return { top: location.href, frames: [...document.querySelectorAll('iframe')].map((f) => {
  try { const d = f.contentDocument; return d ? (d.querySelector('h1')?.textContent ?? '(no heading)') + ' @ ' + f.contentWindow.location.protocol : 'left'; }
  catch (e) { return 'left'; } }) }`;

async function assertFramesStayed(where, headings) {
  const seen = await s.execute(FRAMES);
  assert.equal(seen.top, "app://localhost/index.html", `${where}: the page itself was sent away`);
  for (const f of seen.frames) assert.notEqual(f, "left", `${where}: a frame left its chapter: ${JSON.stringify(seen)}`);
  for (const h of headings)
    assert.ok(seen.frames.some((f) => f.startsWith(h + " @ blob:")), `${where}: no frame shows ${h}: ${JSON.stringify(seen)}`);
  assert.ok(!seen.frames.some((f) => f.startsWith("(no heading) @ about:")), `${where}: a frame went blank: ${JSON.stringify(seen)}`);
}

const SHOW_PAGES = `document.getElementById('view-btn').click(); document.querySelector('.vs-opt[data-view="2col"]').click(); document.getElementById('view-btn').click();`;

// Long enough for the one-second refreshes, and for a refused one to be logged.
const pastTheRefreshes = () => new Promise((r) => setTimeout(r, 3000));

async function expectPlainOpens() {
  await openFromLibrary("Plain");
  await s.waitFor(`return [...document.querySelectorAll('#reader-container iframe')].some((f) => {
    try { return f.contentDocument?.querySelector('h1')?.textContent === 'Plain' && getComputedStyle(f).visibility !== 'hidden'; } catch (e) { return false; } })`, 20000);
}

test("chapters that refresh themselves elsewhere stay shown, the pages turn, and the next book opens", { skip }, async () => {
  await openFromLibrary("Refreshing");
  await s.waitFor("return /^\\/ \\d+$/.test(document.getElementById('page-total').textContent)", 30000);
  await pastTheRefreshes();
  await assertFramesStayed("paginated", ["One", "Two"]);
  await s.saveScreenshot("chapter-frames-refresh.png");

  // The reader still drives its frames: the next screens are the next chapters.
  for (const next of ["Two", "Three"]) {
    await s.pressKey(KEYS.ArrowRight);
    await s.waitFor(`return [...document.querySelectorAll('#reader-container iframe')].some((f) => {
      try { return f.contentDocument?.querySelector('h1')?.textContent === '${next}' && getComputedStyle(f).visibility !== 'hidden'; } catch (e) { return false; } })`, 10000);
  }
  await pastTheRefreshes();
  await assertFramesStayed("paginated, after the turns", ["Three"]);

  // The continuous view frames the chapters anew, every one of them.
  await s.execute(`document.getElementById('view-btn').click(); document.querySelector('.vs-opt[data-view=scroll]').click(); document.getElementById('view-btn').click();`);
  await s.waitFor("return document.querySelectorAll('.cont-scroll iframe').length > 0 && document.getElementById('status').textContent === '완료'", 30000);
  await pastTheRefreshes();
  await assertFramesStayed("continuous", ["Three"]);
  await s.execute(SHOW_PAGES);
  await expectPlainOpens();
});

test("a Readium package's refreshing chapters stay shown too", { skip }, async () => {
  await openFromLibrary("Package");
  await pastTheRefreshes();
  await assertFramesStayed("package", ["Package one"]);
  await s.pressKey(KEYS.ArrowRight);
  await s.waitFor(`return [...document.querySelectorAll('#reader-container iframe')].some((f) => {
    try { return f.contentDocument?.querySelector('h1')?.textContent === 'Package two' && getComputedStyle(f).visibility !== 'hidden'; } catch (e) { return false; } })`, 10000);
  await expectPlainOpens();
});

// The frame under `host` that shows the chapter with the links.
const OUTER = (host) => `return [...document.querySelectorAll('${host} iframe')].find((f) => {
  try { return f.contentDocument?.querySelector('h1')?.textContent === 'Outer' && getComputedStyle(f).visibility !== 'hidden'
    && f.getBoundingClientRect().left >= 0; } catch (e) { return false; } }) ?? null`;

// Clicks the element `id` of the chapter's own frame, through WebDriver.
async function clickInInnerFrame(host, id) {
  const outer = await s.execute(OUTER(host));
  assert.ok(outer, `no frame of ${host} shows the chapter any more`);
  try {
    await s.cmd("POST", "/frame", { id: outer });
    const inner = await s.execute("return document.querySelector('iframe')");
    await s.cmd("POST", "/frame", { id: inner });
    await s.cmd("POST", `/element/${await s.findElement("#" + id)}/click`, {});
  } finally {
    await s.cmd("POST", "/frame", { id: null });
  }
}

// Clicks the element `id` of the chapter itself, with the mouse.
async function clickInChapter(host, id) {
  const at = await s.execute(`const f = arguments[0]; const r = f.contentDocument.getElementById('${id}').getBoundingClientRect();
    const o = f.getBoundingClientRect(); return [o.left + r.left + 4, o.top + r.top + 4];`, [await s.execute(OUTER(host))]);
  await s.clickAt(at[0], at[1]);
}

// What the chapter's own frame shows, read from inside it.
async function innerFrameHolds(host) {
  const outer = await s.execute(OUTER(host));
  try {
    await s.cmd("POST", "/frame", { id: outer });
    await s.cmd("POST", "/frame", { id: await s.execute("return document.querySelector('iframe')") });
    return await s.execute("return location.protocol + (document.getElementById('data-link') ? ' inner' : ' other')");
  } finally {
    await s.cmd("POST", "/frame", { id: null });
  }
}

test("links to a data: page, a link aimed at the whole page and a form leave every frame in place", { skip }, async () => {
  await openFromLibrary("Linking");
  for (const view of ["paginated", "continuous"]) {
    const host = view === "paginated" ? "#reader-container" : ".cont-scroll";
    if (view === "continuous") {
      await s.execute("document.getElementById('view-btn').click(); document.querySelector('.vs-opt[data-view=scroll]').click(); document.getElementById('view-btn').click();");
      await s.waitFor(`return document.getElementById('status').textContent === '완료' && !!(${OUTER(host).replace("return ", "")})`, 30000);
    }
    await s.waitFor(OUTER(host), 20000);

    // The page follows (or drops) the chapter's own links, SVG ones too; its
    // own frame's links stay in that frame, and its forms are not sent.
    await clickInInnerFrame(host, "data-link");
    await clickInChapter(host, "svg-link");
    await clickInInnerFrame(host, "top-link");
    await clickInChapter(host, "send");
    await pastTheRefreshes();
    await assertFramesStayed(view, ["Outer"]);
    assert.equal(await innerFrameHolds(host), "epub: inner", `${view}: the chapter's own frame left its document`);
  }
  await s.saveScreenshot("chapter-frames-links.png");
  await s.execute(SHOW_PAGES);
  await expectPlainOpens();
});
