// A publication's own scripts never run in the real program: not in the
// navigator's frames, not in the frames of the continuous view, not in the
// frames that measure pages or item heights. The book carries an inline
// script, a script file of its own and an event-handler attribute; each
// would leave a trace in its document, in the page's window and in local
// storage (every one of these frames shares the page's origin).
//
// Nor do they run in a frame a chapter opens on its own: such a frame loads
// its document straight from the "epub" scheme, and a script there that
// spins would hold up the whole window.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startSession, binaryPath } from "./support/driver.mjs";
import { writeEpub } from "./support/fixture_epub.mjs";
import { startPublicationServer } from "./support/publication_server.mjs";

const skip = !existsSync(binaryPath) ? `the program is not built (${binaryPath})` : false;

const trace = (where) =>
  `try { document.documentElement.setAttribute('data-ran', '${where}'); } catch (e) {}
   try { localStorage.setItem('script-ran:${where}', '1'); } catch (e) {}
   try { top.__scriptsRan = (top.__scriptsRan || []).concat('${where}'); } catch (e) {}`;

const words = (n) => Array.from({ length: n }, (_, i) => `<p>Paragraph ${i + 1} of a scripted chapter, long enough to fill a screen.</p>`).join("");

const scripted = (name) =>
  `<h1>${name}</h1><script>//<![CDATA[\n${trace(`inline-${name}`)}\n//]]></script>` +
  `<script src="ran.js"></script><img src="missing.png" alt="" onerror="${trace(`attribute-${name}`)}"/>` + words(30);

let dir, server, s;

before(async () => {
  if (skip) return;
  dir = mkdtempSync(join(tmpdir(), "brindalvoke-scripts-"));
  const epub = writeEpub(join(dir, "scripted.epub"), {
    title: "Scripted",
    identifier: "urn:test:scripted",
    chapters: [scripted("one"), scripted("two"), words(10)],
    files: [{ href: "ran.js", type: "text/javascript", text: trace("file") }],
  });
  server = await startPublicationServer(epub, "Scripted");
  s = await startSession({ args: ["--size=1024X700", `brindalvoke://open?url=${server.manifestUrl}`] });
});

