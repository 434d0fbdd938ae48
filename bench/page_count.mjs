// Whole-book page numbers and in-book search in the real program, on
// moby-dick.epub at 1280 x 800 (median of several runs, each in the same run
// as its peer):
//   the first count: from the click on the book's card in the library, with
//     no counts stored, until the page field shows the total, beside
//     `mutool draw -F txt` laying out the same book at 1280 x 800; with the
//     page's own timing of the count itself and the time from the end of
//     opening until the total shows;
//   counting from the cache: the same book opened again from the library,
//     the count's own timing;
//   searching "whale" over the whole book, from the click until the results
//     are listed, beside `unzip -p` of the book piped to `grep -c`.
import { spawnSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { makeHome, startSession } from "../tests/app/support/driver.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const runs = Number(process.argv[2] || 5);
const moby = join(root, "..", "shared", "corpus", "moby-dick.epub");

if (!process.env.BRINDALVOKE_BENCH_INNER) {
  const r = spawnSync(join(root, "scripts", "with-display"), [process.execPath, fileURLToPath(import.meta.url), String(runs)],
    { stdio: ["ignore", "inherit", "ignore"], env: { ...process.env, BRINDALVOKE_BENCH_INNER: "1" } });
  process.exit(r.status ?? 1);
}
if (!existsSync(moby)) {
  console.log("page_count: moby-dick.epub not found under ../shared/corpus; skipped");
  process.exit(0);
}
const hasMutool = spawnSync("mutool", ["-v"], { stdio: "ignore" }).error === undefined;

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? (s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2) : NaN;
};

function timed(command, args, options = {}) {
  const t0 = process.hrtime.bigint();
  const r = spawnSync(command, args, { stdio: ["ignore", "pipe", "ignore"], ...options });
  const ms = Number(process.hrtime.bigint() - t0) / 1e6;
  if (r.status !== 0 && !(command === "sh" && r.status === 1)) throw new Error(`${command} failed (${r.status})`);
  return { ms, out: String(r.stdout ?? "").trim() };
}

// Clicks the book's card and resolves (in the page) once the page field
// shows a total: the time from the click, the page's own timing of the
// count (from its start until the total is shown), the time from the end of
// opening until then, and how many items were laid out.
const COUNTED = `
  const done = arguments[arguments.length - 1];
  document.getElementById('status').textContent = '';
  window.__measure = [];
  const t0 = performance.now();
  document.querySelector('#library-grid .lib-card .lib-open').click();
  const limit = t0 + 60000;
  let opened = null;
  const check = () => {
    const now = performance.now();
    if (opened === null && document.getElementById('status').textContent === '완료') opened = now;
    const total = document.getElementById('page-total').textContent;
    const count = performance.getEntriesByName('page count').at(-1);
    if (opened !== null && /\\d/.test(total) && count && count.startTime >= t0)
      return done({ fromClick: now - t0, ms: count.duration, afterOpening: now - opened, total, laidOut: window.__measure.length });
    if (now > limit) return done(null);
    setTimeout(check, 1);
  };
  check();`;

const SEARCHED = `
  const done = arguments[arguments.length - 1];
  document.getElementById('status').textContent = '';
  document.getElementById('search-input').value = 'whale';
  const t0 = performance.now();
  document.getElementById('search-btn').click();
  const check = () => {
    if (document.getElementById('status').textContent === '완료')
      return done({ ms: performance.now() - t0, rows: document.querySelectorAll('#search-list li').length });
    if (performance.now() - t0 > 60000) return done(null);
    setTimeout(check, 1);
  };
  check();`;

const home = makeHome();
const books = join(home.env.XDG_DATA_HOME, "app.brindalvoke", "books");
mkdirSync(books, { recursive: true });
copyFileSync(moby, join(books, "moby-dick.epub"));
const s = await startSession({ args: ["--size=1280X800"], home });
const fromClick = [], first = [], afterOpening = [], cached = [], peer = [], search = [], grep = [];
let total = "", rows = 0, hits = "";
const showLibrary = async () => {
  if (await s.execute("return document.getElementById('library').hidden")) await s.execute("document.getElementById('library-btn').click()");
  await s.waitFor("return !document.getElementById('library').hidden && document.querySelector('#library-grid .lib-card .lib-open')", 20000);
};
try {
  for (let i = 0; i < runs; i++) {
    await showLibrary();
    await s.execute("for (const k of Object.keys(localStorage)) if (k.startsWith('screens:')) localStorage.removeItem(k);");
    const a = await s.executeAsync(COUNTED);
    if (!a || a.laidOut === 0) throw new Error(`the first count did not lay the book out: ${JSON.stringify(a)}`);
    fromClick.push(a.fromClick);
    first.push(a.ms);
    afterOpening.push(a.afterOpening);
    total = a.total;
    if (hasMutool) peer.push(timed("mutool", ["draw", "-q", "-F", "txt", "-W", "1280", "-H", "800", "-o", "/dev/null", moby]).ms);

    await showLibrary();
    const b = await s.executeAsync(COUNTED);
    if (!b || b.laidOut !== 0 || b.total !== total) throw new Error(`the cached count was not taken from the cache: ${JSON.stringify(b)}`);
    cached.push(b.ms);

    const found = await s.executeAsync(SEARCHED);
    if (!found) throw new Error("the search did not finish within 60 s");
    search.push(found.ms);
    rows = found.rows;
    const g = timed("sh", ["-c", 'unzip -p "$0" | grep -c whale', moby]);
    grep.push(g.ms);
    hits = g.out;
  }
} finally {
  await s.close();
}

const fmt = (xs) => `median ${median(xs).toFixed(1)} ms (runs: ${xs.map((x) => x.toFixed(0)).join(", ")})`;
console.log(`first count (${total}), click on the card -> total shown: ${fmt(fromClick)}`);
if (hasMutool) {
  console.log(`  peer: mutool draw -F txt -W 1280 -H 800: ${fmt(peer)}`);
  console.log(`  ratio from the click / mutool: ${(median(fromClick) / median(peer)).toFixed(2)}x  [goal: at most 0.5x, at least under 1x]`);
} else {
  console.log("  peer: mutool not installed (mupdf-tools); no ratio");
}
console.log(`  the count itself: ${fmt(first)}`);
console.log(`  end of opening -> total shown: ${fmt(afterOpening)}`);
console.log(`count every screen, from the cache: ${fmt(cached)}  [goal: under 50 ms]`);
console.log(`search "whale" (${rows} results): ${fmt(search)}`);
console.log(`  floor: unzip -p | grep -c whale (${hits} lines): ${fmt(grep)}`);
console.log(`  ratio search / floor: ${(median(search) / median(grep)).toFixed(2)}x  [goal: at most 3x]`);
