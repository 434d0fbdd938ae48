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

// Downloads the server was on for, and broke off: the reader is told what
// happened, not to check that the server is on, and no "다운로드 중" stays
// once the opening has failed.
test("a download declared too large, or cut short, says so and leaves no 다운로드 중", { skip: !existsSync(corpusBook) && "corpus absent" }, async () => {
  const bytes = readFileSync(corpusBook);
  const server = createServer((req, res) => {
    const cors = { "access-control-allow-origin": "*", "access-control-expose-headers": "x-local-openable, x-content-sha256" };
    const [, kind, leaf] = req.url.split("/");
    if (leaf === "manifest.json") {
      res.writeHead(200, { ...cors, "content-type": "application/webpub+json", "x-local-openable": "1" });
      res.end(JSON.stringify({ metadata: { title: kind }, readingOrder: [] }));
    } else if (kind === "big") {
      res.writeHead(200, { "content-type": "application/epub+zip", "content-length": String(3 * 1024 ** 3) });
      res.write(bytes.subarray(0, 1024));
    } else if (kind === "cut") {
      res.writeHead(200, { "content-type": "application/epub+zip", "content-length": bytes.length });
      res.write(bytes.subarray(0, bytes.length >> 1), () => res.destroy());
    } else {
      res.writeHead(404, cors);
      res.end();
    }
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const base = `http://127.0.0.1:${server.address().port}`;
  let s;
  try {
    s = await startSession();
    await s.waitFor("return typeof window.__brindalvokeEvent === 'function' && !document.getElementById('library').hidden", 30000);
    for (const [kind, said] of [
      ["big", /^책 파일이 너무 커서 받을 수 없습니다\.$/],
      ["cut", /^서버가 책 파일을 끝까지 보내지 않았습니다\(알린 크기 \d+바이트 중 \d+바이트를 받고 끊겼습니다\)\. 다시 시도해 주세요\.$/],
    ]) {
      await s.execute("document.getElementById('status').textContent = ''");
      await s.execute("window.__brindalvokeEvent('open-manifest', JSON.stringify(arguments[0]))", [`${base}/${kind}/manifest.json`]);
      const text = await s.waitFor(`const t = document.getElementById('status').textContent;
        return t !== '' && t !== '여는 중' && t !== '다운로드 중' ? t : null;`, 30000);
      assert.match(text, said, kind);
      // Any progress event sent before the answer has reached the page once a later command is answered.
      assert.equal((await s.invoke("audio_base")).ok !== undefined, true);
      assert.equal(await s.execute("return document.getElementById('status').textContent"), text, `${kind}: the status line after the failure`);
      assert.equal(await s.execute("return document.getElementById('open-progress').hidden"), true, `${kind}: the progress bar`);
    }
  } finally {
    await s?.close();
    await new Promise((r) => server.close(r));
  }
});
