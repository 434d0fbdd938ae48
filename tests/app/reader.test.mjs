// The reader in the real program: a deep link to a publication server on
// 127.0.0.1 downloads the book into the library folder and shows it in the
// navigator; pages turn; the library lists it with its cover and reopens it;
// the About screen shows the version.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { startSession, decodePng, repoRoot, KEYS, corpusBook } from "./support/driver.mjs";
import { startPublicationServer } from "./support/publication_server.mjs";

const { path: moby, skip } = corpusBook("moby-dick.epub");

const shotDir = join(repoRoot, "build", "screenshots");
let server, s, served = [];

before(async () => {
  if (skip) return;
  server = await startPublicationServer(moby);
  served = server.served;
  s = await startSession({ args: ["--size=1280X800", `brindalvoke://open?url=${server.manifestUrl}`] });
});

after(async () => {
  await s?.close();
  await server?.close();
});

const status = () => s.execute("return document.getElementById('status').textContent");

// What the program logged, for failure messages that say what is missing.
function logTail() {
  try {
    return readFileSync(s.home.logFile, "utf8").split("\n").slice(-25).join("\n");
  } catch {
    return "(no log file)";
  }
}

async function waitForReader(what) {
  try {
    await s.waitFor(
      `const st = document.getElementById('status').textContent;
       return st === '완료' || st.startsWith('error') || /못했습니다|없습니다/.test(st);`,
      60000,
    );
  } catch {
    assert.fail(`${what}: the reader did not finish opening; status "${await status()}"\n${logTail()}`);
  }
  const st = await status();
  assert.equal(st, "완료", `${what}: status "${st}"; requests ${JSON.stringify(served)}\n${logTail()}`);
}

// The visible book frame: its text length and where it is scrolled to.
const FRAME_STATE = `
  for (const f of document.querySelectorAll('#reader-container iframe')) {
    const r = f.getBoundingClientRect();
    if (r.width > 0 && getComputedStyle(f).visibility !== 'hidden' && f.contentDocument?.body) {
      const el = f.contentDocument.scrollingElement;
      const imgs = [...f.contentDocument.images].filter((i) => i.complete && i.naturalWidth > 0).length;
      return { text: f.contentDocument.body.innerText.trim().length, images: imgs,
               sample: f.contentDocument.body.innerText.slice(0, 80),
               at: f.contentDocument.URL + '@' + Math.round(el.scrollLeft), width: r.width };
    }
  }
  return null;`;

// The first chapter of the sample is its cover page: a picture counts as content too.
async function frameWithContent(minChars = 50) {
  return s.waitFor(
    `const st = (() => {${FRAME_STATE}})(); return st && (st.text >= ${minChars} || st.images > 0) ? st : null;`, 20000);
}

async function click(css) {
  const id = await s.findElement(css);
  await s.cmd("POST", `/element/${id}/click`, {});
}

async function screenshot(name) {
  mkdirSync(shotDir, { recursive: true });
  let png, colours = 0;
  for (let i = 0; i < 30 && colours <= 4; i++) {
    const buf = await s.screenshot();
    writeFileSync(join(shotDir, name), buf);
    png = decodePng(buf);
    const seen = new Set();
    for (let p = 0; p < png.pixels.length; p += png.channels * 7)
      seen.add((png.pixels[p] << 16) | (png.pixels[p + 1] << 8) | png.pixels[p + 2]);
    colours = seen.size;
    if (colours <= 4) await new Promise((r) => setTimeout(r, 200));
  }
  assert.ok(colours > 4, `${name} is blank (${colours} colours)`);
}

test("a deep link downloads the publication and shows its first chapter", { skip }, async () => {
  await waitForReader("deep link");
  assert.ok(served.includes("/pub/manifest.json"), JSON.stringify(served));
  assert.ok(served.includes("/pub/file"), `the file was not downloaded: ${JSON.stringify(served)}`);
  const books = join(s.home.env.XDG_DATA_HOME, "app.brindalvoke", "books");
  assert.ok(existsSync(books) && readdirSync(books).some((f) => f.endsWith(".epub")), "no .epub in the library folder");
  const frame = await frameWithContent();
  assert.ok(frame.width > 300, JSON.stringify(frame));
  assert.match(await s.execute("return document.getElementById('book-title').textContent"), /Moby/i);
  await screenshot("app-reader-deeplink.png");
});

const stateNow = () => s.execute(FRAME_STATE);
async function waitMovedFrom(at) {
  return s.waitFor(`const st = (() => {${FRAME_STATE}})(); return st && st.at !== ${JSON.stringify(at)} ? st : null;`, 10000);
}

