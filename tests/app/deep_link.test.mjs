// Deep links in the real program: the first start's link answers the page's
// initial_deep_link, and a link of a second start reaches the running page as
// "open-manifest", which the page follows by fetching the manifest.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createServer } from "node:http";
import { existsSync, readFileSync } from "node:fs";
import { startSession, makeHome, binaryPath, until } from "./support/driver.mjs";
import { manifestServer } from "./support/manifest_server.mjs";

test("the first start's link is the page's initial deep link", async () => {
  const server = await manifestServer();
  const manifest = `http://127.0.0.1:${server.port}/pub/manifest.json`;
  let s;
  try {
    s = await startSession({ args: [`brindalvoke://open?url=${manifest}`] });
    assert.deepEqual(await s.invoke("initial_deep_link"), { ok: true, value: manifest });
    assert.deepEqual(await s.invoke("initial_page"), { ok: true, value: null });
    await until(() => server.seen.includes("/pub/manifest.json"), "the page to fetch the manifest");
  } finally {
    await s?.close();
    await server.close();
  }
});

test("a second start's link reaches the running page as open-manifest", async () => {
  const server = await manifestServer();
  const home = makeHome();
  const base = `http://127.0.0.1:${server.port}`;
  const first = spawn(binaryPath, [`brindalvoke://open?url=${base}/first/manifest.json`], { env: home.env, stdio: "ignore" });
  try {
    // The page has asked initial_deep_link once it fetched the first link's manifest.
    await until(() => server.seen.includes("/first/manifest.json"), "the first manifest fetch");
    const link = `brindalvoke://open?manifest=${encodeURIComponent(base + "/second/manifest.json")}&loc=3`;
    const second = spawn(binaryPath, [link], { env: home.env, stdio: "ignore" });
    assert.equal(await new Promise((r) => second.once("exit", r)), 0);
    await until(() => server.seen.includes("/second/manifest.json"), "the forwarded link's manifest fetch");
    assert.equal(first.exitCode, null, "the first instance keeps running");
    assert.ok(existsSync(home.logFile) && readFileSync(home.logFile, "utf8").includes(link));
  } finally {
    first.kill("SIGTERM");
    await new Promise((r) => (first.exitCode !== null ? r() : first.once("exit", r)));
    home.cleanup();
    await server.close();
  }
});

// Links no reader should follow, given at the first start: each says it was
// refused and why, and the library is on screen, not an empty reader.
test("a refused link at the first start says why, over the library", async () => {
  const server = createServer((req, res) => {
    res.writeHead(302, { location: "file:///etc/passwd", "access-control-allow-origin": "*" });
    res.end();
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const base = `http://127.0.0.1:${server.address().port}`;
  const because = (reason) => `링크를 열지 않았습니다. ${reason}`;
  const cases = [
    ["file:///etc/passwd", because("file: 주소는 열 수 없습니다. http나 https 주소의 책만 엽니다.")],
    ["data:application/json,{}", because("data: 주소는 열 수 없습니다. http나 https 주소의 책만 엽니다.")],
    ["javascript:alert(1)", because("javascript: 주소는 열 수 없습니다. http나 https 주소의 책만 엽니다.")],
    [`${base}/redirect/manifest.json`, because("서버가 열 수 없는 주소로 넘겼습니다.")],
    [`${base}/a\u0000b/manifest.json`, because("주소에 쓸 수 없는 제어 문자(NUL 같은)가 들어 있습니다.")],
    [`${base}/${"a".repeat(120_000)}`, because(`주소가 너무 깁니다(${(base.length + 120_001).toLocaleString("en-US")}자, 상한 8,192자).`)],
  ];
  try {
    for (const [address, said] of cases) {
      const s = await startSession({ args: [`brindalvoke://open?url=${encodeURIComponent(address)}`] });
      try {
        const shown = await s.waitFor(`const t = document.getElementById('status').textContent;
          return t.startsWith('링크를') && !document.getElementById('library').hidden ? t : null;`, 30000)
          .catch(async () => assert.fail(`${address.slice(0, 60)}: ${JSON.stringify(await s.execute(
            "return [document.getElementById('status').textContent, document.getElementById('library').hidden]"))}`));
        assert.equal(shown, said, address.slice(0, 60));
      } finally {
        await s.close();
      }
    }
  } finally {
    await new Promise((r) => server.close(r));
  }
});
