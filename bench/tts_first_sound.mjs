// Reading aloud with the built-in voice, in the real program: from the press
// of 읽어주기 to the first sound, split into reading the page, synthesis (the
// command until its reply is back; the back end's body alone is timed beside
// it by bench/support/tts_synth_once), transfer of the WAV bytes to the page
// (the page extension taking them from shared memory, which comes before the
// reply, and the rest of the way from the reply to the bytes in hand; the
// window's own copy into the region, about 0.1 ms, is not seen from the page
// and counts in synthesis), decoding, and the audio output starting. The
// voice is the stand-in of the real voice's sizes (44.1 kHz), one sentence
// of 160 characters, about 10 s of audio.
// Floor of transfer + decoding, from the same run: the two copies the bytes
// cannot do without, into the page's memory and from 16-bit samples into
// the audio buffer's floats, both into memory already touched (timed over
// ten each: the page's clock ticks in whole milliseconds). A bridge round
// trip of a small answer is printed beside it for scale.
// Goal: transfer + decoding under 10 ms.
//   node bench/tts_first_sound.mjs [runs]      (re-runs itself under a virtual display)
import { execFileSync, spawnSync } from "node:child_process";
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { makeHome, startSession } from "../tests/app/support/driver.mjs";
import { writeEpub } from "../tests/app/support/fixture_epub.mjs";
import { startPublicationServer } from "../tests/app/support/publication_server.mjs";
import { appVoicesDir, makeStandInVoice } from "../tests/app/support/voice_host.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const runs = Number(process.argv[2] || 15);
const GOAL_MS = 10;

if (!process.env.BRINDALVOKE_BENCH_INNER) {
  const r = spawnSync(join(root, "scripts", "with-display"), [process.execPath, fileURLToPath(import.meta.url), String(runs)],
    { stdio: ["ignore", "inherit", "inherit"], env: { ...process.env, BRINDALVOKE_BENCH_INNER: "1" } });
  process.exit(r.status ?? 1);
}

const helper = join(root, "build", "bench-tools", "tts_synth_once");
if (!existsSync(helper)) {
  console.log("tts_first_sound: build/bench-tools/tts_synth_once is missing; build first");
  process.exit(1);
}

// 160 characters: the longest sentence the player sends.
const SENTENCE = ("The ship sailed on through the long grey morning while the crew watched the far line of the sea, " +
  "and nobody on the deck spoke a word of the storm that was coming over the water.").slice(0, 159) + ".";

const work = mkdtempSync(join(tmpdir(), "brindalvoke-bench-tts-"));
const realistic = readFileSync(join(root, "tests/tts/make_stand_in_voice.py"), "utf8").includes("realistic");
const voice = makeStandInVoice({ variants: realistic ? ["realistic"] : [] });
const epub = writeEpub(join(work, "bench.epub"), {
  title: "Bench",
  identifier: "urn:bench:tts",
  chapters: [`<p>${SENTENCE}</p>`],
});
const server = await startPublicationServer(epub, "Bench");

const home = makeHome();
cpSync(voice.folder, join(appVoicesDir(home), "supertonic-3"), { recursive: true });
voice.remove();
const synthesis = JSON.parse(
  execFileSync(helper, [home.env.XDG_DATA_HOME, SENTENCE, "en", String(Math.max(runs, 5))], { encoding: "utf8" }),
);

// The page's clock ticks in whole milliseconds, so the parts are means over the presses.
const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// Presses play and resolves once the audio clock has moved past the start of
// the buffer, with the page's marks of the way there.
const PRESS = `
  const done = arguments[arguments.length - 1];
  const t0 = performance.now();
  document.getElementById('tts-play').click();
  const limit = t0 + 30000;
  const check = () => {
    const src = window.__firstSource;
    if (src && src.node.context.currentTime > src.at) {
      const audible = performance.now();
      const m = (n) => performance.getEntriesByName(n, 'mark').at(-1);
      const request = m('tts:request'), answer = m('tts:answer'), decoded = m('tts:decoded'), play = m('tts:play');
      const ready = m('bridge:bytes-ready'), taken = m('bridge:bytes-taken');
      // The extension takes the bytes before the reply arrives: its time is transfer, not synthesis.
      const takenMs = taken && taken.startTime >= request.startTime ? taken.detail.ms : 0;
      done({ t0, audible, request: request.startTime, ready: ready.startTime, answer: answer.startTime, decoded: decoded.startTime,
             play: play.startTime, bytes: answer.detail.bytes, seconds: play.detail.duration, takenMs, shared: !!taken });
    } else if (performance.now() > limit) done(null);
    else setTimeout(check, 1);
  };
  check();`;

const PROBE = `
  window.__firstSource = null;
  if (!window.__probed) {
    window.__probed = true;
    const start = AudioBufferSourceNode.prototype.start;
    AudioBufferSourceNode.prototype.start = function (...a) {
      if (!window.__firstSource) window.__firstSource = { node: this, at: this.context.currentTime };
      return start.apply(this, a);
    };
  }`;

