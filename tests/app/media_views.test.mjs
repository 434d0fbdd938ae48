// The media views in the real program. An LPF audiobook of MP3 tracks and a
// DAISY 2.02 audio book of WAV tracks, generated and put in the library
// folder, are opened from the library screen; a click on the first track
// plays it through the web view's GStreamer pipeline (the time advances),
// and the second track follows the end of the first. An image sequence
// packed the same way turns by taps and keys and zooms in WebKitGTK; its SVG
// pages show the pictures they draw by reference, on white, and run no script.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { binaryPath, decodePng, makeHome, repoRoot, startSession } from "./support/driver.mjs";
import { audioTrack, jpegImage, pngImage, wavTrack, writeZip } from "../support/media_files.mjs";

const skip = !existsSync(binaryPath) ? `the program is not built (${binaryPath})` : false;
const shotDir = join(repoRoot, "build", "screenshots");
const TRACK_SECONDS = 1.5;

let s;

function lpfAudiobook(path) {
  const publication = {
    "@context": ["https://schema.org", "https://www.w3.org/ns/pub-context"],
    conformsTo: "https://www.w3.org/TR/audiobooks/",
    id: "urn:test:lpf-audiobook",
    name: "엘피에프 소리책",
    inLanguage: "ko",
    readingOrder: [
      { url: "audio/1.mp3", encodingFormat: "audio/mpeg", name: "첫째 마당", duration: `PT${TRACK_SECONDS}S` },
      { url: "audio/2.mp3", encodingFormat: "audio/mpeg", name: "둘째 마당", duration: `PT${TRACK_SECONDS}S` },
    ],
  };
  // Stored, as audiobooks usually are: their tracks do not compress.
  writeZip(path, {
    "publication.json": JSON.stringify(publication),
    "audio/1.mp3": audioTrack(TRACK_SECONDS, 440, "mp3"),
    "audio/2.mp3": audioTrack(TRACK_SECONDS, 660, "mp3"),
  }, { stored: true });
}

function daisyAudioBook(path) {
  const ncc = `<?xml version="1.0" encoding="utf-8"?>
<html xmlns="http://www.w3.org/1999/xhtml"><head><title>데이지 소리책</title>
<meta name="ncc:multimediaType" content="audioNcc"/></head>
<body><h1 id="h1"><a href="s1.smil#p1">하나</a></h1><h1 id="h2"><a href="s2.smil#p2">둘</a></h1></body></html>`;
  const smil = (n) => `<?xml version="1.0" encoding="utf-8"?>
<smil><head><meta name="dc:format" content="Daisy 2.02"/></head><body><seq>
<par id="p${n}"><audio src="a${n}.wav" clip-begin="npt=0.000s" clip-end="npt=${TRACK_SECONDS}s" id="c${n}"/></par>
</seq></body></smil>`;
  writeZip(path, {
    "ncc.html": ncc,
    "s1.smil": smil(1),
    "s2.smil": smil(2),
    "a1.wav": wavTrack(TRACK_SECONDS, 330),
    "a2.wav": wavTrack(TRACK_SECONDS, 550),
  });
}

function imageSequence(path) {
  const manifest = {
    metadata: { title: "그림 묶음", identifier: "urn:test:divina-package" },
    readingOrder: [
      { href: "pages/1.png", type: "image/png" },
      { href: "pages/2.png", type: "image/png" },
    ],
  };
  writeZip(path, {
    "manifest.json": JSON.stringify(manifest),
    "pages/1.png": pngImage(600, 900, [200, 60, 60]),
    "pages/2.png": pngImage(900, 500, [60, 160, 60]),
  });
}

// An SVG page that draws a JPEG by reference, and a transparent one with
// black text; both carry a script that would paint them green.
const PAINT_GREEN = `<script>document.documentElement.insertAdjacentHTML("beforeend",
  '<rect xmlns="http://www.w3.org/2000/svg" width="400" height="600" fill="#00ff00"/>');</script>`;
function svgSequence(path) {
  const manifest = {
    metadata: { title: "그림 SVG", identifier: "urn:test:divina-svg" },
    readingOrder: [
      { href: "pages/flyer.svg", type: "image/svg+xml" },
      { href: "pages/words.svg", type: "image/svg+xml" },
    ],
  };
  const svg = (body) => `<?xml version="1.0" encoding="utf-8"?>
<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="400" height="600" viewBox="0 0 400 600">${body}${PAINT_GREEN}</svg>`;
  writeZip(path, {
    "manifest.json": JSON.stringify(manifest),
    "pages/flyer.svg": svg('<image x="0" y="0" width="400" height="600" xlink:href="flyer.jpg"/>'),
    "pages/flyer.jpg": jpegImage(400, 600, [200, 40, 40]),
    "pages/words.svg": svg('<text x="40" y="300" font-size="48" fill="#000">TEXT</text>'),
  });
}

