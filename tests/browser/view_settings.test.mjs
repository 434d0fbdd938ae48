// The view settings panel in Chromium on a small generated book: a table of
// window widths and clicks against the font size label, the marked options,
// the narrow-window notice, the reader's background and what reached the
// navigator's frame; a book opened after a choice shows the same look; and
// the wipe button asks first and reports a failure.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { emit, launch, openPage, saveScreenshot, serve, waitFor } from "./support/harness.mjs";
import { columnsBody, webpubRoutes } from "./support/webpub.mjs";

let server;
let browser;

const book = (dir, id) =>
  webpubRoutes(dir, {
    id,
    chapters: [
      { href: "one.xhtml", title: "One", body: "<p>The first chapter, with some words in it.</p>" + columnsBody(3, "one") },
      { href: "two.xhtml", title: "Two", body: columnsBody(2, "two") },
    ],
  });

before(async () => {
  server = await serve({ ...book("look", "urn:test:look"), ...book("next", "urn:test:next") });
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

const text = (page, sel) => page.locator(sel).textContent();

async function openBook(page, dir = "look") {
  await page.goto(`${server.origin}/index.html?manifest=${dir}/manifest.json`);
  await waitFor(async () => (await text(page, "#status")) === "완료", { timeout: 15000 });
}

// What the reader shows now: the controls, the notice, the background and the navigator's frame.
const shown = (page) =>
  page.evaluate(() => {
    const active = (attr) => document.querySelector(`.vs-opt.active[data-${attr}]`)?.dataset[attr];
    const frame = [...document.querySelectorAll("#nav-host iframe")].find(
      (f) => f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== "hidden" && f.contentDocument?.body);
    return {
      label: document.getElementById("font-size-label").textContent,
      view: active("view"),
      theme: active("theme"),
      notice: !document.getElementById("too-narrow").hidden,
      background: getComputedStyle(document.getElementById("reader-container")).backgroundColor,
      rootStyle: frame?.contentDocument.documentElement.getAttribute("style") ?? "",
    };
  });

// Clicks a control of the settings panel, opening the panel (or, at narrow widths, the overflow menu) first.
async function clickControl(page, selector) {
  if (!(await page.locator("#view-panel").isVisible())) {
    await page.locator((await page.locator("#more-btn").isVisible()) ? "#more-btn" : "#view-btn").click();
  }
  await page.locator(selector).click();
}

const INC = "#font-inc-btn";
const DEC = "#font-dec-btn";
const theme = (t) => `.vs-opt[data-theme="${t}"]`;
const view = (v) => `.vs-opt[data-view="${v}"]`;

describe("view settings panel", () => {
  const WHITE = "rgb(255, 255, 255)";
  const rows = [
    { width: 1280, clicks: [INC, INC, INC], label: "130%", view: "2col", theme: "light", root: "--USER__fontSize: 130%" },
    { width: 1280, clicks: [DEC, DEC, DEC, DEC, DEC], label: "70%", view: "2col", theme: "light", root: "--USER__fontSize: 70%" },
    { width: 1023, clicks: [], label: "100%", view: "1col", theme: "light" },
    { width: 1024, clicks: [], label: "100%", view: "2col", theme: "light" },
    { width: 1280, clicks: [theme("sepia")], label: "100%", view: "2col", theme: "sepia", background: "rgb(250, 244, 232)", root: "--USER__backgroundColor: #FAF4E8" },
    { width: 800, clicks: [theme("dark"), INC], label: "110%", view: "1col", theme: "dark", background: "rgb(18, 18, 18)", root: "--USER__textColor: #E0E0E0" },
    { width: 1280, clicks: [theme("dark"), theme("light")], label: "100%", view: "2col", theme: "light", background: WHITE },
    { width: 1280, clicks: [view("1col")], label: "100%", view: "1col", theme: "light" },
    { width: 319, clicks: [], label: "100%", view: "1col", theme: "light", notice: true },
    { width: 320, clicks: [], label: "100%", view: "1col", theme: "light" },
  ];

  for (const row of rows) {
    it(`at ${row.width} px after ${row.clicks.length} clicks: ${row.label}, ${row.view}, ${row.theme}${row.notice ? ", notice" : ""}`, async () => {
      const { context, page, pageErrors } = await openPage(browser, { viewport: { width: row.width, height: 700 } });
      await openBook(page);
      for (const c of row.clicks) await clickControl(page, c);
      const expected = { label: row.label, view: row.view, theme: row.theme, notice: !!row.notice };
      let now;
      await waitFor(async () => {
        now = await shown(page);
        return (
          JSON.stringify({ label: now.label, view: now.view, theme: now.theme, notice: now.notice }) === JSON.stringify(expected) &&
          (!row.background || now.background === row.background) &&
          (!row.root || now.rootStyle.includes(row.root))
        );
      }, { timeout: 10000 }).catch(() => assert.fail(`${JSON.stringify(row)} shows ${JSON.stringify(now)}`));
      if (row.clicks.length > 0) await saveScreenshot(page, `view-settings-${row.width}-${row.clicks.length}.png`);
      assert.deepEqual(pageErrors, []);
      await context.close();
    });
  }

  it("a book opened after a choice shows the look the controls show, in the chosen view", async () => {
    const { context, page, pageErrors } = await openPage(browser, { bridge: shellStub() });
    await page.goto(`${server.origin}/index.html`);
    await waitFor(() => page.locator("#library").evaluate((el) => !el.hidden));
    await emit(page, "open-manifest", `${server.origin}/look/manifest.json`);
    await waitFor(async () => (await text(page, "#status")) === "완료", { timeout: 15000 });
    await clickControl(page, theme("dark"));
    await page.locator("#font-family-sel").selectOption("Batang, serif");
    await page.locator("#line-height-sel").selectOption("2");
    await clickControl(page, INC);
    await page.locator(view("scroll")).click();
    await waitFor(async () => (await page.locator(".cont-scroll").count()) === 1 && (await text(page, "#status")) === "완료", { timeout: 15000 });

    await emit(page, "open-manifest", `${server.origin}/next/manifest.json`);
    // The next book opens in the continuous view, dark, in the chosen typeface; its font size starts at 100 %.
    const look = await waitFor(() =>
      page.evaluate(() => {
        const frame = document.querySelector(".cont-item iframe");
        const root = frame?.contentDocument?.documentElement;
        if (!root || frame.contentDocument.title !== "One" || document.getElementById("status").textContent !== "완료") return null;
        return { style: root.getAttribute("style"), label: document.getElementById("font-size-label").textContent,
          view: document.querySelector(".vs-opt.active[data-view]").dataset.view,
          background: getComputedStyle(document.getElementById("reader-container")).backgroundColor };
      }), { timeout: 20000 });
    for (const part of ["--USER__backgroundColor: #121212", "--USER__textColor: #E0E0E0", "--USER__fontFamily: Batang, 'Noto Serif CJK KR', serif", "--USER__lineHeight: 2", "--USER__fontSize: 100%"]) {
      assert.ok(look.style.includes(part), `${part} in ${look.style}`);
    }
    assert.deepEqual({ label: look.label, view: look.view, background: look.background }, { label: "100%", view: "scroll", background: "rgb(18, 18, 18)" });
    await saveScreenshot(page, "view-settings-next-book.png");
    assert.deepEqual(pageErrors, []);
    await context.close();
  });

  it("a theme chosen while read-aloud speaks stops it with its message and keeps the screen", async () => {
    const { context, page, pageErrors } = await openPage(browser);
    await page.addInitScript(longSpeech);
    await openBook(page);
    await page.locator("#next-btn").click();
    const screen = () =>
      page.evaluate(() => {
        for (const f of document.querySelectorAll("#nav-host iframe")) {
          if (f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== "hidden" && f.contentDocument?.body) {
            return `${f.contentDocument.title}@${Math.round(Math.abs(f.contentDocument.scrollingElement.scrollLeft) / f.contentWindow.innerWidth)}`;
          }
        }
        return null;
      });
    await waitFor(async () => (await screen()) === "One@1");
    await page.locator("#tts-btn").click();
    await page.locator("#tts-play").click();
    await waitFor(() => page.evaluate(() => window.__speaking === true));
    assert.equal(await page.locator("#tts-stop").isDisabled(), false);
    await clickControl(page, theme("dark"));
    await waitFor(async () => (await text(page, "#status")) === "조판이 바뀌어 읽어주기를 멈췄습니다");
    assert.equal(await page.locator("#tts-stop").isDisabled(), true, "read-aloud is idle");
    assert.equal(await page.evaluate(() => window.__speaking), false);
    await waitFor(async () => (await shown(page)).rootStyle.includes("--USER__backgroundColor: #121212"));
    await page.waitForTimeout(1500);
    assert.equal(await screen(), "One@1");
    assert.deepEqual(pageErrors, []);
    await context.close();
  });

  it("the wipe button asks first, wipes on yes and reports a failure", async () => {
    for (const { answer, wipe, status, calls: expected } of [
      { answer: "Cancel", wipe: () => [], status: "", calls: ["plugin:dialog|message"] },
      { answer: "Ok", wipe: () => ["/data", "/cache"], status: "완료", calls: ["plugin:dialog|message", "wipe_app_data"] },
      { answer: "Ok", wipe: () => { throw "denied"; }, status: "앱 데이터를 지우지 못했습니다.", calls: ["plugin:dialog|message", "wipe_app_data"] },
    ]) {
      const { context, page, calls } = await openPage(browser, { bridge: shellStub({ "plugin:dialog|message": answer, wipe_app_data: wipe }) });
      await page.goto(`${server.origin}/index.html`);
      await waitFor(() => page.locator("#library").evaluate((el) => !el.hidden));
      await page.evaluate(() => { document.getElementById("status").textContent = ""; document.getElementById("wipe-data-btn").click(); });
      await waitFor(() => calls.some((c) => c.cmd === "plugin:dialog|message"));
      if (expected.length > 1) await waitFor(async () => (await text(page, "#status")) === status);
      else await page.waitForTimeout(200);
      const made = calls.filter((c) => c.cmd === "plugin:dialog|message" || c.cmd === "wipe_app_data");
      assert.deepEqual(made.map((c) => c.cmd), expected);
      assert.deepEqual({ message: made[0].args.message, title: made[0].args.title, kind: made[0].args.kind },
        { message: "받아둔 책, 읽던 위치, 설정, 로그를 모두 지우고 앱을 닫습니다. 계속할까요?", title: "앱 데이터 모두 삭제", kind: "warning" });
      assert.equal(await text(page, "#status"), status);
      if (status === "완료") {
        await waitFor(() => calls.some((c) => c.cmd === "plugin:log|log" && c.args.message === "wiped: /data, /cache"));
      }
      await context.close();
    }
  });
});

// A speech synthesis whose utterance goes on until it is cancelled.
function longSpeech() {
  window.__speaking = false;
  let current = null;
  const synth = {
    get speaking() { return !!current; },
    get pending() { return false; },
    paused: false,
    getVoices: () => [{ name: "slt", lang: "en-US", default: true }],
    speak(u) { current = u; window.__speaking = true; },
    cancel() {
      const u = current;
      current = null;
      window.__speaking = false;
      u?.onerror?.({ error: "canceled" });
    },
    pause() { this.paused = true; },
    resume() { this.paused = false; },
    addEventListener() {},
  };
  Object.defineProperty(window, "speechSynthesis", { value: synth, configurable: true });
  window.SpeechSynthesisUtterance = class {
    constructor(text) { this.text = text; this.lang = ""; this.voice = null; this.rate = 1; }
  };
}

/** A stub back end in which the library is empty; `answers` maps a command to a value or a function. */
function shellStub(answers = {}) {
  return async (cmd, args) => {
    if (cmd in answers) {
      const a = answers[cmd];
      return typeof a === "function" ? a(args) : a;
    }
    if (cmd === "plugin:event|listen") return 1;
    if (cmd === "plugin:log|log") return null;
    if (cmd === "plugin:app|version") return "1.8.3";
    if (cmd === "initial_page" || cmd === "initial_deep_link") return null;
    if (cmd === "library_list") return [];
    throw `Command ${cmd} not found`;
  };
}