// The bridge's round trip for a small answer; a copy of the WAV's bytes and
// a conversion of its `n` 16-bit samples into floats, both into memory in
// use already, as the extension's buffer made ahead and the page's reused
// audio buffer are.
const FLOOR = `
  const done = arguments[arguments.length - 1];
  const n = arguments[0];
  const post = (m) => window.webkit.messageHandlers.brindalvoke.postMessage(m);
  (async () => {
    const t = performance.now();
    for (let i = 0; i < 10; i++) await post(JSON.stringify({ cmd: 'initial_page', args: {} }));
    const trip = (performance.now() - t) / 10;
    const bytes = new Uint8Array(44 + 2 * n).map((_, i) => (i * 7919) & 0xff);
    const into = new Uint8Array(bytes.length);
    const ints = new Int16Array(bytes.buffer, 44, n);
    const floats = new Float32Array(n);
    into.set(bytes);
    floats.set(ints);
    const t1 = performance.now();
    for (let i = 0; i < 10; i++) into.set(bytes);
    const t2 = performance.now();
    for (let i = 0; i < 10; i++) floats.set(ints);
    const t3 = performance.now();
    done({ trip, bytes: (t2 - t1) / 10, samples: (t3 - t2) / 10 });
  })();`;

let s;
const figures = [];
try {
  s = await startSession({ home, args: ["--size=1024X700", `brindalvoke://open?url=${server.manifestUrl}`] });
  await s.waitFor("return document.getElementById('status').textContent === '완료'", 60000);
  await s.waitFor(`return [...document.querySelectorAll('#reader-container iframe')].some((f) =>
    f.getBoundingClientRect().width > 0 && f.contentDocument?.body?.textContent.includes('ship'))`, 20000);
  await s.waitFor("return document.querySelector('#tts-voice-sel option[value=\"native:supertonic3\"]')", 20000);
  await s.execute("document.getElementById('tts-btn').click()");
  for (let i = 0; i < runs + 1; i++) {
    await s.execute(PROBE);
    const f = await s.executeAsync(PRESS);
    if (!f) throw new Error(`no sound within 30 s: status "${await s.execute("return document.getElementById('status').textContent")}"`);
    figures.push(f);
    await s.execute("document.getElementById('tts-stop').click()");
    await new Promise((r) => setTimeout(r, 300));
  }
  const samples = (figures[0].bytes - 44) / 2;
  const floor = await s.executeAsync(FLOOR, [samples]);

  const cold = figures[0];
  const warm = figures.slice(1);
  const part = (xs, fn) => mean(xs.map(fn));
  const roundTrip = part(warm, (f) => f.answer - f.request);
  const taken = part(warm, (f) => f.takenMs);
  const inApp = part(warm, (f) => f.ready - f.request) - taken;
  const transfer = part(warm, (f) => f.answer - f.ready) + taken;
  const route = warm.every((f) => f.shared) ? "shared memory through the page extension"
    : warm.some((f) => f.shared) ? "mixed: some presses fell back to the scheme fetch" : "scheme fetch (no page extension)";
  const decoding = part(warm, (f) => f.decoded - f.answer);
  const floorMs = floor.bytes + floor.samples;
  const fmt = (ms) => `${ms.toFixed(2)} ms`;
  console.log(`voice: ${realistic ? "stand-in of the real voice's sizes" : "small stand-in (the realistic variant is missing)"}; ` +
    `sentence of ${SENTENCE.length} characters -> ${warm[0].seconds.toFixed(2)} s of audio, ${figures[0].bytes} bytes`);
  console.log(`press -> first sound, first press (engine load, audio output opening): ${fmt(cold.audible - cold.t0)}`);
  console.log(`press -> first sound, later presses (mean of ${warm.length}): ${fmt(part(warm, (f) => f.audible - f.t0))}`);
  console.log(`  reading the page, choosing the voice: ${fmt(part(warm, (f) => f.request - f.t0))}`);
  console.log(`  synthesis, until the reply is back:   ${fmt(inApp)} (the same alone in a quiet process: ${fmt(synthesis.median_ms)}; ` +
    `a small answer's round trip: ${fmt(floor.trip)})`);
  console.log(`  transfer of the bytes to the page:    ${fmt(transfer)} (${route}` +
    `${taken ? `; of it taking them from the region: ${fmt(taken)}` : ""}; whole round trip ${fmt(roundTrip)})`);
  console.log(`  decoding:                             ${fmt(decoding)}`);
  console.log(`  starting the buffer:                  ${fmt(part(warm, (f) => f.play - f.decoded))}`);
  console.log(`  audio output until the clock moves:   ${fmt(part(warm, (f) => f.audible - f.play))}`);
  console.log(`transfer + decoding: ${fmt(transfer + decoding)}; floor (copying the bytes ${fmt(floor.bytes)} + ` +
    `converting the samples ${fmt(floor.samples)}) ${fmt(floorMs)}; ratio ${(floorMs > 0 ? (transfer + decoding) / floorMs : 0).toFixed(2)}; ` +
    `goal under ${GOAL_MS} ms: ${transfer + decoding < GOAL_MS ? "met" : "NOT met"}`);
} finally {
  if (s) await s.close();
  else await home.cleanup();
  await server.close();
  rmSync(work, { recursive: true, force: true });
}