after(async () => {
  await s?.close();
  await server?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

// Every trace a script could have left, and what the book's frames hold.
const TRACES = `
  const frames = [...document.querySelectorAll('iframe')].map((f) => {
    try {
      const doc = f.contentDocument;
      return { ran: doc?.documentElement?.getAttribute('data-ran') ?? null,
               // The publication's own; the navigator adds scripts of its own to its frames.
               scripts: doc ? [...doc.querySelectorAll('script')].filter((el) =>
                 /ran\.js$/.test(el.getAttribute('src') ?? '') || el.textContent.includes('script-ran:')).length : 0,
               heading: doc?.querySelector('h1')?.textContent ?? null };
    } catch (e) { return { error: String(e) }; }
  });
  const stored = Object.keys(localStorage).filter((k) => k.startsWith('script-ran:'));
  return { window: window.__scriptsRan ?? [], stored, frames };`;

const settle = () => new Promise((r) => setTimeout(r, 1500));

function assertNoneRan(t, where) {
  assert.deepEqual(t.window, [], `${where}: scripts ran (${JSON.stringify(t)})`);
  assert.deepEqual(t.stored, [], `${where}: scripts ran (${JSON.stringify(t)})`);
  for (const f of t.frames) assert.equal(f.ran ?? null, null, `${where}: a frame ran a script (${JSON.stringify(t)})`);
}

test("no script of the publication runs in the paginated view or in the continuous view", { skip }, async () => {
  await s.waitFor("return document.getElementById('status').textContent === '완료'", 60000);
  // The pages are counted, in frames of their own, before the check.
  await s.waitFor("return /^\\/ \\d+$/.test(document.getElementById('page-total').textContent)", 30000);
  await settle();
  const paged = await s.execute(TRACES);
  // The scripts did reach the shown chapter: only their running is refused.
  assert.ok(paged.frames.some((f) => f.heading === "one" && f.scripts === 2), JSON.stringify(paged));
  assertNoneRan(paged, "paginated");

  await s.execute("document.getElementById('view-btn').click(); document.querySelector('.vs-opt[data-view=scroll]').click();");
  await s.waitFor("return !!document.querySelector('.cont-scroll iframe') && document.getElementById('status').textContent === '완료'", 30000);
  await settle();
  const continuous = await s.execute(TRACES);
  assert.ok(continuous.frames.some((f) => f.heading === "one" && f.scripts === 2), JSON.stringify(continuous));
  assertNoneRan(continuous, "continuous");

  // The second scripted chapter is mounted on its way down.
  await s.execute("document.querySelector('.cont-scroll').scrollTop = document.querySelector('.cont-item[data-i=\"1\"]').offsetTop");
  await s.waitFor("return [...document.querySelectorAll('.cont-scroll iframe')].some((f) => f.contentDocument?.querySelector('h1')?.textContent === 'two')", 10000);
  await settle();
  assertNoneRan(await s.execute(TRACES), "continuous, second chapter");
});

// A document that marks itself, tells the page's window, and then spins
// for 6 s; `inner` opens one more frame inside it.
const SPIN_MS = 6000;
const spinning = (where) =>
  `document.documentElement.setAttribute('data-ran', '${where}');
   try { top.postMessage('ran:${where}', '*'); } catch (e) {}
   const end = Date.now() + ${SPIN_MS}; while (Date.now() < end) {}`;
const spinningDocument = (where, inner = "") => `<?xml version="1.0" encoding="UTF-8"?>
<html xmlns="http://www.w3.org/1999/xhtml"><head><title>${where}</title></head>
<body><p>${where}</p>${inner}<script>//<![CDATA[\n${spinning(where)}\n//]]></script></body></html>`;
const spinningSvg = `<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100"><rect width="100" height="100" fill="teal"/>
<script>//<![CDATA[\n${spinning("svg")}\n//]]></script></svg>`;

// Follows WebDriver into the frame `script` picks (an iframe element, or null) in the current one.
async function enterFrame(session, script) {
  const frame = await session.execute(script);
  if (!frame) return false;
  await session.cmd("POST", "/frame", { id: frame });
  return true;
}

// What each framed document shows of itself: [where it ran, or null] per
// frame, read from inside the frame itself (the page cannot look into it).
async function framedMarks(session, hostFrame) {
  const marks = [];
  await session.cmd("POST", "/frame", { id: null });
  if (!(await enterFrame(session, hostFrame))) return null;
  const count = await session.execute("return document.querySelectorAll('iframe').length");
  for (let i = 0; i < count; i++) {
    await session.cmd("POST", "/frame", { id: null });
    await enterFrame(session, hostFrame);
    await enterFrame(session, `return document.querySelectorAll('iframe')[${i}]`);
    marks.push(await session.execute("return document.documentElement.getAttribute('data-ran')"));
    if (await enterFrame(session, "return document.querySelector('iframe')"))
      marks.push(await session.execute("return document.documentElement.getAttribute('data-ran')"));
  }
  await session.cmd("POST", "/frame", { id: null });
  return marks;
}

// Watches the window for the time a spin would take: the longest the page's
// own timer waited, and what the framed documents told it.
async function watchWindow(session, ms) {
  await session.execute(`
    const w = window.__watch = { last: performance.now(), longest: 0, told: [] };
    w.timer = setInterval(() => { const now = performance.now(); w.longest = Math.max(w.longest, now - w.last); w.last = now; }, 50);
    // The navigator's frames talk to the page too; only the framed documents say "ran:".
    window.addEventListener('message', (e) => { if (typeof e.data === 'string' && e.data.startsWith('ran:')) w.told.push(e.data); });`);
  return async () => {
    await new Promise((r) => setTimeout(r, ms));
    return session.execute("const w = window.__watch; clearInterval(w.timer); return { longest: w.longest, told: w.told };");
  };
}

// The frame under `host` (a selector) that shows the framed chapter, or null.
const framedChapterIn = (host) => `return [...document.querySelectorAll('${host} iframe')].find((f) => {
  try { return f.contentDocument?.querySelector('h1')?.textContent === 'framed'; } catch (e) { return false; } }) ?? null`;

// `show` brings the framed chapter into a frame under `host`; from before it
// is asked for until a spin would have ended, the window keeps answering
// and no framed document runs its script.
async function expectCalmWhileShown(session, host, show) {
  const finish = await watchWindow(session, SPIN_MS + 1500);
  await show();
  await session.waitFor(framedChapterIn(host).replace("?? null", "!== undefined"), 20000);
  const watched = await finish();
  assert.deepEqual(watched.told, [], `${host}: a framed script ran: ${JSON.stringify(watched)}`);
  assert.ok(watched.longest < 1000, `${host}: the window stalled for ${Math.round(watched.longest)} ms`);
  // The frames are there and loaded their documents; only the scripts did not run.
  assert.deepEqual(await framedMarks(session, framedChapterIn(host)), [null, null, null]);
}

test("a frame a chapter opens itself runs no script, at any depth, and cannot stall the window", { skip }, async () => {
  const framed = `<h1>framed</h1><iframe src="loop.xhtml" width="300" height="120"></iframe>` +
    `<iframe src="pic.svg" width="120" height="120"></iframe>` + words(8);
  const epub = writeEpub(join(dir, "framed.epub"), {
    title: "Framed",
    identifier: "urn:test:framed",
    chapters: [words(30), words(30), words(30), framed],
    files: [
      { href: "loop.xhtml", type: "application/xhtml+xml", text: spinningDocument("frame", `<iframe src="deeper.xhtml"></iframe>`) },
      { href: "deeper.xhtml", type: "application/xhtml+xml", text: spinningDocument("deeper") },
      { href: "pic.svg", type: "image/svg+xml", text: spinningSvg },
    ],
  });
  const framedServer = await startPublicationServer(epub, "Framed");
  let f;
  try {
    f = await startSession({ args: ["--size=1024x700", `brindalvoke://open?url=${framedServer.manifestUrl}`] });
    await f.waitFor("return document.getElementById('status').textContent === '완료'", 60000);
    await f.waitFor("return /^\\/ \\d+$/.test(document.getElementById('page-total').textContent)", 30000);
    // The chapter from the contents, watched from before it is asked for.
    await expectCalmWhileShown(f, "#reader-container", async () => {
      await f.cmd("POST", `/element/${await f.findElement("#toc-btn")}/click`, {});
      await f.waitFor("return [...document.querySelectorAll('#toc-list li')].some((l) => l.textContent.trim() === 'Chapter 4')", 10000);
      await f.execute("[...document.querySelectorAll('#toc-list li')].find((l) => l.textContent.trim() === 'Chapter 4').click()");
    });
    // The continuous view's frames hold the chapter too.
    await f.execute("document.getElementById('view-btn').click(); document.querySelector('.vs-opt[data-view=scroll]').click();");
    await f.waitFor("return !!document.querySelector('.cont-scroll iframe') && document.getElementById('status').textContent === '완료'", 30000);
    await expectCalmWhileShown(f, ".cont-scroll", () =>
      f.execute("const root = document.querySelector('.cont-scroll'); root.scrollTop = root.scrollHeight;"));
  } finally {
    await f?.close();
    await framedServer.close();
  }
});
