// The page inside the real program: the start page comes up on the library
// screen, and the page's console output reaches the application log.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { startSession } from "./support/driver.mjs";

let s;
before(async () => {
  s = await startSession();
});
after(async () => {
  await s?.close();
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function logLineWith(text, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const log = existsSync(s.home.logFile) ? readFileSync(s.home.logFile, "utf8") : "";
    const at = log.indexOf(text);
    if (at >= 0) {
      const start = log.lastIndexOf("\n", at) + 1;
      return log.slice(start);
    }
    if (Date.now() > end) throw new Error(`log never got ${JSON.stringify(text)}:\n${log}`);
    await sleep(100);
  }
}

test("the start page shows the library screen with the shell's buttons", async (t) => {
  const probe = await s.invoke("initial_page");
  if (!probe.ok && probe.error === "Command initial_page not found") {
    t.skip("the back end does not offer initial_page yet");
    return;
  }
  await s.waitFor("return document.getElementById('library') && !document.getElementById('library').hidden");
  const facts = await s.execute(`return {
    lang: document.documentElement.lang,
    libraryBtn: document.getElementById('library-btn').hidden,
    openBtn: document.getElementById('open-btn').hidden,
    wipe: document.getElementById('wipe-data-btn').hidden,
    heading: document.querySelector('#library .lib-h1').textContent,
    status: document.getElementById('status').textContent,
    events: typeof window.__brindalvokeEvent,
  }`);
  assert.deepEqual(facts, {
    lang: "ko",
    libraryBtn: false,
    openBtn: true,
    wipe: false,
    heading: "서재",
    status: "",
    events: "function",
  });
});

test("console errors, warnings and uncaught errors reach the log file with the target webview", async () => {
  await s.execute(`
    const inner = new Error("disk full");
    console.error("page-test failure:", new Error("save failed", { cause: inner }));
    console.warn("page-test warning");
    console.log("page-test plain log");
    setTimeout(() => { throw new TypeError("page-test uncaught"); }, 0);
  `);
  const error = await logLineWith("page-test failure:");
  assert.match(error, /^\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[ERROR\]\[webview\] page-test failure: Error: save failed/);
  assert.match(error, /\nCaused by: Error: disk full/);
  assert.match(await logLineWith("page-test warning"), /\[WARN\]\[webview\] page-test warning/);
  assert.match(await logLineWith("page-test uncaught"), /\[ERROR\]\[webview\] uncaught TypeError: page-test uncaught/);
  const log = readFileSync(s.home.logFile, "utf8");
  assert.ok(!log.includes("page-test plain log"), "console.log stays in the page");
});
