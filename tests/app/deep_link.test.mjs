// Deep links in the real program: the first start's link answers the page's
// initial_deep_link, and a link of a second start reaches the running page as
// "open-manifest", which the page follows by fetching the manifest.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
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
