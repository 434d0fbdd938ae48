// wipe_app_data in the real program: the application's folders go, the
// answer lists them, and the process then ends with status 0.
import { test } from "node:test";
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { binaryPath, makeHome } from "./support/driver.mjs";

const id = "app.brindalvoke";

test("the wipe deletes the application's folders and the process exits 0", async () => {
  const home = makeHome();
  const e = home.env;
  const data = join(e.XDG_DATA_HOME, id), cache = join(e.XDG_CACHE_HOME, id);
  const config = join(e.XDG_CONFIG_HOME, id), state = join(e.XDG_STATE_HOME, id);
  mkdirSync(join(data, "books"), { recursive: true });
  writeFileSync(join(data, "books", "a.epub"), "x");
  mkdirSync(join(data, "voices"), { recursive: true });
  mkdirSync(cache, { recursive: true });
  writeFileSync(join(cache, "c"), "x");
  // No configuration folder: it is passed over silently.
  writeFileSync(join(e.XDG_DATA_HOME, "neighbour.txt"), "kept");

  // The driver starts the program through a wrapper that records its exit status.
  const statusFile = join(home.home, "exit-status");
  const wrapper = join(home.home, "brindalvoke-wrapper");
  writeFileSync(wrapper, `#!/bin/sh\n"${binaryPath}" "$@"\necho $? > "${statusFile}"\n`);
  chmodSync(wrapper, 0o755);
  process.env.BRINDALVOKE_BIN = wrapper;
  const { startSession } = await import("./support/driver.mjs?wipe");
  const s = await startSession({ home: { ...home, cleanup: () => {} } });
  try {
    const answer = await s.invoke("wipe_app_data");
    assert.equal(existsSync(statusFile), false, "the answer reaches the page before the process ends");
    assert.equal(answer.ok, true, JSON.stringify(answer));
    // The log folder's parent exists once the program has logged.
    const expected = [data, cache, ...(answer.value.includes(state) ? [state] : [])];
    assert.deepEqual(answer.value, expected);
    assert.ok(!answer.value.includes(config));
    const end = Date.now() + 10000;
    while (!existsSync(statusFile) && Date.now() < end) await new Promise((r) => setTimeout(r, 100));
    assert.equal(readFileSync(statusFile, "utf8").trim(), "0");
    assert.equal(existsSync(data), false);
    assert.equal(existsSync(cache), false);
    assert.equal(readFileSync(join(e.XDG_DATA_HOME, "neighbour.txt"), "utf8"), "kept");
  } finally {
    await s.close();
    try { home.cleanup(); } catch { /* GPU caches may still be written by departing helpers */ }
  }
});
