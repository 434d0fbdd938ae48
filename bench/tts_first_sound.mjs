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
// The session's first press (the engine loads, the audio output opens) is
// printed beside the later ones, part by part. The panel is opened first, as
// a reader does to reach the play button, and the press comes a second
// later; how long opening the panel held the page is printed too.
// Goals: transfer + decoding under 10 ms; the first press within 300 ms of a
// later one.
//   node bench/tts_first_sound.mjs [runs]      (re-runs itself under a virtual display)
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { openWithBuiltInVoice } from "./support/read_aloud_session.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const runs = Number(process.argv[2] || 15);
const GOAL_MS = 10;
const FIRST_PRESS_GOAL_MS = 300;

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

const realistic = readFileSync(join(root, "tests/tts/make_stand_in_voice.py"), "utf8").includes("realistic");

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

// Opens the read-aloud panel and answers the longest time the page's event
// loop was held within the following second.
const OPEN_PANEL = `
  const done = arguments[arguments.length - 1];
  let last = performance.now(), longest = 0;
  const tick = setInterval(() => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
  }, 5);
  document.getElementById('tts-btn').click();
  setTimeout(() => { clearInterval(tick); done(longest); }, 1000);`;

const { s, home, close } = await openWithBuiltInVoice({
  variants: realistic ? ["realistic"] : [],
  chapters: [`<p>${SENTENCE}</p>`],
  textShown: "ship",
});
const figures = [];
try {
  const synthesis = JSON.parse(
    execFileSync(helper, [home.env.XDG_DATA_HOME, SENTENCE, "en", String(Math.max(runs, 5))], { encoding: "utf8" }),
  );
  const panelHeld = await s.executeAsync(OPEN_PANEL);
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

  // The parts of the way, as means over presses (the first press alone is one).
  const parts = (xs) => {
    const part = (fn) => mean(xs.map(fn));
    const taken = part((f) => f.takenMs);
    return {
      total: part((f) => f.audible - f.t0),
      page: part((f) => f.request - f.t0),
      synthesis: part((f) => f.ready - f.request) - taken,
      transfer: part((f) => f.answer - f.ready) + taken,
      taken,
      roundTrip: part((f) => f.answer - f.request),
      decoding: part((f) => f.decoded - f.answer),
      start: part((f) => f.play - f.decoded),
      output: part((f) => f.audible - f.play),
    };
  };
  const cold = parts(figures.slice(0, 1));
  const warmFigures = figures.slice(1);
  const warm = parts(warmFigures);
  const route = warmFigures.every((f) => f.shared) ? "shared memory through the page extension"
    : warmFigures.some((f) => f.shared) ? "mixed: some presses fell back to the scheme fetch" : "scheme fetch (no page extension)";
  const floorMs = floor.bytes + floor.samples;
  const fmt = (ms) => `${ms.toFixed(2)} ms`;
  const row = (label, key) => console.log(`  ${label.padEnd(38)}${fmt(cold[key]).padStart(11)}  ${fmt(warm[key]).padStart(11)}`);
  console.log(`voice: ${realistic ? "stand-in of the real voice's sizes" : "small stand-in (the realistic variant is missing)"}; ` +
    `sentence of ${SENTENCE.length} characters -> ${warmFigures[0].seconds.toFixed(2)} s of audio, ${figures[0].bytes} bytes`);
  console.log(`opening the panel held the page for at most ${fmt(panelHeld)} (the audio output opening)`);
  console.log(`${"".padEnd(40)}${"first press".padStart(11)}  ${`later (${warmFigures.length})`.padStart(11)}`);
  row("press -> first sound", "total");
  row("reading the page, choosing the voice", "page");
  row("synthesis, until the reply is back", "synthesis");
  row("transfer of the bytes to the page", "transfer");
  row("decoding", "decoding");
  row("starting the buffer", "start");
  row("audio output until the clock moves", "output");
  console.log(`later presses: synthesis alone in a quiet process ${fmt(synthesis.median_ms)}; a small answer's round trip ${fmt(floor.trip)}; ` +
    `transfer by ${route}${warm.taken ? `, of it taking the bytes from the region ${fmt(warm.taken)}` : ""}; whole round trip ${fmt(warm.roundTrip)}`);
  const behind = cold.total - warm.total;
  console.log(`first press ${fmt(cold.total)} against later ${fmt(warm.total)}: ${fmt(behind)} behind; ratio ${(warm.total > 0 ? cold.total / warm.total : 0).toFixed(2)}; ` +
    `goal within ${FIRST_PRESS_GOAL_MS} ms: ${behind <= FIRST_PRESS_GOAL_MS ? "met" : "NOT met"}`);
  console.log(`transfer + decoding: ${fmt(warm.transfer + warm.decoding)}; floor (copying the bytes ${fmt(floor.bytes)} + ` +
    `converting the samples ${fmt(floor.samples)}) ${fmt(floorMs)}; ratio ${(floorMs > 0 ? (warm.transfer + warm.decoding) / floorMs : 0).toFixed(2)}; ` +
    `goal under ${GOAL_MS} ms: ${warm.transfer + warm.decoding < GOAL_MS ? "met" : "NOT met"}`);
} finally {
  await close();
}
