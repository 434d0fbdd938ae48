// Opening PDF documents in the real program, median of several runs: from the
// click on the library card until pdf.js has painted the first page and laid
// out its text, beside pdftoppm rendering the same first page in the same
// run, at three sizes: 1 MB (400 text pages, read whole), 62 MiB (100 pages,
// each with a 650 KB picture) and 300 MB (460 such pages), both read by
// ranges. Each is opened once as the first PDF of a fresh session (the
// page's code not yet run, as for a reader who has just started the
// program), then several times in one session. While a document opens, the
// bench keeps asking the window for a trivial answer through WebDriver, and
// the page keeps a timer ticking: the longest round trip and the latest tick
// say how long the window and the page stopped answering.
//   node bench/pdf_open.mjs [runs]      (re-runs itself under a virtual display)
import { spawnSync } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { makeHome, startSession } from "../tests/app/support/driver.mjs";
import { makePdf, noiseJpeg } from "../tests/browser/support/pdf_fixtures.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const runs = Number(process.argv[2] || 3);

if (!process.env.BRINDALVOKE_BENCH_INNER) {
  const r = spawnSync(join(root, "scripts", "with-display"), [process.execPath, fileURLToPath(import.meta.url), String(runs)],
    { stdio: ["ignore", "inherit", "inherit"], env: { ...process.env, BRINDALVOKE_BENCH_INNER: "1" } });
  process.exit(r.status ?? 1);
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const words = (i) => [`Page ${i}`, "The quick brown fox jumps over the lazy dog.", `Line three of page ${i}.`];
// The documents are made once; each session's library gets its own copies.
const scratch = mkdtempSync(join(tmpdir(), "pdf-bench-"));
const made = join(scratch, "documents");
mkdirSync(made);
const picture = noiseJpeg();
const docs = [
  { name: "text1mb", kind: "400 text pages", make: () => makePdf({ pages: 400, text: words, padBytes: 820 * 1000 }) },
  { name: "pictures62mb", kind: "100 scanned pages", make: () => makePdf({ pages: 100, text: words, image: picture }) },
  { name: "pictures300mb", kind: "460 scanned pages", make: () => makePdf({ pages: 460, text: words, image: picture }) },
];
for (const d of docs) {
  const bytes = d.make();
  d.label = `${(bytes.length / 2 ** 20).toFixed(1)} MiB, ${d.kind}`;
  writeFileSync(join(made, `${d.name}.epub`), bytes);
}

// pdftoppm renders page 1 at the screen's 96 dpi into a PNG.
function pdftoppm(file) {
  const t0 = process.hrtime.bigint();
  const r = spawnSync("pdftoppm", ["-f", "1", "-l", "1", "-r", "96", "-png", file, join(scratch, "out")]);
  if (r.status !== 0) throw new Error(`pdftoppm failed: ${r.stderr}`);
  return Number(process.hrtime.bigint() - t0) / 1e6;
}

// Clicks the card and leaves a watcher behind: the time the first page was
// painted with its text, and the latest a 10 ms timer fired meanwhile.
const CLICK = `
  document.getElementById('status').textContent = '';
  const w = window.__pdfBench = { t0: performance.now(), ms: null, lateMs: 0 };
  let last = w.t0;
  const tick = () => {
    const now = performance.now();
    w.lateMs = Math.max(w.lateMs, now - last - 10);
    last = now;
    const page = document.querySelector('.pdf-viewer .page[data-loaded="true"]');
    const text = page && page.querySelector('.textLayer');
    const ok = document.getElementById('library').hidden && document.getElementById('status').textContent === '완료' &&
      page.querySelector('canvas') && text && text.textContent.includes('Page 1');
    if (ok) requestAnimationFrame(() => (w.ms = performance.now() - w.t0));
    else if (now - w.t0 < 120000) setTimeout(tick, 10);
  };
  document.querySelector('.lib-open[aria-label="' + arguments[0] + ' 열기"]').click();
  setTimeout(tick, 10);`;

// Longer than the quiet time after which the page readies the PDF view (WARM_UP_QUIET_MS).
const IDLE_AFTER_START_MS = 5000;

// Every session shares one shader cache of the software OpenGL the virtual
// display draws with, as a reader's own cache folder keeps it from one start
// to the next; a first session, not measured, fills it. Without it every
// session would compile the shaders of its first PDF page again.
const shaderCache = join(scratch, "shaders");

async function startIdle() {
  const home = makeHome();
  home.env.MESA_SHADER_CACHE_DIR = shaderCache;
  const books = join(home.env.XDG_DATA_HOME, "app.brindalvoke", "books");
  mkdirSync(books, { recursive: true });
  for (const d of docs) copyFileSync(join(made, `${d.name}.epub`), join(books, `${d.name}.epub`));
  const s = await startSession({ home, args: ["--size=1280X800"] });
  try {
    await s.waitFor("return !document.getElementById('library').hidden && document.querySelector('.lib-open')", 20000);
    await new Promise((r) => setTimeout(r, IDLE_AFTER_START_MS));
    return s;
  } catch (e) {
    await s.close();
    throw e;
  }
}

// Opens the document from the library: the time to its first page, the
// latest page timer and the longest round trip meanwhile.
async function openOnce(s, d) {
  if (await s.execute("return document.getElementById('library').hidden")) {
    await s.execute("document.getElementById('library-btn').click()");
    await s.waitFor("return !document.getElementById('library').hidden && document.querySelector('.lib-open')", 10000);
  }
  await s.execute(CLICK, [d.name]);
  let trip = 0;
  let seen = null;
  const end = Date.now() + 120000;
  while (!seen) {
    const t = Date.now();
    seen = await s.execute("const w = window.__pdfBench; return w.ms === null ? null : w;");
    trip = Math.max(trip, Date.now() - t);
    if (!seen && Date.now() > end) throw new Error(`${d.name}: the first page was not painted within 120 s`);
  }
  return { ms: seen.ms, late: seen.lateMs, trip };
}

const times = Object.fromEntries(docs.map((d) => [d.name, { app: [], first: null, peer: [], trip: [], late: [] }]));
const record = (r, o) => {
  r.late.push(o.late);
  r.trip.push(o.trip);
};
// The peer's single runs vary more on a busy machine: three of them for each of the program's.
const runPeer = (d) => {
  for (let k = 0; k < 3; k++) times[d.name].peer.push(pdftoppm(join(made, `${d.name}.epub`)));
};
try {
  {
    const s = await startIdle();
    try {
      await openOnce(s, docs[0]);
    } finally {
      await s.close();
    }
  }
  // The first PDF a reader opens after starting the program: each in a session of its own.
  for (const d of docs) {
    const s = await startIdle();
    try {
      const o = await openOnce(s, d);
      times[d.name].first = o.ms;
      record(times[d.name], o);
    } finally {
      await s.close();
    }
    runPeer(d);
  }
  // PDFs opened one after another in one session.
  const s = await startIdle();
  try {
    for (let i = 0; i < runs; i++) {
      for (const d of docs) {
        const o = await openOnce(s, d);
        times[d.name].app.push(o.ms);
        record(times[d.name], o);
        runPeer(d);
      }
    }
  } finally {
    await s.close();
  }
} finally {
  rmSync(scratch, { recursive: true, force: true });
}
for (const d of docs) {
  const r = times[d.name];
  const app = median(r.app);
  const peer = median(r.peer);
  console.log(`pdf first page, ${d.label}: ${app.toFixed(0)} ms (median of ${runs}); ` +
    `pdftoppm -f 1 -l 1: ${peer.toFixed(0)} ms (median of ${r.peer.length}); ratio ${(app / peer).toFixed(2)}  [goal: at most 3]; ` +
    `first PDF of a session ${r.first.toFixed(0)} ms, ratio ${(r.first / peer).toFixed(2)}; ` +
    `longest WebDriver round trip ${Math.max(...r.trip)} ms, latest page timer ${Math.max(...r.late).toFixed(0)} ms  [goal: under 200]`);
}