before(async () => {
  if (skip) return;
  const home = makeHome();
  const books = join(home.env.XDG_DATA_HOME, "app.brindalvoke", "books");
  mkdirSync(books, { recursive: true });
  lpfAudiobook(join(books, "lpf-audiobook.epub"));
  daisyAudioBook(join(books, "daisy-audio.epub"));
  imageSequence(join(books, "images.epub"));
  svgSequence(join(books, "svg-pages.epub"));
  s = await startSession({ home });
});

after(async () => {
  await s?.close();
});

function logTail() {
  try {
    return readFileSync(s.home.logFile, "utf8").split("\n").slice(-20).join("\n");
  } catch {
    return "(no log file)";
  }
}

async function click(css) {
  const id = await s.findElement(css);
  await s.cmd("POST", `/element/${id}/click`, {});
}

const AUDIO = `const a = document.querySelector('.audio-viewer audio');
  const rows = [...document.querySelectorAll('.audio-viewer .track-list li')];
  return a && { playing: document.querySelector('.audio-viewer .now-playing').textContent, loaded: a.readyState >= 1,
    time: a.currentTime, paused: a.paused, error: a.error && a.error.code,
    active: rows.findIndex((r) => r.classList.contains('active')), rows: rows.map((r) => r.textContent) };`;

async function waitAudio(condition, what, timeoutMs = 15000) {
  try {
    return await s.waitFor(`const st = (() => {${AUDIO}})(); return st && (${condition}) ? st : null;`, timeoutMs);
  } catch {
    assert.fail(`${what}: ${JSON.stringify(await s.execute(AUDIO))}\n${logTail()}`);
  }
}

async function openFromLibrary(title) {
  await s.execute("document.getElementById('status').textContent = ''");
  // Right after start-up the library may still be on its way in, with the
  // toolbar's library button not yet shown: wait for one or the other.
  const shown = await s.waitFor(`if (!document.getElementById('library').hidden) return 'library';
    const b = document.getElementById('library-btn'); const r = b.getBoundingClientRect();
    return r.width > 0 && r.height > 0 && getComputedStyle(b).visibility !== 'hidden' ? 'button' : null;`, 15000);
  if (shown === 'button') await click("#library-btn");
  // The grid is rebuilt when the listing arrives (in "recent" order), so the
  // card is marked and clicked at once, and looked up again if it went away.
  for (let attempt = 0; ; attempt++) {
    // The card must be on screen, not only in the grid: the grid is filled
    // while the library may still be hidden, and a click then is refused.
    await s.waitFor(`if (document.getElementById('library').hidden) return false;
      const card = [...document.querySelectorAll('#library-grid .lib-card')]
      .find((c) => c.querySelector('.lib-title').textContent === ${JSON.stringify(title)});
      if (!card) return false;
      const open = card.querySelector('.lib-open');
      const r = open.getBoundingClientRect();
      if (r.width === 0 || r.height === 0) return false;
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      if (!hit || !open.contains(hit)) { open.scrollIntoView({ block: 'center' }); return false; }
      document.querySelectorAll('[data-test-open]').forEach((b) => delete b.dataset.testOpen);
      open.dataset.testOpen = '1';
      return true;`, 15000).catch(async () =>
      assert.fail(`no card "${title}": ${await s.execute("return document.getElementById('library-grid').innerText")}`));
    try {
      await click("#library-grid .lib-open[data-test-open]");
      break;
    } catch (e) {
      if (attempt >= 3) throw e;
      await new Promise((r) => setTimeout(r, 250));
    }
  }
  await s.waitFor("const st = document.getElementById('status').textContent; return st === '완료' || st.startsWith('error') || /못했습니다/.test(st);", 20000);
  assert.equal(await s.execute("return document.getElementById('status').textContent"), "완료", logTail());
  assert.equal(await s.execute("return document.getElementById('book-title').textContent"), title);
}

async function screenshot(name) {
  mkdirSync(shotDir, { recursive: true });
  const buf = await s.screenshot();
  writeFileSync(join(shotDir, name), buf);
  const png = decodePng(buf);
  return { width: png.width, height: png.height };
}

