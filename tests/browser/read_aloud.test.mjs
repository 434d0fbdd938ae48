// Reading aloud in Chromium with a stub bridge: a fake speech synthesis reads
// a three-chapter book to its end while the sentence mark moves and the pages
// turn ahead of it; the built-in voice plays the stub's sine WAVs, skips a
// 44-byte answer and goes on even when a buffer never reports its end; the
// voice list shows sizes and download progress from emitted events.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { wavOf } from "../support/media_files.mjs";
import { emit, launch, openPage, saveScreenshot, serve, waitFor } from "./support/harness.mjs";

const XHTML = "application/xhtml+xml";

function chapter(title, body, lang = "en") {
  return `<?xml version="1.0" encoding="UTF-8"?>
<html xmlns="http://www.w3.org/1999/xhtml" xml:lang="${lang}" lang="${lang}">
<head><meta charset="UTF-8"/><title>${title}</title></head>
<body>${body}</body>
</html>`;
}

// Enough paragraphs for several screens, each with two sentences.
const PARAGRAPHS = Array.from({ length: 48 }, (_, i) => [
  `Paragraph ${i + 1} opens with a plain sentence about the sea and the ships.`,
  `It closes with another one, Mr. Starbuck said, at 3.50 knots.`,
]);
const CHAPTER_ONE = ["Chapter One", ...PARAGRAPHS.flat()];
const CHAPTER_THREE = ["The end.", "Really the end."];

function book(name, hrefs) {
  const positions = hrefs.map((href, i) => ({
    href,
    type: XHTML,
    locations: { position: i + 1, progression: 0, totalProgression: i / hrefs.length },
  }));
  return {
    [`/${name}/manifest.json`]: {
      body: {
        metadata: { title: "Read-aloud fixture", identifier: `urn:test:${name}`, language: "en" },
        links: [
          { rel: "self", href: "manifest.json", type: "application/webpub+json" },
          { rel: "http://readium.org/position-list", href: "positions.json", type: "application/vnd.readium.position-list+json" },
        ],
        readingOrder: hrefs.map((href) => ({ href, type: XHTML })),
      },
    },
    [`/${name}/positions.json`]: { body: { total: positions.length, positions } },
  };
}

const routes = {
  ...book("book", ["c1.xhtml", "c2.xhtml", "c3.xhtml"]),
  "/book/c1.xhtml": {
    type: XHTML,
    body: chapter("One", `<h1>Chapter One</h1>${PARAGRAPHS.map((p) => `<p>${p.join(" ")}</p>`).join("\n")}`),
  },
  "/book/c2.xhtml": { type: XHTML, body: chapter("Two", `<div><script>var x = "not read";</script></div>`) },
  "/book/c3.xhtml": { type: XHTML, body: chapter("Three", `<p>The end.<br/>Really the end.</p>`) },
  ...book("short", ["s1.xhtml"]),
  "/short/s1.xhtml": { type: XHTML, body: chapter("Short", `<p>Hello there. Silent line here. Last words.</p>`) },
};

// A speech synthesis that "speaks" each utterance for a moment and notes, at
// the moment it starts, the sentence mark and where the frame is scrolled.
function fakeSpeech() {
  const voices = [
    { name: "kal", lang: "en-US", default: false },
    { name: "slt", lang: "en-US", default: true },
  ];
  window.__spoken = [];
  const queue = [];
  let speaking = null;
  const mark = () => {
    for (const f of document.querySelectorAll("#reader-container iframe")) {
      const hl = f.contentWindow?.CSS?.highlights?.get("tts");
      if (!hl) continue;
      const range = [...hl][0];
      const rect = range.getClientRects()[0];
      return {
        text: range.toString(),
        left: rect.left,
        width: f.contentWindow.innerWidth,
        scroll: Math.abs(f.contentDocument.scrollingElement.scrollLeft),
        chapter: f.contentDocument.title,
      };
    }
    return null;
  };
  const next = () => {
    if (speaking || queue.length === 0) return;
    speaking = queue.shift();
    window.__spoken.push({ text: speaking.text, lang: speaking.lang, voice: speaking.voice?.name ?? null, rate: speaking.rate, mark: mark() });
    setTimeout(() => {
      const u = speaking;
      speaking = null;
      u.onend?.({ type: "end" });
      next();
    }, 15);
  };
  const synth = {
    get speaking() { return !!speaking; },
    get pending() { return queue.length > 0; },
    paused: false,
    getVoices: () => voices,
    speak(u) { queue.push(u); next(); },
    cancel() { queue.length = 0; },
    pause() { this.paused = true; },
    resume() { this.paused = false; },
    addEventListener() {},
  };
  Object.defineProperty(window, "speechSynthesis", { value: synth, configurable: true });
  window.SpeechSynthesisUtterance = class {
    constructor(text) { this.text = text; this.lang = ""; this.voice = null; this.rate = 1; }
  };
}

