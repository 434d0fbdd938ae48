// open_epub_url in the real program: the download runs off the main loop, so
// the page keeps answering while the bytes arrive, its "open-progress" events
// arrive in order, and the answer is the base URL of the opened publication.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { startSession, repoRoot } from "./support/driver.mjs";

const corpusBook = join(repoRoot, "..", "shared", "corpus", "moby-dick.epub");

test("a remote publication downloads while the page stays responsive", { skip: !existsSync(corpusBook) && "corpus absent" }, async () => {
  const bytes = readFileSync(corpusBook);
  let halfSent;
  const half = new Promise((r) => (halfSent = r));
  const server = createServer((req, res) => {
    res.writeHead(200, { "content-type": "application/epub+zip", "content-length": bytes.length });
    const cut = bytes.length >> 1;
    res.write(bytes.subarray(0, cut), () => halfSent());
    setTimeout(() => res.end(bytes.subarray(cut)), 2000);
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const url = `http://127.0.0.1:${server.address().port}/books/moby-dick.epub`;
  let s;
  try {
    s = await startSession();
    await s.execute(`
      window.__seen = [];
      const original = window.__brindalvokeEvent;
      window.__brindalvokeEvent = (name, payload) => {
        window.__seen.push([name, payload]);
        return original && original(name, payload);
      };
      window.webkit.messageHandlers.brindalvoke
        .postMessage(JSON.stringify({ cmd: "open_epub_url", args: { url: arguments[0] } }))
        .then((r) => (window.__answer = JSON.parse(r)), (e) => (window.__answer = { thrown: String(e) }));`, [url]);
    await half;
    const t0 = Date.now();
    const during = await s.execute("return { answered: window.__answer !== undefined, events: window.__seen.length }");
    assert.ok(Date.now() - t0 < 1500, "the page answered a script while the download was running");
    assert.equal(during.answered, false);

    const answer = await s.waitFor("return window.__answer", 20000);
    assert.equal(answer.ok, true, JSON.stringify(answer));
    assert.match(answer.value, /^epub:\/\/localhost\/[0-9a-f]{32}\/$/);
    const progress = (await s.execute("return window.__seen"))
      .filter(([name]) => name === "open-progress")
      .map(([, p]) => p);
    assert.equal(progress[0], '{"done":0,"phase":"download","total":null}');
    assert.equal(progress.at(-2), '{"finished":true,"phase":"download"}');
    assert.equal(progress.at(-1), '{"phase":"open"}');
    assert.ok(progress.some((p) => p.includes(`"done":${bytes.length},`)), progress.join("\n"));
  } finally {
    await s?.close();
    await new Promise((r) => server.close(r));
  }
});
