// Start-up of the built page in Chromium: browser mode, and shell mode with a
// stub bridge standing in for the back end.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { emit, launch, nonLogCalls, openPage, serve, waitFor } from "./support/harness.mjs";

// A one-chapter book the reader can open: it needs the positions list the
// manifest links to and the chapter itself.
const MANIFEST = {
  metadata: { title: "테스트 책", identifier: "urn:test:1" },
  links: [
    {
      href: "positions.json",
      rel: "http://readium.org/position-list",
      type: "application/vnd.readium.position-list+json",
    },
  ],
  readingOrder: [{ href: "c1.xhtml", type: "application/xhtml+xml" }],
};
const POSITIONS = {
  total: 1,
  positions: [
    { href: "c1.xhtml", type: "application/xhtml+xml", locations: { position: 1, progression: 0, totalProgression: 0 } },
  ],
};
const CHAPTER =
  '<?xml version="1.0" encoding="utf-8"?>\n' +
  '<html xmlns="http://www.w3.org/1999/xhtml" lang="ko"><head><title>1장</title></head>' +
  '<body><h1>1장</h1><p id="p2">본문</p></body></html>';

let server;
let browser;

before(async () => {
  server = await serve({
    "/fixtures/book/manifest.json": { body: MANIFEST },
    "/fixtures/book/positions.json": { type: "application/vnd.readium.position-list+json", body: POSITIONS },
    "/fixtures/book/c1.xhtml": { type: "application/xhtml+xml", body: CHAPTER },
    "/fixtures/elsewhere.html": { type: "text/html", body: "<!doctype html><title>elsewhere</title><p>away</p>" },
  });
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

const text = (page, sel) => page.locator(sel).textContent();
const hidden = (page, sel) => page.locator(sel).evaluate((el) => el.hidden);

describe("browser mode", () => {
  it("starts without the shell: no subscriptions, library and shell-only buttons hidden", async () => {
    const { page, context, pageErrors } = await openPage(browser);
    await page.goto(`${server.origin}/index.html`);
    await page.waitForLoadState("load");
    await waitFor(() => hidden(page, "#open-btn"));
    assert.equal(await page.evaluate(() => typeof window.__brindalvokeEvent), "undefined");
    assert.equal(await hidden(page, "#library"), true);
    assert.equal(await hidden(page, "#library-btn"), true);
    assert.equal(await hidden(page, "#wipe-data-btn"), true);
    assert.equal(await hidden(page, "#about-btn"), false);
    assert.equal(await text(page, "#status"), "");
    assert.equal(await page.evaluate(() => document.documentElement.lang), "ko");
    assert.equal(await page.title(), "brindalvoke");
    assert.deepEqual(pageErrors, []);
    assert.deepEqual(await page.evaluate(() => window.__cspViolations), []);
    await context.close();
  });

  it("shows the open button with ?debug and ignores ?epub", async () => {
    const { page, context } = await openPage(browser);
    await page.goto(`${server.origin}/index.html?debug&epub=/tmp/a.epub`);
    await page.waitForLoadState("load");
    await page.waitForTimeout(200);
    assert.equal(await hidden(page, "#open-btn"), false);
    assert.equal(await text(page, "#status"), "");
    assert.equal(await hidden(page, "#open-progress"), true);
    await context.close();
  });

  it("opens ?manifest resolved against the page and reports a failure with its raw text", async () => {
    const { page, context } = await openPage(browser);
    await page.goto(`${server.origin}/index.html?manifest=fixtures/book/manifest.json%233`);
    await waitFor(async () => (await text(page, "#status")) === "완료");
    assert.equal(await text(page, "#book-title"), "테스트 책");
    assert.ok(server.requests.includes("/fixtures/book/manifest.json"));

    await page.goto(`${server.origin}/index.html?manifest=fixtures/missing.json`);
    await waitFor(async () => (await text(page, "#status")).startsWith("error: "));
    assert.equal(
      await text(page, "#status"),
      "error: Error: 서버에서 책을 받지 못했습니다. 서버가 켜져 있는지 확인해 주세요.",
    );
    await context.close();
  });

  it("the about button and the library logo show the About screen", async () => {
    const { page, context } = await openPage(browser);
    await page.goto(`${server.origin}/index.html`);
    await page.waitForLoadState("load");
    await page.evaluate(() => document.getElementById("about-btn").click());
    assert.equal(await hidden(page, "#about"), false);
    await page.click("#about-close");
    assert.equal(await hidden(page, "#about"), true);
    await context.close();
  });
});

/** A stub back end: `answers` maps a command to a value or to a function of the arguments. */
function stub(answers = {}) {
  return async (cmd, args) => {
    if (cmd in answers) {
      const a = answers[cmd];
      return typeof a === "function" ? a(args) : a;
    }
    if (cmd === "plugin:event|listen") return 1;
    if (cmd === "plugin:log|log") return null;
    if (cmd === "initial_page" || cmd === "initial_deep_link") return null;
    if (cmd === "library_list" || cmd === "tts_list_voices") return [];
    throw `Command ${cmd} not found`;
  };
}

describe("shell start-up with a stub bridge", () => {
  it("subscribes in order, asks for the initial page, then the deep link, then shows the library", async () => {
    const { page, context, calls } = await openPage(browser, { bridge: stub() });
    await page.goto(`${server.origin}/index.html`);
    await waitFor(() => page.locator("#library").evaluate((el) => !el.hidden));
    // Showing the library loads its list, so that request closes the sequence.
    await waitFor(() => calls.some((c) => c.cmd === "library_list") && calls.some((c) => c.cmd === "tts_list_voices"));
    const sequence = nonLogCalls(calls).map((c) => (c.cmd === "plugin:event|listen" ? `listen ${c.args.event}` : c.cmd));
    // The read-aloud panel listens for voice downloads, then reads the voice list, beside the start-up.
    const readAloud = ["listen tts-voice-progress", "tts_list_voices"];
    assert.deepEqual(sequence.filter((c) => readAloud.includes(c)), readAloud);
    assert.deepEqual(
      sequence.filter((c) => !readAloud.includes(c)),
      [
        "plugin:app|version", // usage events decide on the version first
        "listen open-progress",
        "listen open-manifest",
        "listen open-error",
        "listen open-page",
        "initial_page",
        "initial_deep_link",
        "library_list",
      ],
    );
    assert.equal(await hidden(page, "#library-btn"), false);
    assert.equal(await hidden(page, "#wipe-data-btn"), false);
    assert.equal(await hidden(page, "#open-btn"), true);
    await context.close();
  });

  it("navigates to the initial page and never asks for the deep link", async () => {
    const target = `${server.origin}/fixtures/elsewhere.html`;
    const { page, context, calls } = await openPage(browser, { bridge: stub({ initial_page: target }) });
    await page.goto(`${server.origin}/index.html`);
    await page.waitForURL(target);
    assert.equal(await page.locator("p").textContent(), "away");
    // The log entry is sent just before the page leaves; it may land a moment later.
    await waitFor(() => calls.some((c) => c.cmd === "plugin:log|log" && c.args.message === `page navigate: ${target}`));
    assert.ok(!calls.some((c) => c.cmd === "initial_deep_link"));
    await context.close();
  });

  it("refuses a non-http initial page and stops there", async () => {
    const { page, context, calls } = await openPage(browser, { bridge: stub({ initial_page: "file:///etc/passwd" }) });
    await page.goto(`${server.origin}/index.html`);
    await waitFor(async () => (await text(page, "#status")) === "링크 주소가 올바르지 않습니다.");
    await page.waitForTimeout(200);
    assert.equal(page.url(), `${server.origin}/index.html`);
    assert.ok(!calls.some((c) => c.cmd === "initial_deep_link"));
    assert.equal(await hidden(page, "#library"), true);
    const refusal = calls.find((c) => c.cmd === "plugin:log|log" && c.args.level === 5);
    assert.equal(refusal?.args.message, "page 딥링크 거부 — http(s) 아님: file:///etc/passwd");
    await context.close();
  });

  it("opens the initial deep link and logs it", async () => {
    const link = `${server.origin}/fixtures/book/manifest.json#chapter.xhtml#p2`;
    const { page, context, calls } = await openPage(browser, { bridge: stub({ initial_deep_link: link }) });
    await page.goto(`${server.origin}/index.html`);
    await waitFor(async () => (await text(page, "#status")) === "완료");
    assert.equal(await text(page, "#book-title"), "테스트 책");
    assert.equal(await hidden(page, "#library"), true);
    await waitFor(() => calls.some((c) => c.cmd === "plugin:log|log" && c.args.message.startsWith("book opened:")));
    const opened = calls.find((c) => c.cmd === "plugin:log|log" && c.args.message.startsWith("book opened:"));
    assert.equal(opened.args.message, `book opened: ${server.origin}/fixtures/book/manifest.json`);
    assert.equal(opened.args.level, 3);
    await context.close();
  });

  it("a failed deep link shows the page error-text sentence", async () => {
    const { page, context, calls } = await openPage(browser, {
      bridge: stub({ initial_deep_link: `${server.origin}/fixtures/nothing.json` }),
    });
    await page.goto(`${server.origin}/index.html`);
    await waitFor(async () => (await text(page, "#status")).includes("서버"));
    assert.equal(await text(page, "#status"), "서버에서 책을 받지 못했습니다. 서버가 켜져 있는지 확인해 주세요.");
    await waitFor(() => calls.some((c) => c.cmd === "plugin:log|log" && c.args.message.startsWith("book open failed:")));
    await context.close();
  });

  it("keeps the library hidden while ?manifest= opens a book, but not for a bare key", async () => {
    const withValue = await openPage(browser, { bridge: stub() });
    await withValue.page.goto(`${server.origin}/index.html?manifest=fixtures/book/manifest.json`);
    await waitFor(() => withValue.calls.some((c) => c.cmd === "initial_deep_link"));
    await waitFor(async () => (await text(withValue.page, "#status")) === "완료");
    assert.equal(await hidden(withValue.page, "#library"), true);
    assert.ok(!withValue.calls.some((c) => c.cmd === "library_list"));
    await withValue.context.close();

    const bare = await openPage(browser, { bridge: stub() });
    await bare.page.goto(`${server.origin}/index.html?manifest`);
    await waitFor(() => bare.page.locator("#library").evaluate((el) => !el.hidden));
    await bare.context.close();
  });

  it("hands ?epub to open_epub and ?autoload http addresses to open_epub_url with {url} only", async () => {
    const base = `${server.origin}/fixtures/book/`;
    const first = await openPage(browser, { bridge: stub({ open_epub: base }) });
    await first.page.goto(`${server.origin}/index.html?epub=%2Ftmp%2Fa%20b.epub&autoload=https://x/y.epub`);
    await waitFor(async () => (await text(first.page, "#status")) === "완료");
    assert.deepEqual(first.calls.find((c) => c.cmd === "open_epub").args, { path: "/tmp/a b.epub" });
    assert.ok(!first.calls.some((c) => c.cmd === "open_epub_url"));
    assert.equal(await hidden(first.page, "#library"), true);
    await first.context.close();

    const second = await openPage(browser, { bridge: stub({ open_epub_url: base }) });
    await second.page.goto(`${server.origin}/index.html?autoload=HTTPS://pub.example/b.epub`);
    await waitFor(async () => (await text(second.page, "#status")) === "완료");
    assert.deepEqual(second.calls.find((c) => c.cmd === "open_epub_url").args, { url: "HTTPS://pub.example/b.epub" });
    await second.context.close();

    const failing = await openPage(browser, { bridge: stub({ open_epub: () => { throw "파일을 열 수 없습니다: /nope.epub"; } }) });
    await failing.page.goto(`${server.origin}/index.html?epub=/nope.epub`);
    await waitFor(async () => (await text(failing.page, "#status")).startsWith("error: "));
    assert.equal(await text(failing.page, "#status"), "error: 파일을 열 수 없습니다: /nope.epub");
    await waitFor(() => hidden(failing.page, "#open-progress"));
    await failing.context.close();
  });

  it("shows open-error texts and remembers the userMessage for a failed opening right after", async () => {
    const { page, context, calls } = await openPage(browser, { bridge: stub() });
    await page.goto(`${server.origin}/index.html`);
    await waitFor(() => calls.some((c) => c.cmd === "initial_deep_link"));

    await emit(page, "open-error", { detail: "connect refused" });
    assert.equal(await text(page, "#status"), "책을 열지 못했습니다. 잠시 후 다시 시도해 주세요.");
    await emit(page, "open-error", null);
    assert.equal(await text(page, "#status"), "책을 열지 못했습니다. 잠시 후 다시 시도해 주세요.");

    const sentence = "로컬 네트워크 항목에서 이 앱을 허용해 주세요.";
    await emit(page, "open-error", { detail: "os error 65", userMessage: sentence });
    assert.equal(await text(page, "#status"), sentence);
    await page.evaluate(() => (document.getElementById("status").textContent = ""));
    await emit(page, "open-manifest", `${server.origin}/fixtures/missing.json`);
    await waitFor(async () => (await text(page, "#status")) === sentence);
    const logged = calls.filter((c) => c.cmd === "plugin:log|log").map((c) => c.args.message);
    assert.ok(logged.includes("open-error os error 65"), logged.join("\n"));
    await context.close();
  });

  it("drives the progress bar and status line from open-progress while a download runs", async () => {
    // A download that never answers: its events are the ones that count.
    const { page, context, calls } = await openPage(browser, { bridge: stub({ open_epub_url: () => new Promise(() => {}) }) });
    await page.goto(`${server.origin}/index.html?epub=${encodeURIComponent("http://books.example/pub/file")}`);
    await waitFor(() => calls.some((c) => c.cmd === "initial_deep_link") && calls.some((c) => c.cmd === "open_epub_url"));
    await emit(page, "open-progress", { phase: "download", done: 40, total: 100 });
    assert.equal(await text(page, "#status"), "다운로드 중");
    assert.equal(await page.getAttribute("#open-progress", "aria-valuenow"), "40");
    assert.equal(await hidden(page, "#open-progress"), false);
    await emit(page, "open-progress", { phase: "download", done: 10, total: null });
    assert.equal(await page.locator("#open-progress").evaluate((el) => el.classList.contains("indeterminate")), true);
    await emit(page, "open-progress", { phase: "open" });
    assert.equal(await text(page, "#status"), "여는 중");
    await emit(page, "open-progress", { phase: "download", finished: true });
    assert.equal(await page.getAttribute("#open-progress", "aria-valuenow"), "100");
    await emit(page, "open-progress", "");
    await context.close();
  });

  it("forwards console errors, warnings and information lines with their causes; other methods stay local", async () => {
    const { page, context, calls } = await openPage(browser, { bridge: stub() });
    await page.goto(`${server.origin}/index.html`);
    await waitFor(() => calls.some((c) => c.cmd === "initial_deep_link"));
    await page.evaluate(() => {
      let err = new Error("top");
      for (let i = 7; i >= 1; i--) err = new Error("wrap " + i, { cause: err });
      console.error("failed:", err);
      console.warn("careful", { n: 1 });
      console.info("note");
      console.log("not forwarded");
      console.debug("not forwarded either");
    });
    await waitFor(() => calls.filter((c) => c.cmd === "plugin:log|log").length >= 3);
    const logs = calls.filter((c) => c.cmd === "plugin:log|log").map((c) => c.args);
    const error = logs.find((l) => l.level === 5 && l.message.startsWith("failed: "));
    assert.ok(error);
    assert.equal(error.message.split("Caused by: ").length - 1, 5);
    assert.ok(logs.some((l) => l.level === 4 && l.message === 'careful {"n":1}'));
    assert.ok(logs.some((l) => l.level === 3 && l.message === "note"));
    assert.ok(!logs.some((l) => l.message.includes("not forwarded")));
    await context.close();
  });

  it("logs uncaught errors and unhandled rejections through the hooks", async () => {
    const { page, context, calls } = await openPage(browser, { bridge: stub() });
    await page.goto(`${server.origin}/index.html`);
    await waitFor(() => calls.some((c) => c.cmd === "initial_deep_link"));
    await page.evaluate(() => {
      setTimeout(() => {
        throw new TypeError("kaboom");
      }, 0);
      Promise.reject();
      Promise.reject(new Error("nope"));
    });
    const messages = () => calls.filter((c) => c.cmd === "plugin:log|log").map((c) => c.args.message);
    await waitFor(() => messages().filter((m) => m.startsWith("uncaught") || m.startsWith("unhandledrejection")).length >= 3);
    assert.ok(messages().some((m) => m.startsWith("uncaught TypeError: kaboom")), messages().join("\n"));
    assert.ok(messages().includes("unhandledrejection (사유 없음)"));
    assert.ok(messages().some((m) => m.startsWith("unhandledrejection Error: nope")));
    await context.close();
  });

  it("a refused subscription is logged as deep-link init and the page still starts", async () => {
    const bridge = stub({
      "plugin:event|listen": (args) => {
        if (args.event === "open-error") throw "Command plugin:event|listen not allowed by ACL";
        return 1;
      },
    });
    const { page, context, calls } = await openPage(browser, { bridge });
    await page.goto(`${server.origin}/index.html`);
    await waitFor(() =>
      calls.some((c) => c.cmd === "plugin:log|log" && c.args.message.startsWith("deep-link init")),
    );
    const msg = calls.find((c) => c.cmd === "plugin:log|log" && c.args.message.startsWith("deep-link init")).args.message;
    assert.equal(msg, "deep-link init Command plugin:event|listen not allowed by ACL");
    assert.ok(!calls.some((c) => c.cmd === "initial_page"));
    assert.equal(await hidden(page, "#open-btn"), true);
    await context.close();
  });

  it("rafshim replaces animation frames in the page and in frames it creates", async () => {
    const { page, context } = await openPage(browser, { bridge: stub() });
    await page.goto(`${server.origin}/index.html?rafshim`);
    const result = await page.evaluate(async () => {
      const own = /\bsetTimeout\b|=>/.test(String(window.requestAnimationFrame));
      const f = document.createElement("iframe");
      f.src = "about:blank";
      const loaded = new Promise((r) => f.addEventListener("load", r));
      document.body.appendChild(f);
      await loaded;
      await new Promise((r) => setTimeout(r, 0));
      const inFrame = !/\[native code\]/.test(String(f.contentWindow.requestAnimationFrame));
      const t = await new Promise((r) => window.requestAnimationFrame(r));
      return { own, inFrame, t: typeof t };
    });
    assert.deepEqual(result, { own: true, inFrame: true, t: "number" });
    await context.close();
  });
});
