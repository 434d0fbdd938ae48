// A synthesis the player has dropped does not hold up the one it asks for
// next. With a stand-in voice as slow as the real one, the rate goes up
// while the built-in voice speaks a sentence, whose follower is being
// synthesised ahead: the back end gives that synthesis up for the sentence
// asked for again at the new rate, which is the only one it answers before
// that sentence sounds.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { corpusBook } from "./support/driver.mjs";
import { startPublicationServer } from "./support/publication_server.mjs";
import { startWithStandInVoice } from "./support/voice_host.mjs";
import { WATCH_READING, contentsJump, heard } from "./support/read_aloud_watch.mjs";

const { path: moby, skip } = corpusBook("moby-dick.epub");

let server, s;

before(async () => {
  if (skip) return;
  server = await startPublicationServer(moby);
  s = await startWithStandInVoice(`brindalvoke://open?url=${server.manifestUrl}`, "1024X700", { variants: ["realistic", "slow"] });
});

after(async () => {
  await s?.close();
  await server?.close();
});

const status = () => s.execute("return document.getElementById('status').textContent");

// The rate goes up as the second sentence ("The Spouter-Inn.") starts to
// sound: the long sentence after it is then being synthesised ahead.
const RATE_UP_AT_SECOND = `window.__rateAt = null;
  const start = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function (...a) {
    const r = start.apply(this, a);
    if (window.__rateAt === null && window.__heard.filter((n) => n.kind === 'buffer').length === 2) {
      window.__rateAt = performance.now();
      setTimeout(() => document.getElementById('tts-rate-inc').click(), 0);
    }
    return r;
  };`;

test("a rate change gives up the synthesis ahead: the sentence again at the new rate is the next one the back end answers", { skip }, async () => {
  await s.waitFor("return document.getElementById('status').textContent === '완료'", 60000);
  await s.waitFor(`return document.querySelector('#tts-voice-sel option[value="native:supertonic3"]')`, 20000);
  await contentsJump(s, "Chapter 3.");
  await s.waitFor(`return [...document.querySelectorAll('#nav-host iframe')].some((f) => f.getBoundingClientRect().width > 0 &&
    getComputedStyle(f).visibility !== 'hidden' && f.contentDocument?.body?.textContent.includes('Spouter-Inn'))`, 20000);
  await s.execute(WATCH_READING);
  await s.execute(RATE_UP_AT_SECOND);
  await s.execute("document.getElementById('tts-play').click()");
  const buffers = await s.waitFor("const b = window.__heard.filter((n) => n.kind === 'buffer'); return b.length >= 4 ? b : null;", 60000)
    .catch(async () => assert.fail(`heard ${JSON.stringify(await heard(s))}, status "${await status()}"`));
  await s.execute("document.getElementById('tts-stop').click()");
  const [, second, again, third] = buffers;
  assert.equal(second.mark, "The Spouter-Inn.");
  assert.equal(again.mark, second.mark, "the sentence is said again");
  assert.ok(Math.abs(again.seconds / second.seconds - 1 / 1.25) < 0.02, `again at 1.25: ${again.seconds} after ${second.seconds}`);
  assert.ok(third.mark.startsWith("Entering that gable-ended"), third.mark);
  // Every synthesis answered with sound leaves a mark on the page's timeline.
  const answered = await s.execute(`const from = window.__rateAt, to = ${again.at};
    return performance.getEntriesByName('bridge:bytes-ready').filter((m) => m.startTime > from && m.startTime <= to).length;`);
  assert.equal(answered, 1, "the dropped synthesis ran before the one asked for");
});
