// The "epub" scheme in the real window: a corpus publication copied into the
// library folder, made current with open_epub, and read by the page under
// its base URL across origins (app://localhost -> epub://localhost).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, existsSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { startSession, makeHome, repoRoot } from "./support/driver.mjs";

const moby = join(repoRoot, "..", "shared", "corpus", "moby-dick.epub");
const skip = existsSync(moby) ? false : "moby-dick.epub not found under ../shared/corpus";

let s, books;
before(async () => {
  if (skip) return;
  const home = makeHome();
  books = join(home.env.XDG_DATA_HOME, "app.brindalvoke", "books");
  mkdirSync(books, { recursive: true });
  copyFileSync(moby, join(books, "moby-dick.epub"));
  s = await startSession({ home });
});
after(async () => { await s?.close(); });

// Runs fetches in the page and reports what the page can read of them.
function pageFetch(session, requests) {
  return session.executeAsync(
    `const done = arguments[arguments.length - 1];
     Promise.all(arguments[0].map(async ([url, headers]) => {
       try {
         const r = await fetch(url, { headers });
         const body = new Uint8Array(await r.arrayBuffer());
         return { status: r.status, bookKey: r.headers.get("x-book-key"), contentRange: r.headers.get("content-range"),
                  length: r.headers.get("content-length"), type: r.headers.get("content-type"),
                  size: body.length, text: new TextDecoder().decode(body.slice(0, 400)) };
       } catch (e) { return { error: String(e) }; }
     })).then(done);`,
    [requests]);
}

test("manifest, positions, a chapter and a Range under the base URL", { skip }, async () => {
  const opened = await s.invoke("open_epub", { path: join(books, "moby-dick.epub") });
  assert.equal(opened.ok, true, JSON.stringify(opened));
  const base = opened.value;
  assert.match(base, /^epub:\/\/localhost\/[0-9a-f]{32}\/$/);

  const [manifest, positions] = await pageFetch(s, [[base + "manifest.json", {}], [base + "positions.json", {}]]);
  assert.equal(manifest.status, 200, JSON.stringify(manifest));
  assert.equal(manifest.type, "application/webpub+json");
  assert.match(manifest.bookKey ?? "", /^[0-9a-f]{16}$/, "x-book-key is readable across origins");
  assert.equal(positions.status, 200);
  assert.equal(positions.type, "application/vnd.readium.position-list+json");

  const full = await s.executeAsync(
    `const done = arguments[0]; fetch(${JSON.stringify(base + "manifest.json")}).then((r) => r.json()).then(done, (e) => done(String(e)));`);
  const href = full.readingOrder[1]?.href ?? full.readingOrder[0].href;
  const [chapter, part, wrongToken] = await pageFetch(s, [
    [base + href, {}],
    [base + href, { Range: "bytes=0-99" }],
    ["epub://localhost/" + "0".repeat(32) + "/manifest.json", {}],
  ]);
  assert.equal(chapter.status, 200);
  assert.match(chapter.type, /html|xml/);
  assert.ok(chapter.size > 100);
  assert.equal(part.status, 206);
  assert.equal(part.contentRange, `bytes 0-99/${chapter.size}`, "Content-Range is readable across origins");
  assert.equal(part.size, 100);
  assert.equal(part.text, chapter.text.slice(0, part.text.length));
  assert.equal(wrongToken.status ?? 404, 404);
});

// The bridge's reply text as the page receives it (WebDriver would reorder keys).
async function rawInvoke(session, cmd, args = {}) {
  const text = await session.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.webkit.messageHandlers.brindalvoke.postMessage(JSON.stringify({ cmd: arguments[0], args: arguments[1] }))
       .then(done, (e) => done(JSON.stringify({ thrown: String(e) })));`,
    [cmd, args]);
  return JSON.parse(text);
}

test("the library lists the open publication as current, with its cover served", { skip }, async () => {
  const list = await rawInvoke(s, "library_list");
  assert.equal(list.ok, true, JSON.stringify(list));
  assert.equal(list.value.length, 1);
  const [entry] = list.value;
  assert.deepEqual(Object.keys(entry),
    ["file", "kind", "title", "author", "identifier", "cover", "size", "openedAt", "readable", "current"]);
  assert.equal(entry.file, "moby-dick.epub");
  assert.equal(entry.current, true);
  assert.equal(entry.readable, true);
  if (entry.cover) {
    const [cover] = await pageFetch(s, [[entry.cover, {}]]);
    assert.equal(cover.status, 200);
    assert.match(cover.type, /^image\//);
  }
});

test("reopening from the library changes the book key in a later second", { skip }, async () => {
  const opened = await s.invoke("library_open", { file: "moby-dick.epub" });
  assert.equal(opened.ok, true, JSON.stringify(opened));
  const [first] = await pageFetch(s, [[opened.value + "manifest.json", {}]]);
  await new Promise((r) => setTimeout(r, 1100));
  const [same] = await pageFetch(s, [[opened.value + "manifest.json", {}]]);
  assert.equal(same.bookKey, first.bookKey);
  await s.invoke("library_open", { file: "moby-dick.epub" });
  const [second] = await pageFetch(s, [[opened.value + "manifest.json", {}]]);
  assert.notEqual(second.bookKey, first.bookKey);
  const removed = await s.invoke("library_remove", { file: "moby-dick.epub" });
  assert.deepEqual(removed, { ok: false, error: "지금 읽는 책은 지울 수 없습니다." });
});

test("annotations of the open publication go through the bridge unchanged", { skip }, async () => {
  assert.deepEqual(await rawInvoke(s, "annots_load"), { ok: true, value: null });
  assert.deepEqual(await rawInvoke(s, "annots_save", { json: '[{"page":1}]' }), { ok: true, value: null });
  assert.deepEqual(await rawInvoke(s, "annots_load"), { ok: true, value: '[{"page":1}]' });
  assert.deepEqual(await rawInvoke(s, "annots_save", { json: " [] " }), { ok: true, value: null });
  assert.equal(existsSync(join(books, "moby-dick.epub.annots.json")), false);
});
