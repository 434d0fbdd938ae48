// Starting an audiobook track in the real program, median of several runs
// (a fresh program per run and track): from the click on the track's row
// until the element plays, and how much the web process and the program grow
// from the library screen, through the opening (which shows the remembered
// track), to a few seconds into the clicked track (peak, and at the end); a
// 70-minute track (128 kbit/s stereo MP3, about 67 MB, stored in the
// package as audiobooks store them) beside a 10-second one. A track that
// streams starts as fast and weighs as little whatever its length: the
// ratios should stay near 1.
//   node bench/audio_start.mjs [runs]      (re-runs itself under a virtual display)
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, renameSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { makeHome, startSession } from "../tests/app/support/driver.mjs";
import { writeZip } from "../tests/support/media_files.mjs";
import { residentMiB, webProcessMiB } from "./support/web_memory.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const runs = Number(process.argv[2] || 3);
const PLAY_MS = Number(process.env.PLAY_MS || 3000);

if (!process.env.BRINDALVOKE_BENCH_INNER) {
  const r = spawnSync(join(root, "scripts", "with-display"), [process.execPath, fileURLToPath(import.meta.url), String(runs)],
    { stdio: ["ignore", "inherit", "ignore"], env: { ...process.env, BRINDALVOKE_BENCH_INNER: "1" } });
  process.exit(r.status ?? 1);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// Encoding 70 minutes takes a while: the track is kept in the build folder for the next run.
function track(seconds) {
  const dir = join(root, "build", "bench-media");
  mkdirSync(dir, { recursive: true });
  const file = join(dir, `tone-${seconds}s-128k.mp3`);
  if (!existsSync(file)) {
    const part = `${file}.part.mp3`;
    execFileSync("sox", ["-n", "-r", "44100", "-c", "2", "-C", "128", part, "synth", String(seconds), "sine", "440"]);
    renameSync(part, file);
  }
  return readFileSync(file);
}

const BOOKS = [
  { name: "long", label: "70-minute track", seconds: 70 * 60 },
  { name: "short", label: "10-second track", seconds: 10 },
];

function audiobook(path, b, bytes) {
  const publication = {
    "@context": ["https://schema.org", "https://www.w3.org/ns/pub-context"],
    conformsTo: "https://www.w3.org/TR/audiobooks/",
    id: `urn:bench:${b.name}`,
    name: b.name,
    readingOrder: [{ url: "audio/1.mp3", encodingFormat: "audio/mpeg", name: b.label, duration: `PT${b.seconds}S` }],
  };
  writeZip(path, { "publication.json": JSON.stringify(publication), "audio/1.mp3": bytes }, { stored: true });
}

const CLICK_AND_WAIT = `
  const done = arguments[arguments.length - 1];
  const audio = document.querySelector('.audio-viewer audio');
  const t0 = performance.now();
  document.querySelector('.audio-viewer .track-list li').click();
  const limit = t0 + 60000;
  const check = () => {
    if (!audio.paused && audio.currentTime > 0) done({ ms: performance.now() - t0, src: audio.currentSrc });
    else if (audio.error || performance.now() > limit) done({ ms: null, error: audio.error && audio.error.code });
    else setTimeout(check, 5);
  };
  check();`;

async function oneRun(b) {
  const home = makeHome();
  const books = join(home.env.XDG_DATA_HOME, "app.brindalvoke", "books");
  mkdirSync(books, { recursive: true });
  audiobook(join(books, `${b.name}.epub`), b, b.bytes);
  const s = await startSession({ home });
  try {
    await s.waitFor(`return !!document.querySelector('.lib-open[aria-label="${b.name} 열기"]')`, 20000);
    await sleep(1000);
    const before = { web: webProcessMiB(home.home), app: residentMiB(home.home, "brindalvoke") };
    let web = before.web, app = before.app;
    const sample = () => {
      web = Math.max(web, webProcessMiB(home.home));
      app = Math.max(app, residentMiB(home.home, "brindalvoke"));
    };
    const sampler = setInterval(sample, 50);
    try {
      await s.execute(`document.querySelector('.lib-open[aria-label="${b.name} 열기"]').click()`);
      await s.waitFor("return document.getElementById('status').textContent === '완료' && document.querySelector('.audio-viewer audio')", 60000);
      const started = await s.executeAsync(CLICK_AND_WAIT);
      if (started.ms === null) throw new Error(`${b.label} did not play (media error ${started.error})`);
      await sleep(PLAY_MS);
      sample();
      return { ms: started.ms, src: started.src, web: web - before.web, settled: webProcessMiB(home.home) - before.web, app: app - before.app };
    } finally {
      clearInterval(sampler);
    }
  } finally {
    await s.close();
  }
}

for (const b of BOOKS) b.bytes = track(b.seconds);
const results = Object.fromEntries(BOOKS.map((b) => [b.name, []]));
for (let i = 0; i < runs; i++) for (const b of BOOKS) results[b.name].push(await oneRun(b));

const figure = (name, key) => median(results[name].map((r) => r[key]));
for (const b of BOOKS) {
  console.log(`audio ${b.label} (${(b.bytes.length / 1e6).toFixed(1)} MB): click -> playing ${figure(b.name, "ms").toFixed(0)} ms; ` +
    `growth to ${PLAY_MS / 1000} s of play: web process peak ${figure(b.name, "web").toFixed(1)} MiB, ` +
    `at the end ${figure(b.name, "settled").toFixed(1)} MiB, ` +
    `program ${figure(b.name, "app").toFixed(1)} MiB (median of ${runs}; from ${new URL(results[b.name][0].src).protocol})`);
}
const ratio = (key) => (figure("long", key) / Math.max(figure("short", key), 1e-9)).toFixed(2);
console.log(`audio 70-minute vs 10-second: click -> playing ratio ${ratio("ms")}; ` +
  `web process growth ${figure("long", "web").toFixed(1)} vs ${figure("short", "web").toFixed(1)} MiB`);
