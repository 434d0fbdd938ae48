// A publication's own scripts never run in the real program: not in the
// navigator's frames, not in the frames of the continuous view, not in the
// frames that measure pages or item heights. The book carries an inline
// script, a script file of its own and an event-handler attribute; each
// would leave a trace in its document, in the page's window and in local
// storage (every one of these frames shares the page's origin).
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
  await s.waitFor("return /\\d/.test(document.getElementById('page-total').textContent)", 30000);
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
