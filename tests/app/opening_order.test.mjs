// A download that crosses an opening, as a reader meets it: a deep link
// starts a slow download, the reader opens a library book meanwhile, and
// when the download ends the window keeps showing, and serving, the library
// book. The downloaded book is in the library for later.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { createServer } from "node:http";
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { startSession, makeHome, repoRoot } from "./support/driver.mjs";

const corpus = join(repoRoot, "..", "shared", "corpus");
const shown = join(corpus, "moby-dick.epub");
const remote = join(corpus, "wasteland-otf-obf.epub");
const skip = !existsSync(shown) || !existsSync(remote) ? "corpus absent" : false;

test("a download that ends after a library book was opened leaves that book in place", { skip }, async () => {
  const bytes = readFileSync(remote);
  const digest = createHash("sha256").update(bytes).digest("hex");
  let halfSent, release;
  const half = new Promise((r) => (halfSent = r));
  const released = new Promise((r) => (release = r));
  const server = createServer((req, res) => {
    const cors = { "access-control-allow-origin": "*", "access-control-expose-headers": "x-local-openable, x-content-sha256" };
    if (req.url === "/pub/manifest.json") {
      res.writeHead(200, { ...cors, "content-type": "application/webpub+json", "x-local-openable": "1", "x-content-sha256": digest });
      res.end(JSON.stringify({ metadata: { title: "The Waste Land" }, readingOrder: [] }));
    } else if (req.url === "/pub/file") {
      res.writeHead(200, { ...cors, "content-type": "application/epub+zip", "content-length": bytes.length });
      const cut = bytes.length >> 1;
      res.write(bytes.subarray(0, cut), () => halfSent());
      released.then(() => res.end(bytes.subarray(cut)));
    } else {
      res.writeHead(404, cors);
      res.end();
    }
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const home = makeHome();
  const books = join(home.env.XDG_DATA_HOME, "app.brindalvoke", "books");
  mkdirSync(books, { recursive: true });
  copyFileSync(shown, join(books, "shown.epub"));
  const link = `brindalvoke://open?url=http://127.0.0.1:${server.address().port}/pub/manifest.json`;
  let s;
  try {
    s = await startSession({ home, args: [link] });
    await half;  // the page asked for the download, and it is under way
    await s.execute("document.getElementById('library-btn').click()");
    await s.waitFor(`return document.querySelector('#library-grid .lib-card[data-file="shown.epub"] .lib-open')`, 15000);
    await s.execute(`document.querySelector('#library-grid .lib-card[data-file="shown.epub"] .lib-open').click()`);
    await s.waitFor("return document.getElementById('status').textContent === '완료'", 30000);
    const title = await s.execute("return document.getElementById('book-title').textContent");
    assert.match(title, /Moby/);

    release();
    // The download lands in the library folder; give its opening time to end.
    const end = Date.now() + 20000;
    const downloaded = () => readdirSync(books).filter((n) => n !== "shown.epub" && n.endsWith(".epub"));
    while (downloaded().length === 0 && Date.now() < end) await new Promise((r) => setTimeout(r, 100));
    assert.equal(downloaded().length, 1, readdirSync(books).join(", "));
    await new Promise((r) => setTimeout(r, 1500));

    // The page still shows the library book, and it is the open one behind
    // the base URL (the listing marks the current publication).
    const after = await s.executeAsync(`const done = arguments[arguments.length - 1];
      window.__brindalvokeInvoke("library_list").then((list) => {
        done({
          title: document.getElementById('book-title').textContent,
          current: list.filter((e) => e.current).map((e) => e.file),
          files: list.map((e) => e.file).sort(),
        });
      }, (e) => done({ error: String(e) }));`);
    assert.match(after.title, /Moby/);
    assert.deepEqual(after.current, ["shown.epub"], JSON.stringify(after));
    assert.equal(after.files.length, 2, JSON.stringify(after));
  } finally {
    release();
    await s?.close();
    await new Promise((r) => server.close(r));
  }
});
