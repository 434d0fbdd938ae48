// Reading aloud in the real program: the built-in voice (a stand-in made by
// python3-onnx) is installed from a voice host on 127.0.0.1 through the
// read-aloud panel, with download progress; reading the shown page with it
// plays through the web view's audio context, whose clock advances and holds
// while paused, marks the sentence being read and turns the page when the
// page is done. Removing the voice leaves the system voices (Flite's), which
// read too.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startSession, makeHome, decodePng, repoRoot, binaryPath } from "./support/driver.mjs";
import { startPublicationServer } from "./support/publication_server.mjs";
import { writeEpub } from "./support/fixture_epub.mjs";
import { appVoicesDir, makeStandInVoice, startVoiceHost } from "./support/voice_host.mjs";

const skip = existsSync(binaryPath) ? false : `the program is not built (${binaryPath})`;
const shotDir = join(repoRoot, "build", "screenshots");

const CHAPTER_ONE = ["The first page has three short sentences.", "Each one is read in turn.", "Then the page is done."];
const CHAPTER_TWO = ["A new chapter begins here.", "It is read as well."];

let dir, voice, voiceHost, pubServer, s;

before(async () => {
  if (skip) return;
  dir = mkdtempSync(join(tmpdir(), "brindalvoke-read-aloud-"));
  const epub = writeEpub(join(dir, "read-aloud.epub"), {
    title: "Read aloud",
    identifier: "urn:test:read-aloud",
    chapters: [`<h1>${CHAPTER_ONE[0]}</h1><p>${CHAPTER_ONE.slice(1).join(" ")}</p>`, `<p>${CHAPTER_TWO.join(" ")}</p>`],
  });
  voice = makeStandInVoice();
  voiceHost = await startVoiceHost(voice.folder);
  pubServer = await startPublicationServer(epub, "Read aloud");
  const home = makeHome();
  voiceHost.configure(home);
  s = await startSession({ home, args: ["--size=1024X700", `brindalvoke://open?url=${pubServer.manifestUrl}`] });
});

