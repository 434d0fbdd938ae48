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
//     are listed, beside `unzip -p` of the book piped to `grep -c`;
//   counting a vertical manual of 160 sections with figures and a book of
//     2,000 short items (one of which does not parse): the time from the
//     click to the count's end, the longest the page's thread was held
//     meanwhile and the web processes' peak memory, each beside its floor
//     from the same run: every item laid out once, plainly, in one frame
//     (the whole time, and its slowest item), and the peak memory of the
//     same book opened again with its counts from the cache; and the time
//     the last-page button, clicked as the opening ends while the count is
//     under way, takes to show the last item.
import { spawnSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { makeHome, startSession } from "../tests/app/support/driver.mjs";
import { writeEpub } from "../tests/app/support/fixture_epub.mjs";
import { writeVerticalManual } from "../tests/app/support/direction_books.mjs";
import { webProcessMiB } from "./support/web_memory.mjs";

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
  document.querySelector('.lib-open[aria-label="Moby-Dick 열기"]').click();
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
writeVerticalManual(join(books, "manual.epub"));
writeEpub(join(books, "large.epub"), {
  title: "Large", identifier: "urn:bench:large",
  chapters: Array.from({ length: 2000 }, (_, i) => (i === 1200 ? "<p>An item whose markup is not well formed<br></p>" : `<p>Item ${i + 1}, short enough for one screen.</p>`)),
});
const s = await startSession({ args: ["--size=1280X800"], home });
const fromClick = [], first = [], afterOpening = [], cached = [], peer = [], search = [], grep = [];
let total = "", rows = 0, hits = "";
const showLibrary = async () => {
  if (await s.execute("return document.getElementById('library').hidden")) await s.execute("document.getElementById('library-btn').click()");
  await s.waitFor("return !document.getElementById('library').hidden && document.querySelector('#library-grid .lib-card .lib-open')", 20000);
};

// Opens the book of this title from the library and resolves once its count
// has ended: the time from the click, and the longest gap between two turns
// of a chain of zero timeouts (how long the page's thread was held at once).
// As the opening ends, the last-page button is clicked: the time until the
// last item is shown, and whether the count was still under way then.
const COUNT_WITH_STALLS = (title, lastHref) => `
  const done = arguments[arguments.length - 1];
  window.__measure = [];
  const before = performance.getEntriesByName('page count').length;
  const t0 = performance.now();
  let last = t0, stall = 0, over = false;
  const beat = () => { const now = performance.now(); stall = Math.max(stall, now - last); last = now; if (!over) setTimeout(beat, 0); };
  setTimeout(beat, 0);
  document.querySelector('.lib-open[aria-label="' + ${JSON.stringify(title)} + ' 열기"]').click();
  let endAt = null, endMs = null, endWhileCounting = false;
  const shownHref = () => { const f = [...document.querySelectorAll('#nav-host iframe')].find((f) => f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== 'hidden'); return f?.contentDocument?.querySelector('base')?.href ?? ''; };
  const check = () => {
    const now = performance.now();
    const counted = performance.getEntriesByName('page count').length > before;
    if (endAt === null && document.getElementById('status').textContent === '완료') {
      endAt = now;
      endWhileCounting = !counted;
      document.getElementById('last-btn').click();
    }
    if (endAt !== null && endMs === null && shownHref().endsWith(${JSON.stringify(lastHref)})) endMs = now - endAt;
    if (counted && endMs !== null) {
      over = true;
      return done({ ms: now - t0, stall, total: document.getElementById('page-total').textContent, laidOut: window.__measure.length, endMs, endWhileCounting });
    }
    if (now - t0 > 600000) { over = true; return done(null); }
    setTimeout(check, 5);
  };
  check();`;

// In the page: every reading-order item laid out once in one frame of the
// live frame's size, dressed in its style sheets, the texts fetched first:
// the whole time and the slowest item.
const PLAIN_LAYOUT = `
  const done = arguments[arguments.length - 1];
  (async () => {
    const live = [...document.querySelectorAll('#nav-host iframe')].find((f) => f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== 'hidden');
    const doc = live.contentDocument, wnd = live.contentWindow;
    const base = doc.baseURI.slice(0, doc.baseURI.indexOf('/', 'epub://localhost/'.length) + 1);
    const hrefs = [];
    for (const p of (await (await fetch(base + 'positions.json')).json()).positions) if (hrefs.at(-1) !== p.href) hrefs.push(p.href);
    const texts = await Promise.all(hrefs.map(async (h) => (await fetch(new URL(h, base))).text()));
    const frame = document.createElement('iframe');
    frame.style.cssText = 'position:absolute;left:-10000px;top:0;visibility:hidden;border:0;width:' + wnd.innerWidth + 'px;height:' + wnd.innerHeight + 'px';
    document.body.appendChild(frame);
    const head = [...doc.querySelectorAll('link')].filter((l) => l.rel.split(/\\s+/).includes('stylesheet')).map((l) => '<link rel="stylesheet" href="' + l.href + '"/>').join('');
    const rootStyle = (doc.documentElement.getAttribute('style') ?? '').replace(/"/g, '&quot;');
    const url = URL.createObjectURL(new Blob(['<html xmlns="http://www.w3.org/1999/xhtml" style="' + rootStyle + '"><head><base href="' + new URL(hrefs[0], base).href + '"/>' + head + '</head><body></body></html>'], { type: 'application/xhtml+xml' }));
    await new Promise((r) => { frame.onload = r; frame.src = url; });
    await frame.contentDocument.fonts.ready;
    const fd = frame.contentDocument;
    let slowest = 0;
    const t0 = performance.now();
    for (const text of texts) {
      const t = performance.now();
      const d = new DOMParser().parseFromString(text, 'application/xhtml+xml');
      if (d.body) fd.body.replaceWith(fd.adoptNode(d.body));
      void fd.documentElement.scrollWidth;
      slowest = Math.max(slowest, performance.now() - t);
    }
    const ms = performance.now() - t0;
    frame.remove();
    done({ ms, slowest, items: texts.length });
  })().catch((e) => done({ error: String(e) }));`;

// Samples the web processes' memory while `work` runs; answers its result and the peak.
async function withPeakMemory(work) {
  let peak = webProcessMiB(home.home);
  const timer = setInterval(() => (peak = Math.max(peak, webProcessMiB(home.home))), 100);
  try {
    return { result: await work(), peak: Math.max(peak, webProcessMiB(home.home)) };
  } finally {
    clearInterval(timer);
  }
}

const bigBooks = [{ title: "縦組の手引き", name: "vertical manual, 160 sections", last: "/c160.xhtml" }, { title: "Large", name: "2,000 items", last: "/c2000.xhtml" }];
const big = Object.fromEntries(bigBooks.map((b) => [b.title, { ms: [], stall: [], peak: [], floorMs: [], floorStall: [], floorPeak: [], end: [], endCounting: 0, total: "" }]));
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
  for (let i = 0; i < runs; i++) {
    for (const { title, last } of bigBooks) {
      const f = big[title];
      await showLibrary();
      await s.execute("for (const k of Object.keys(localStorage)) if (k.startsWith('screens:')) localStorage.removeItem(k);");
      const counted = await withPeakMemory(() => s.executeAsync(COUNT_WITH_STALLS(title, last)));
      if (!counted.result) throw new Error(`${title}: the count did not end within 10 minutes`);
      f.ms.push(counted.result.ms);
      f.stall.push(counted.result.stall);
      f.peak.push(counted.peak);
      f.total = counted.result.total;
      f.end.push(counted.result.endMs);
      if (counted.result.endWhileCounting) f.endCounting++;
      const plain = await s.executeAsync(PLAIN_LAYOUT);
      if (plain.error) throw new Error(`${title}: ${plain.error}`);
      f.floorMs.push(plain.ms);
      f.floorStall.push(plain.slowest);
      await showLibrary();
      const again = await withPeakMemory(() => s.executeAsync(COUNT_WITH_STALLS(title, last)));
      if (!again.result) throw new Error(`${title}: the cached count did not end`);
      f.floorPeak.push(again.peak);
    }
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
for (const { title, name } of bigBooks) {
  const f = big[title];
  const mib = (xs) => `median ${median(xs).toFixed(0)} MiB (runs: ${xs.map((x) => x.toFixed(0)).join(", ")})`;
  console.log(`count of the ${name} (${f.total}), click on the card -> count ended: ${fmt(f.ms)}`);
  console.log(`  floor: every item laid out once, plainly, in one frame: ${fmt(f.floorMs)}`);
  console.log(`  ratio / floor: ${(median(f.ms) / median(f.floorMs)).toFixed(2)}x`);
  console.log(`  longest hold of the page's thread meanwhile: ${fmt(f.stall)}  [goal: under 1 s]`);
  console.log(`    floor: the slowest item laid out plainly: ${fmt(f.floorStall)}; ratio ${(median(f.stall) / Math.max(1, median(f.floorStall))).toFixed(2)}x`);
  console.log(`  the last page, clicked as the opening ends (${f.endCounting} of ${f.end.length} while counting), until shown: ${fmt(f.end)}  [goal: under 1 s]`);
  console.log(`  web processes' peak memory meanwhile: ${mib(f.peak)}`);
  console.log(`    floor: the same book opened with its counts from the cache: ${mib(f.floorPeak)}; ratio ${(median(f.peak) / median(f.floorPeak)).toFixed(2)}x`);
}