test("the next and previous buttons turn a page forward and back", { skip }, async () => {
  await frameWithContent();
  // The sample opens on its cover and title pages; forward soon reaches a page of text.
  let st = await stateNow();
  for (let i = 0; i < 8 && st.text < 50; i++) {
    await click("#next-btn");
    st = await waitMovedFrom(st.at);
  }
  assert.ok(st.text >= 50, `no page of text after 8 turns: ${JSON.stringify(st)}`);
  await click("#next-btn");
  const moved = await waitMovedFrom(st.at);
  assert.notEqual(moved.at, st.at);
  await click("#prev-btn");
  await s.waitFor(`const x = (() => {${FRAME_STATE}})(); return x && x.at === ${JSON.stringify(st.at)};`, 10000);
});

test("reading keys keep turning after a click in the text, a turn across chapters and a click on next-btn", { skip }, async () => {
  await frameWithContent();
  const box = await s.execute(`const r = document.getElementById('nav-host').getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`);
  // The middle of the text is no tap zone; the chapter's frame takes the focus.
  await s.clickAt(box.x, box.y);
  await s.waitFor("return document.activeElement && document.activeElement.tagName === 'IFRAME'", 5000);
  const chapterOf = (st) => st.at.split("@")[0];
  let st = await stateNow();
  const startChapter = chapterOf(st);
  for (let i = 0; i < 40 && chapterOf(st) === startChapter; i++) {
    await s.pressKey(KEYS.ArrowRight);
    st = await waitMovedFrom(st.at);
  }
  assert.notEqual(chapterOf(st), startChapter, "40 presses of ArrowRight never left the chapter");
  // The frame that had the focus is hidden now: the next keys must still turn.
  await s.pressKey(KEYS.ArrowRight);
  st = await waitMovedFrom(st.at).catch(async () =>
    assert.fail(`ArrowRight after the chapter change did nothing; focus on ${await s.execute(
      "const a = document.activeElement; return a.tagName + ' ' + getComputedStyle(a).visibility")}`));
  await s.pressKey(KEYS.ArrowLeft);
  st = await waitMovedFrom(st.at);
  await click("#next-btn");
  st = await waitMovedFrom(st.at);
  assert.equal(await s.execute("return document.activeElement.id"), "next-btn");
  await s.pressKey(KEYS.PageDown);
  st = await waitMovedFrom(st.at).catch(() => assert.fail("PageDown with the focus on next-btn did nothing"));
  await s.pressKey(KEYS.ArrowLeft);
  await waitMovedFrom(st.at);
});

test("the library lists the book with its cover and title and reopens it", { skip }, async () => {
  await click("#library-btn");
  await s.waitFor("return !document.getElementById('library').hidden && document.querySelector('#library-grid .lib-card')", 10000);
  const card = await s.waitFor(`const c = document.querySelector('#library-grid .lib-card');
    const img = c.querySelector('img.lib-cover');
    return img && img.complete && img.naturalWidth > 0
      ? { title: c.querySelector('.lib-title').textContent, cover: img.getAttribute('src'),
          current: c.classList.contains('lib-card--current'), sub: c.querySelector('.lib-sub').textContent }
      : null;`, 10000).catch(async () =>
    assert.fail(`no loaded cover: ${await s.execute("return document.getElementById('library-grid').innerHTML")}`));
  assert.match(card.title, /Moby/i);
  assert.match(card.sub, /MB|KB/);
  assert.match(card.cover, /\/~cover\//);
  assert.equal(card.current, true);
  // A loaded image is decoded and painted on later frames; the screenshot
  // should show the cover, not the empty card.
  await s.executeAsync(`const done = arguments[arguments.length - 1];
    document.querySelector('#library-grid img.lib-cover').decode().then(() => setTimeout(done, 1500), () => done());`);
  await screenshot("app-reader-library.png");

  await s.execute("document.getElementById('status').textContent = ''");
  await click("#library-grid .lib-card .lib-open");
  await waitForReader("library open");
  assert.equal(await s.execute("return document.getElementById('library').hidden"), true);
  await frameWithContent();
});

test("the About screen shows the version", { skip }, async () => {
  await s.execute("document.getElementById('about-btn').click()");
  await s.waitFor("return document.getElementById('about-version').textContent === '버전 1.8.3'", 10000);
  assert.equal(await s.execute("return document.getElementById('about-app').textContent"), "brindalvoke");
  await screenshot("app-reader-about.png");
  await s.execute("document.getElementById('about-close').click()");
});