after(async () => {
  await s?.close();
  await pubServer?.close();
  await voiceHost?.close();
  voice?.remove();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

const status = () => s.execute("return document.getElementById('status').textContent");
const click = (id) => s.execute(`document.getElementById(${JSON.stringify(id)}).click()`);

// The shown book frame's title and the sentence marked in it, if any.
const SHOWN = `
  for (const f of document.querySelectorAll('#reader-container iframe')) {
    if (f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== 'hidden' && f.contentDocument?.body) {
      const hl = f.contentWindow.CSS.highlights.get('tts');
      return { title: f.contentDocument.title, text: f.contentDocument.body.textContent.trim(),
               mark: hl ? [...hl][0].toString() : null };
    }
  }
  return null;`;
const shown = () => s.execute(SHOWN);

// No animation of the page under way (a panel popping in is translucent).
const SETTLED = "document.getAnimations().every((a) => a.playState !== 'running' || a.effect.getComputedTiming().iterations === Infinity)";

// A screenshot of the window at `size`, taken once the page has that size,
// has settled, and shows `state` (a script expression that holds then).
async function screenshot(name, size, state) {
  await s.cmd("POST", "/window/rect", size);
  await s.waitFor(`return innerWidth === ${size.width} && innerHeight === ${size.height} && ${SETTLED} && (${state})`, 20000).catch(async () =>
    assert.fail(`${name}: the window did not come to show what it should: ${JSON.stringify(await shown())}, status "${await status()}"`));
  const buf = await s.screenshot();
  mkdirSync(shotDir, { recursive: true });
  writeFileSync(join(shotDir, name), buf);
  const png = decodePng(buf);
  assert.deepEqual([png.width, png.height], [size.width, size.height], name);
}

// The reading paused on a sentence of the second chapter, still marked.
const PAUSED_ON_MARK = `document.getElementById('tts-pause').disabled && (() => { ${SHOWN} })()?.mark`;

test("installs the built-in voice from a loopback host with progress", { skip }, async () => {
  await s.waitFor("return document.getElementById('status').textContent === '완료'", 60000);
  await s.waitFor(`const st = (() => {${SHOWN}})(); return st && st.title === 'Chapter 1';`, 20000);
  await click("tts-btn");
  await s.waitFor("return !document.getElementById('tts-panel').hidden && document.querySelector('#tts-voice-list li button')", 10000);
  const systemVoices = await s.execute(
    "return [...document.querySelectorAll('#tts-voice-sel option')].map((o) => o.value)");
  assert.ok(systemVoices.includes("kal") && systemVoices[0] === "", `Flite's voices are offered: ${systemVoices}`);

  // Progress events land in the row while the download runs.
  await s.execute(`window.__progress = [];
    new MutationObserver(() => {
      const t = document.querySelector('#tts-voice-list .voice-progress')?.textContent;
      if (t) window.__progress.push(t);
    }).observe(document.getElementById('tts-voice-list'), { subtree: true, childList: true, characterData: true });`);
  await s.execute("document.querySelector('#tts-voice-list li button').click()");
  await s.waitFor("return document.querySelector('#tts-voice-list li button')?.textContent === '삭제'", 60000)
    .catch(async () => assert.fail(`not installed: status "${await status()}", served ${JSON.stringify(voiceHost.served)}`));
  assert.equal(await status(), "완료");
  assert.equal(voiceHost.served.length, 7);
  const progress = await s.execute("return window.__progress");
  assert.ok(progress.some((t) => /^내려받는 중 \d+%$/.test(t)), JSON.stringify(progress));
  const option = await s.execute(
    "return [...document.querySelectorAll('#tts-voice-sel option')].find((o) => o.value === 'native:supertonic3')?.textContent");
  assert.equal(option, "Supertonic 3 (F1) (ko-KR/en-US) (내장 엔진)");
});

test("reads the page with the built-in voice through a running audio context, pauses, and turns the page at its end", { skip }, async () => {
  // Note each buffer the page starts and the audio context it plays through.
  await s.execute(`window.__sources = [];
    const start = AudioBufferSourceNode.prototype.start;
    AudioBufferSourceNode.prototype.start = function (...a) {
      window.__sources.push({ node: this, duration: a[2] ?? this.buffer.duration, at: this.context.currentTime });
      return start.apply(this, a);
    };`);
  await click("tts-play");
  const AUDIO = `const src = window.__sources[0];
    const ctx = src && src.node.context;
    return ctx ? { state: ctx.state, time: ctx.currentTime, at: src.at, duration: src.duration } : null;`;
  const first = await s.waitFor(`const a = (() => {${AUDIO}})(); return a && a.state === 'running' && a.time > a.at + 0.2 ? a : null;`, 30000)
    .catch(async () => assert.fail(`no audio played: status "${await status()}"`));
  assert.ok(first.duration > 0.3, JSON.stringify(first));
  const mark = (await shown()).mark;
  assert.ok(CHAPTER_ONE.includes(mark), `the sentence being read is marked: ${mark}`);
  // The sound's bytes came through the page extension, whose function the
  // application's document has and the publication's frames do not.
  assert.deepEqual(await s.execute(`return [typeof window.__brindalvokeAnswerBytes,
    ...[...document.querySelectorAll('#reader-container iframe')].map((f) => Object.hasOwn(f.contentWindow, '__brindalvokeAnswerBytes'))]`)
    .then((r) => [r[0], r.slice(1).some(Boolean)]), ["function", false]);
  assert.ok(await s.execute("return performance.getEntriesByName('bridge:bytes-taken', 'mark').length > 0"));
  assert.equal(await s.execute("return document.getElementById('tts-btn').classList.contains('active')"), true);

  // Pausing holds the audio clock; playing again lets it run on.
  await click("tts-pause");
  const held = await s.waitFor(`const a = (() => {${AUDIO}})(); return a.state === 'suspended' ? a : null;`, 5000);
  await new Promise((r) => setTimeout(r, 700));
  const later = await s.execute(AUDIO);
  assert.ok(later.time - held.time < 0.05, `the clock stood still while paused: ${held.time} -> ${later.time}`);
  assert.equal(await s.execute("return document.getElementById('tts-play').disabled"), false);
  await click("tts-play");
  await s.waitFor(`const a = (() => {${AUDIO}})(); return a.state === 'running' && a.time > ${later.time + 0.2};`, 10000);

  await click("tts-close");
  // Paused as soon as the next chapter is read (in the page: its two short
  // sentences take under a second), so that the reading, which ends with the
  // book's last sentence, is still under way for the relayout below.
  const next = await s.executeAsync(`const done = arguments[arguments.length - 1];
    const end = performance.now() + 25000;
    const look = setInterval(() => {
      const st = (() => {${SHOWN}})();
      if (st && st.title === 'Chapter 2' && st.mark) document.getElementById('tts-pause').click();
      else if (performance.now() < end) return;
      clearInterval(look);
      done(st);
    }, 10);`);
  assert.ok(next?.mark && CHAPTER_TWO.includes(next.mark), `the page turned: ${JSON.stringify(next)}, status "${await status()}"`);
  assert.equal(await s.execute("return document.getElementById('tts-pause').disabled"), true, "paused");
  await screenshot("app-read-aloud-1024.png", { width: 1024, height: 700 }, PAUSED_ON_MARK);
  await screenshot("app-read-aloud-1280.png", { width: 1280, height: 800 }, PAUSED_ON_MARK);
  // At 800 px the text goes to one column; that relayout stops the reading.
  await click("tts-btn");
  await screenshot("app-read-aloud-panel-800.png", { width: 800, height: 600 },
    "!document.getElementById('tts-panel').hidden && getComputedStyle(document.getElementById('tts-panel')).opacity === '1' && document.getElementById('tts-panel').getBoundingClientRect().width > 0");
  await s.waitFor("return document.getElementById('status').textContent === '조판이 바뀌어 읽어주기를 멈췄습니다'", 5000);
  await click("tts-close");
  const played = await s.execute("return window.__sources.map((x) => x.duration)");
  assert.ok(played.length >= CHAPTER_ONE.length, `every sentence of the first page was played: ${played}`);

  await click("tts-stop");
  await s.waitFor(`const st = (() => {${SHOWN}})(); return st && st.mark === null;`, 5000);
  assert.equal(await s.execute("return document.getElementById('tts-btn').classList.contains('active')"), false);
});

test("removes the built-in voice, which leaves the voice choice", { skip }, async () => {
  await click("tts-btn");
  await s.waitFor("return !document.getElementById('tts-panel').hidden", 5000);
  await s.execute("document.querySelector('#tts-voice-list li button').click()");
  await s.waitFor("return document.querySelector('#tts-voice-list li button')?.textContent === '설치'", 20000);
  assert.equal(existsSync(join(appVoicesDir(s.home), "supertonic-3")), false);
  const values = await s.execute("return [...document.querySelectorAll('#tts-voice-sel option')].map((o) => o.value)");
  assert.ok(!values.includes("native:supertonic3"), JSON.stringify(values));
});

// Notes each utterance the page hands to the system's synthesis, with the
// sentence marked at that moment (Flite under Xvfb speaks without a sound
// device, in a few milliseconds, too fast for looking at the marks now and
// then).
const RECORD_UTTERANCES = `window.__spoken = [];
  if (!window.__speakWrapped) {
    window.__speakWrapped = true;
    const speak = speechSynthesis.speak.bind(speechSynthesis);
    speechSynthesis.speak = (u) => {
      window.__spoken.push({ text: u.text, mark: (() => {${SHOWN}})()?.mark ?? null, at: performance.now() });
      return speak(u);
    };
  }`;
const BOOK = [...CHAPTER_ONE, ...CHAPTER_TWO];

// Reads the book from its first page with the system voice and answers the
// sentences marked in turn, and how long after the last mark the end came.
async function readToTheEnd(what) {
  await click("first-btn");
  await s.waitFor(`const st = (() => {${SHOWN}})(); return st && st.title === 'Chapter 1';`, 10000);
  await s.execute(RECORD_UTTERANCES + "document.getElementById('status').textContent = '';");
  await click("tts-play");
  await s.waitFor("return document.getElementById('status').textContent === '읽어주기 끝'", 60000)
    .catch(async () => assert.fail(`${what}: reading did not end: spoken ${JSON.stringify(await s.execute("return window.__spoken"))}, ` +
      `status "${await status()}"`));
  const endedAt = await s.execute("return performance.now()");
  const spoken = await s.execute("return window.__spoken");
  assert.equal(await s.execute("return document.getElementById('tts-btn').classList.contains('active')"), false);
  for (const u of spoken) assert.equal(u.mark, u.text, "the sentence spoken is the one marked");
  return { spoken: spoken.map((u) => u.text), lingered: endedAt - spoken[spoken.length - 1].at };
}

test("reads with a system voice chosen in the panel, every sentence in turn, and ends once the last is spoken", { skip }, async () => {
  await s.execute(`const sel = document.getElementById('tts-voice-sel');
    sel.value = 'kal'; sel.dispatchEvent(new Event('change'));`);
  assert.equal(await s.execute("return localStorage.getItem('tts-voice')"), "kal");
  const { spoken, lingered } = await readToTheEnd("the system voice");
  assert.deepEqual(spoken, BOOK);
  // Looking for a further chapter past the book's last takes twelve page turns of up to 1.6 s.
  assert.ok(lingered < 6000, `the end came ${Math.round(lingered)} ms after the last sentence was marked`);
});

test("an utterance the synthesis never finishes is cancelled after its time limit, and reading goes on", { skip }, async () => {
  // WebKit starts an utterance spoken from within the end event of the one
  // before and never ends it, while it reports speaking all along: the
  // first sentence's end leaves such an utterance behind, ahead of the
  // second sentence in the synthesis's queue.
  await s.execute(`window.__cancels = 0;
    const cancel = speechSynthesis.cancel.bind(speechSynthesis);
    speechSynthesis.cancel = () => { window.__cancels++; return cancel(); };
    const platformSpeak = (u) => SpeechSynthesis.prototype.speak.call(speechSynthesis, u);
    let stuck = false;
    const speak = speechSynthesis.speak.bind(speechSynthesis);
    speechSynthesis.speak = (u) => {
      if (!stuck) {
        stuck = true;
        u.addEventListener('end', () => platformSpeak(new SpeechSynthesisUtterance('A sentence that never ends.')));
      }
      return speak(u);
    };`);
  const { spoken } = await readToTheEnd("after a hung utterance");
  assert.deepEqual(spoken, BOOK);
  assert.ok(await s.execute("return window.__cancels") >= 1, "the hung utterance was cancelled");
});
