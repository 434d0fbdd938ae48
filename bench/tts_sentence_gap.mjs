// Reading aloud with the built-in voice, in the real program: the silence
// between one sentence's audio and the next, on the audio clock (from the
// end of a buffer to the start of the one after it). The voice is the
// stand-in of the real voice's sizes made slow ("realistic slow"): each
// synthesis takes about a third of a second, as a real voice's does, and
// the sentences of about 60 characters last some 4 s each.
// Peer, from the same run: one synthesis of such a sentence, timed alone by
// bench/support/tts_synth_once; a player that synthesises each sentence only
// once the one before has ended leaves a gap of at least that.
// Goal: gaps under 50 ms, with a synthesis of at least 200 ms.
//   node bench/tts_sentence_gap.mjs      (re-runs itself under a virtual display)
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { openWithBuiltInVoice } from "./support/read_aloud_session.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const GOAL_MS = 50;
const SLOW_SYNTHESIS_MS = 200;

if (!process.env.BRINDALVOKE_BENCH_INNER) {
  const r = spawnSync(join(root, "scripts", "with-display"), [process.execPath, fileURLToPath(import.meta.url)],
    { stdio: ["ignore", "inherit", "inherit"], env: { ...process.env, BRINDALVOKE_BENCH_INNER: "1" } });
  process.exit(r.status ?? 1);
}

const helper = join(root, "build", "bench-tools", "tts_synth_once");
if (!existsSync(helper)) {
  console.log("tts_sentence_gap: build/bench-tools/tts_synth_once is missing; build first");
  process.exit(1);
}

const SENTENCES = [
  "The ship sailed on through the long grey morning of the year.",
  "The crew watched the far line of the sea without a word said.",
  "Nobody on the deck spoke of the storm that was coming on fast.",
  "The wind rose in the rigging and the sails began to fill hard.",
  "By noon the first rain came over the water from the dark west.",
  "The mate called all hands and the ship turned into the waves.",
];

// Notes every buffer the page starts: when on the audio clock, and for how long.
const PROBE = `
  window.__starts = [];
  const start = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function (...a) {
    window.__starts.push({ at: this.context.currentTime, seconds: a[2] ?? this.buffer.duration });
    return start.apply(this, a);
  };`;

const { s, home, close } = await openWithBuiltInVoice({
  variants: ["realistic", "slow"],
  chapters: [`<p>${SENTENCES.join(" ")}</p>`],
  textShown: "ship",
});
try {
  const synthesis = JSON.parse(execFileSync(helper, [home.env.XDG_DATA_HOME, SENTENCES[1], "en", "5"], { encoding: "utf8" }));
  await s.execute(PROBE);
  await s.execute("document.getElementById('tts-btn').click()");
  await new Promise((r) => setTimeout(r, 1000));
  await s.execute("document.getElementById('tts-play').click()");
  await s.waitFor(`return window.__starts.length >= ${SENTENCES.length} || document.getElementById('status').textContent === '읽어주기 끝'`,
    SENTENCES.length * 15000);
  // Once the last buffer has started, every gap is known.
  const starts = await s.execute("return window.__starts");
  await s.execute("document.getElementById('tts-stop').click()");
  if (starts.length < 2) throw new Error(`only ${starts.length} sentence(s) played`);
  const gaps = starts.slice(1).map((b, i) => (b.at - (starts[i].at + starts[i].seconds)) * 1000);
  const mean = gaps.reduce((a, b) => a + b, 0) / gaps.length;
  const worst = Math.max(...gaps);
  const fmt = (ms) => `${ms.toFixed(1)} ms`;
  console.log(`voice: slow stand-in of the real voice's sizes; ${starts.length} sentences of ` +
    `${(starts.reduce((a, b) => a + b.seconds, 0) / starts.length).toFixed(2)} s of audio on average`);
  console.log(`one synthesis alone: ${fmt(synthesis.median_ms)} (needs at least ${SLOW_SYNTHESIS_MS} ms: ` +
    `${synthesis.median_ms >= SLOW_SYNTHESIS_MS ? "yes" : "NO, the figures below say little"})`);
  console.log(`gap between sentences: mean ${fmt(mean)}, longest ${fmt(worst)} over ${gaps.length} (${gaps.map((g) => g.toFixed(0)).join(", ")} ms)`);
  console.log(`longest gap against one synthesis: ratio ${(worst / synthesis.median_ms).toFixed(3)}; goal under ${GOAL_MS} ms: ` +
    `${worst < GOAL_MS ? "met" : "NOT met"}`);
} finally {
  await close();
}