// The window at each size the reader is looked at in, ending wide enough
// for the toolbar's library button.
// `settled` is a script that answers true once the view has laid itself out again.
async function screenshotsAtSizes(prefix, settled = "return true") {
  for (const [width, height] of [[800, 600], [1024, 700], [1280, 800]]) {
    await s.cmd("POST", "/window/rect", { width, height });
    await s.waitFor(`return window.innerWidth === ${width} && window.innerHeight === ${height}`);
    // Measured against the new size: an image not refitted yet reads off its fit.
    await s.waitFor(settled).catch(async () =>
      assert.fail(`${prefix} at ${width} x ${height} did not settle: ${JSON.stringify(await s.execute(IMAGE))}`));
    await screenshot(`${prefix}-${width}x${height}.png`);
  }
}

async function playsThrough(first, second, rows) {
  let st = await waitAudio("st.loaded", "the first track does not load");
  assert.deepEqual([st.rows, st.active, st.playing, st.paused], [rows, 0, first, true]);
  await click(".audio-viewer .track-list li:first-child");
  st = await waitAudio(`st.playing === ${JSON.stringify(first)} && !st.paused && st.time > 0.3`, "the first track does not play");
  st = await waitAudio(`st.playing === ${JSON.stringify(second)} && st.active === 1 && !st.paused && st.time > 0.2`,
    "the second track does not follow");
  assert.equal(st.error, null);
  await waitAudio("st.paused && st.active === 1", "the last track does not end", 10000);
}

test("an LPF audiobook from the library plays its first track and then the second", { skip }, async () => {
  await openFromLibrary("엘피에프 소리책");
  assert.equal(await s.execute("return document.body.classList.contains('mode-audio')"), true);
  await playsThrough("첫째 마당", "둘째 마당", ["첫째 마당 (0:01)", "둘째 마당 (0:01)"]);

  await screenshotsAtSizes("app-audiobook-lpf");

  // Reopened, it shows the remembered track at the remembered time, paused.
  await s.execute(`localStorage.setItem('audiobook:urn:test:lpf-audiobook', '{"i":0,"t":0.7}')`);
  await openFromLibrary("엘피에프 소리책");
  const st = await waitAudio("st.loaded && st.time > 0", "the remembered time is not restored");
  assert.deepEqual([st.active, st.playing, st.paused], [0, "첫째 마당", true]);
  assert.ok(Math.abs(st.time - 0.7) < 0.05, `at ${st.time}`);
  await new Promise((r) => setTimeout(r, 600));
  assert.equal((await s.execute(AUDIO)).paused, true);
});

test("a DAISY 2.02 audio book from the library plays its first track and then the second", { skip }, async () => {
  await openFromLibrary("데이지 소리책");
  assert.equal(await s.execute("return document.body.classList.contains('mode-audio')"), true);
  await playsThrough("a1.wav", "a2.wav", ["a1.wav", "a2.wav"]);
  await screenshotsAtSizes("app-audiobook-daisy");
});

const IMAGE = `const wrap = document.querySelector('.divina-viewer');
  const img = wrap && wrap.querySelector('img');
  if (!img || !img.complete || !img.naturalWidth) return null;
  const fit = Math.min(wrap.clientWidth / img.naturalWidth, wrap.offsetHeight / img.naturalHeight);
  return { src: img.src.split('/').pop(), ratio: img.getBoundingClientRect().width / (img.naturalWidth * fit),
    zoom: document.getElementById('zoom-input').value, page: document.getElementById('page-input').value };`;

const imageShown = (src) => s.waitFor(`const st = (() => {${IMAGE}})(); return st && st.src === ${JSON.stringify(src)} ? st : null;`, 10000)
  .catch(async () => assert.fail(`image ${src} not shown: ${JSON.stringify(await s.execute(IMAGE))}\n${logTail()}`));

// A click at a fraction of the viewer's width, through WebDriver's pointer actions.
async function tapAt(fraction) {
  const box = await s.execute("const r = document.querySelector('.divina-viewer').getBoundingClientRect(); return [r.x, r.y, r.width, r.height];");
  const [x, y] = [Math.round(box[0] + box[2] * fraction), Math.round(box[1] + box[3] / 2)];
  await s.cmd("POST", "/actions", { actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: [
    { type: "pointerMove", x, y, origin: "viewport" }, { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }] }] });
}

async function press(key) {
  await s.cmd("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: [
    { type: "keyDown", value: key }, { type: "keyUp", value: key }] }] });
}

