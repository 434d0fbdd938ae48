// Whole-book page numbers and in-book search in the real program, on
// moby-dick.epub at 1280 x 800 (median of several runs, each in the same run
// as its peer):
//   counting every screen the first time, from the start of the count until
//     the page field shows the total (the page's own "page count" timing),
//     beside `mutool draw -F txt` laying out the same book at 1280 x 800;
//   counting from the cache: the same book opened again under the same book
//     key and layout;
//   searching "whale" over the whole book, from the click until the results
//     are listed, beside `unzip -p` of the book piped to `grep -c`.
//   node bench/page_count.mjs [runs]      (re-runs itself under a virtual display)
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

// Resolves (in the page) once the page field shows a total, with the page's
// own timing of the count (from its start until the total is shown), the
// time from the end of opening until then, and how many items were laid out.
const COUNTED = `
  const done = arguments[arguments.length - 1];
  const limit = performance.now() + 60000;
  let opened = null;
  const check = () => {
    if (opened === null && document.getElementById('status').textContent === '완료') opened = performance.now();
    const total = document.getElementById('page-total').textContent;
    const count = performance.getEntriesByName('page count').at(-1);
    if (opened !== null && /\\d/.test(total) && count)
      return done({ ms: count.duration, afterOpening: performance.now() - opened, total, laidOut: (window.__measure || []).length });
    if (performance.now() > limit) return done(null);
    setTimeout(check, 2);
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

// The book lies in the library folder and is opened in place through the
// page's own "epub" query: `open_epub` leaves its modification time alone, so
// its book key, and with it the count cache, stays the same between openings.
const home = makeHome();
const books = join(home.env.XDG_DATA_HOME, "app.brindalvoke", "books");
mkdirSync(books, { recursive: true });
const book = join(books, "moby-dick.epub");
copyFileSync(moby, book);
const s = await startSession({ args: ["--size=1280X800"], home });
const first = [], afterOpening = [], cached = [], peer = [], search = [], grep = [];
let total = "", rows = 0, hits = "";
try {
  const reopen = `${new URL("index.html", await s.url()).href}?epub=${encodeURIComponent(book)}`;
  for (let i = 0; i < runs; i++) {
    await s.execute("for (const k of Object.keys(localStorage)) if (k.startsWith('screens:')) localStorage.removeItem(k);");
    await s.cmd("POST", "/url", { url: reopen });
    const a = await s.executeAsync(COUNTED);
    if (!a || a.laidOut === 0) throw new Error(`the first count did not lay the book out: ${JSON.stringify(a)}`);
    first.push(a.ms);
    total = a.total;
    if (hasMutool) peer.push(timed("mutool", ["draw", "-q", "-F", "txt", "-W", "1280", "-H", "800", "-o", "/dev/null", moby]).ms);

    await s.cmd("POST", "/url", { url: reopen });
    const b = await s.executeAsync(COUNTED);
    if (!b || b.laidOut !== 0 || b.total !== total) throw new Error(`the cached count was not taken from the cache: ${JSON.stringify(b)}`);
    cached.push(b.ms);
    afterOpening.push(a.afterOpening);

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
console.log(`count every screen, first time (${total}): ${fmt(first)}  [goal: under 2000 ms]`);
console.log(`  end of opening -> total shown: ${fmt(afterOpening)}`);
if (hasMutool) {
  console.log(`  peer: mutool draw -F txt -W 1280 -H 800: ${fmt(peer)}`);
  console.log(`  ratio first count / mutool: ${(median(first) / median(peer)).toFixed(2)}x`);
} else {
  console.log("  peer: mutool not installed (mupdf-tools); no ratio");
}
console.log(`count every screen, from the cache: ${fmt(cached)}  [goal: under 50 ms]`);
console.log(`search "whale" (${rows} results): ${fmt(search)}`);
console.log(`  floor: unzip -p | grep -c whale (${hits} lines): ${fmt(grep)}`);
console.log(`  ratio search / floor: ${(median(search) / median(grep)).toFixed(2)}x  [goal: at most 3x]`);