/** A mono 16-bit WAV: a sine of `seconds`, or the header alone for 0. */
function sineWav(seconds, rate = 22050) {
  const samples = Array.from({ length: Math.round(seconds * rate) }, (_, i) =>
    Math.round(Math.sin((2 * Math.PI * 440 * i) / rate) * 12000));
  return new Uint8Array(wavOf(samples, rate));
}

const VOICE = {
  id: "supertonic3",
  name: "Supertonic 3 (F1)",
  langs: ["ko-KR", "en-US"],
  sizeBytes: 150_000_000,
  license: "OpenRAIL-M",
  installed: false,
  diskBytes: 0,
};

function stubBridge(answers) {
  return async (cmd, args) => {
    if (cmd in answers) return answers[cmd](args);
    if (cmd === "plugin:event|listen") return 1;
    if (cmd === "plugin:log|log" || cmd === "initial_page" || cmd === "initial_deep_link") return null;
    throw `Command ${cmd} not found`;
  };
}

let server;
let browser;

before(async () => {
  server = await serve(routes);
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

const status = (page) => page.locator("#status").textContent();

async function openBook(page, name) {
  await page.goto(`${server.origin}/index.html?manifest=${name}/manifest.json`);
  await waitFor(async () => (await status(page)) === "완료", { timeout: 15000 });
  await waitFor(() => page.evaluate(() =>
    [...document.querySelectorAll("#reader-container iframe")].some((f) => f.getBoundingClientRect().width > 0 && f.contentDocument?.body?.textContent.trim())));
}

// In a narrow window the button sits in the overflow menu.
async function openPanel(page) {
  if (!(await page.locator("#tts-btn").isVisible())) await page.click("#more-btn");
  await page.click("#tts-btn");
}

async function startReading(page) {
  await openPanel(page);
  await waitFor(() => page.locator("#tts-panel").isVisible());
  await page.click("#tts-play");
}

describe("read-aloud player", () => {
  it("reads the whole book with the system voice, moving the mark and turning pages ahead of it", async () => {
    const { page, context, pageErrors } = await openPage(browser, {
      bridge: stubBridge({ tts_list_voices: () => [VOICE] }),
      viewport: { width: 1024, height: 700 },
    });
    await page.addInitScript(fakeSpeech);
    // A stored place in the last chapter: the book opens asking whether to go back there.
    await page.addInitScript(() => localStorage.setItem("resume:urn:test:book",
      JSON.stringify({ href: "c3.xhtml", type: "application/xhtml+xml", progression: 0.5, position: 3, at: 1 })));
    await openBook(page, "book");
    await waitFor(() => page.locator("#resume-ask").isVisible(), { timeout: 15000 });
    // While the prompt waits, play only asks for that choice first.
    await startReading(page);
    assert.equal(await status(page), "이어볼지 먼저 선택해 주세요");
    assert.equal(await page.locator("#tts-stop").isDisabled(), true);
    await page.click("#resume-ask-no");
    await startReading(page);
    assert.equal(await page.locator("#tts-btn").evaluate((b) => b.classList.contains("active")), true);
    assert.equal(await page.locator("#tts-play").isDisabled(), true);
    await waitFor(() => page.evaluate(() => window.__spoken.length >= 40));
    await saveScreenshot(page, "read-aloud-speaking.png");
    await waitFor(async () => (await status(page)) === "읽어주기 끝", { timeout: 45000 });

    const spoken = await page.evaluate(() => window.__spoken);
    // Chapter two has no text to read and is passed over.
    assert.deepEqual(spoken.map((s) => s.text), [...CHAPTER_ONE, ...CHAPTER_THREE]);
    assert.ok(spoken.every((s) => s.lang === "en-US" && s.voice === "kal"), JSON.stringify(spoken[0]));
    for (const s of spoken) {
      assert.equal(s.mark?.text, s.text, "the mark is on the sentence being spoken");
      assert.ok(s.mark.left >= 0 && s.mark.left < s.mark.width, `"${s.text}" is on the screen shown: ${JSON.stringify(s.mark)}`);
    }
    const scrolls = spoken.filter((s) => s.mark.chapter === "One").map((s) => s.mark.scroll);
    assert.ok(scrolls.every((x, i) => i === 0 || x >= scrolls[i - 1]), "pages only turn forward");
    assert.ok(new Set(scrolls).size >= 3, `the first chapter took several screens: ${[...new Set(scrolls)]}`);

    assert.equal(await page.locator("#tts-btn").evaluate((b) => b.classList.contains("active")), false);
    assert.equal(await page.locator("#tts-stop").isDisabled(), true);
    const marked = await page.evaluate(() =>
      [...document.querySelectorAll("#reader-container iframe")].some((f) => f.contentWindow?.CSS?.highlights?.has("tts")));
    assert.equal(marked, false, "the mark goes when reading ends");
    assert.deepEqual(pageErrors, []);
    await context.close();
  });

  it("plays the built-in voice's WAVs, skips an empty answer, survives a missing end and restarts on a rate change", async () => {
    const synth = [];
    const { page, context, pageErrors } = await openPage(browser, {
      bridge: stubBridge({
        tts_list_voices: () => [{ ...VOICE, installed: true, diskBytes: 2_097_152 }],
        tts_synthesize: (args) => {
          synth.push(args);
          return sineWav(args.text.startsWith("Silent") ? 0 : 0.3);
        },
      }),
    });
    await page.addInitScript(fakeSpeech);
    // Buffers never report their end: the player must go on by itself.
    await page.addInitScript(() => {
      window.__played = [];
      const start = AudioBufferSourceNode.prototype.start;
      AudioBufferSourceNode.prototype.start = function (...a) {
        window.__played.push({ duration: a[2] ?? this.buffer.duration, state: this.context.state });
        return start.apply(this, a);
      };
      Object.defineProperty(AudioBufferSourceNode.prototype, "onended", { set() {}, get() { return null; }, configurable: true });
    });
    await openBook(page, "short");
    await startReading(page);
    await waitFor(() => synth.length >= 3, { timeout: 10000 });
    assert.deepEqual(synth.map((a) => a.text), ["Hello there.", "Silent line here.", "Last words."]);
    assert.deepEqual(synth[0], { id: "supertonic3", text: "Hello there.", speed: 1, lang: "en" });
    await page.click("#tts-rate-inc");
    assert.equal(await page.locator("#tts-rate-label").textContent(), "1.25×");
    await waitFor(() => synth.length >= 4, { timeout: 10000 });
    assert.deepEqual(synth[3], { id: "supertonic3", text: "Last words.", speed: 1.25, lang: "en" });

    const played = await page.evaluate(() => window.__played);
    assert.ok(played.length >= 2 && played.every((p) => Math.abs(p.duration - 0.3) < 0.01), JSON.stringify(played));
    assert.equal(await page.evaluate(() => window.__spoken.length), 0, "the system voice stayed silent");
    assert.equal(await page.evaluate(() => localStorage.getItem("tts-rate")), "1.25");

    await page.click("#tts-stop");
    assert.equal(await page.locator("#tts-play").isDisabled(), false);
    assert.equal(await page.locator("#tts-stop").isDisabled(), true);
    assert.deepEqual(pageErrors, []);
    await context.close();
  });
});

describe("built-in voice list", () => {
  it("shows sizes, installs with progress from events, and removes", async () => {
    let catalogue = [VOICE];
    let finishInstall;
    const { page, context, calls } = await openPage(browser, {
      bridge: stubBridge({
        tts_list_voices: () => catalogue,
        tts_install_voice: () => new Promise((resolve, reject) => (finishInstall = { resolve, reject })),
        tts_remove_voice: () => {
          catalogue = [VOICE];
          return null;
        },
      }),
      viewport: { width: 1024, height: 700 },
    });
    await page.addInitScript(fakeSpeech);
    await openBook(page, "short");
    await waitFor(() => page.locator("#tts-voice-list li").count());
    await openPanel(page);
    const row = page.locator('#tts-voice-list li[data-id="supertonic3"]');
    assert.equal(await row.locator(".voice-name").textContent(), "Supertonic 3 (F1)");
    assert.equal(await row.locator(".voice-sub").textContent(), "ko-KR · en-US · 143 MB · OpenRAIL-M");
    assert.equal(await row.locator(".voice-sub").getAttribute("title"), "OpenRAIL-M");
    const options = () => page.locator("#tts-voice-sel option").evaluateAll((os) => os.map((o) => `${o.value}=${o.textContent}`));
    assert.deepEqual(await options(), ["=자동 (본문 언어)", "kal=kal (en-US)", "slt=slt (en-US)"]);

    await row.locator("button").click();
    await waitFor(() => finishInstall);
    assert.equal(await row.locator("button").isDisabled(), true);
    await emit(page, "tts-voice-progress", { id: "supertonic3", phase: "download", received: 52_428_800, total: 104_857_600 });
    assert.equal(await row.locator(".voice-progress").textContent(), "내려받는 중 50%");
    await emit(page, "tts-voice-progress", { id: "other", phase: "download", received: 1, total: 1 });
    assert.equal(await row.locator(".voice-progress").textContent(), "내려받는 중 50%");
    await saveScreenshot(page, "voice-list-downloading.png");
    await emit(page, "tts-voice-progress", { id: "supertonic3", phase: "done", received: 0, total: 0 });
    assert.equal(await row.locator(".voice-progress").textContent(), "");

    catalogue = [{ ...VOICE, installed: true, diskBytes: 2_097_152 }];
    finishInstall.resolve(null);
    await waitFor(async () => (await row.locator("button").textContent()) === "삭제");
    assert.equal(await status(page), "완료");
    assert.equal(await row.locator(".voice-sub").textContent(), "ko-KR · en-US · 2 MB · OpenRAIL-M");
    assert.equal((await options())[1], "native:supertonic3=Supertonic 3 (F1) (ko-KR/en-US) (내장 엔진)");

    await row.locator("button").click();
    await waitFor(async () => (await row.locator("button").textContent()) === "설치");
    assert.deepEqual(calls.find((c) => c.cmd === "tts_remove_voice").args, { id: "supertonic3" });
    assert.equal((await options()).length, 3, "the removed voice leaves the voice choice");

    await row.locator("button").click();
    await waitFor(() => finishInstall && calls.filter((c) => c.cmd === "tts_install_voice").length === 2);
    finishInstall.reject("HTTP 404 Not Found for https://host/x");
    await waitFor(async () => (await status(page)) === "음성 설치 실패: HTTP 404 Not Found for https://host/x");
    await waitFor(async () => !(await row.locator("button").isDisabled()));
    await context.close();
  });

  it("stays hidden in browser mode, where only the system voices are offered", async () => {
    const { page, context } = await openPage(browser);
    await page.addInitScript(fakeSpeech);
    await page.goto(`${server.origin}/index.html`);
    await page.evaluate(() => document.getElementById("tts-panel").hidden = false);
    assert.equal(await page.locator("#tts-voices").isHidden(), true);
    assert.equal(await page.locator("#tts-voice-sel option").count(), 3);
    assert.equal(await page.locator("#tts-btn").isHidden(), false);
    await context.close();
  });
});