test("an image sequence from the library turns by taps and keys and zooms", { skip }, async () => {
  await openFromLibrary("그림 묶음");
  assert.equal(await s.execute("return document.body.classList.contains('mode-divina')"), true);
  let st = await imageShown("1.png");
  assert.ok(Math.abs(st.ratio - 1) < 0.01, `page fit: ${st.ratio}`);
  assert.equal(st.page, "1");
  await tapAt(0.9);
  st = await imageShown("2.png");
  assert.ok(Math.abs(st.ratio - 1) < 0.01, `page fit of the wide image: ${st.ratio}`);
  await click("#zoom-inc-btn");
  st = await imageShown("2.png");
  assert.equal(st.zoom, "125");
  assert.ok(Math.abs(st.ratio - 1.25) < 0.01, `zoomed: ${st.ratio}`);
  await screenshotsAtSizes("app-divina-zoomed", `const st = (() => {${IMAGE}})(); return st && Math.abs(st.ratio - 1.25) < 0.01;`);
  await click("#zoom-dec-btn");
  // A tap in the middle turns nothing; it takes the focus off the toolbar button for the key.
  await tapAt(0.5);
  await press("\uE012"); // ArrowLeft
  st = await imageShown("1.png");
  assert.equal(st.zoom, "100");
  await screenshotsAtSizes("app-divina", `const st = (() => {${IMAGE}})(); return st && Math.abs(st.ratio - 1) < 0.01;`);
});

// The colours of the screenshot at fractions of an element's box.
async function coloursIn(css, points) {
  const box = await s.execute(`const r = document.querySelector(${JSON.stringify(css)}).getBoundingClientRect(); return [r.x, r.y, r.width, r.height];`);
  const png = decodePng(await s.screenshot());
  return points.map(([fx, fy]) => {
    const x = Math.round(box[0] + box[2] * fx), y = Math.round(box[1] + box[3] * fy);
    const at = (y * png.width + x) * png.channels;
    return [...png.pixels.subarray(at, at + 3)];
  });
}

const near = ([r, g, b], [R, G, B]) => Math.abs(r - R) + Math.abs(g - G) + Math.abs(b - B) < 60;

// Waits for the screenshot to show `colour` at every point (a frame's picture
// decodes and paints a moment after the frame is placed), failing with what
// it showed last.
async function showsColour(css, points, colour, what) {
  const end = Date.now() + 30000;
  for (;;) {
    const seen = await coloursIn(css, points);
    if (seen.every((c) => near(c, colour))) return;
    if (Date.now() > end) assert.fail(`${what}: ${JSON.stringify(seen)}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

test("SVG pages of an image sequence show what they draw by reference, on white, with no script run", { skip }, async () => {
  await openFromLibrary("그림 SVG");
  await s.cmd("POST", "/window/rect", { width: 800, height: 600 });
  await s.waitFor("return innerWidth === 800", 5000).catch(() => {});
  // Shown and fitted to the view (a resize refits it a moment later).
  const page = (name) => s.waitFor(`const f = document.querySelector('.divina-viewer .svg-page:not([hidden]) iframe');
    const p = f && f.closest('.svg-page').getBoundingClientRect();
    const fits = p && p.height > 100 && p.height <= document.querySelector('.divina-viewer').clientHeight + 1;
    return f && f.src.endsWith(${JSON.stringify(name)}) && fits ? p.height : null;`, 10000)
    .catch(async () => assert.fail(`${name} not shown: ${await s.execute("return document.querySelector('.divina-viewer').outerHTML.slice(0, 400)")}`));
  const fitHeight = await page("flyer.svg");
  await showsColour(".divina-viewer .svg-page", [[0.5, 0.5], [0.2, 0.8]], [200, 40, 40], "the referenced JPEG is not shown");
  await screenshot("app-divina-svg-flyer.png");

  // A tap over the frame still turns the page; the transparent page lies on white.
  await tapAt(0.9);
  assert.equal(await page("words.svg"), fitHeight);
  await showsColour(".divina-viewer .svg-page", [[0.05, 0.05], [0.5, 0.9], [0.95, 0.5]], [255, 255, 255], "the page behind the drawing is not white");
  await screenshot("app-divina-svg-words.png");

  // Zoom steps scale the drawing like any image.
  await click("#zoom-inc-btn");
  await s.waitFor(`const p = document.querySelector('.divina-viewer .svg-page').getBoundingClientRect(); return Math.abs(p.height / ${fitHeight} - 1.25) < 0.01;`, 5000);
  await click("#zoom-dec-btn");
  // Wide enough again for the toolbar's library button.
  await s.cmd("POST", "/window/rect", { width: 1280, height: 800 });
});

