// Books with a chapter too big or too deep to lay out at once, opened from
// the library in the real program at 800 x 600 (median of several runs):
//   time to first page: from the click on the book's card until its first
//     chapter's text is on view;
//   longest stall: the longest gap between the page's own 50 ms timer ticks,
//     and the longest script round trip through the window, from the click
//     until End has shown the last chapter and the page count has ended;
//   peak memory: the web processes' resident memory, sampled meanwhile.
// The floor is a book of the same good chapters without the big one.
//   node bench/big_chapters.mjs [runs]      (re-runs itself under a virtual display)
import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { binaryPath, KEYS, libraryFolder, makeHome, startSession } from "../tests/app/support/driver.mjs";
import { writeEpub } from "../tests/app/support/fixture_epub.mjs";
import { webProcessMiB } from "./support/web_memory.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const runs = Number(process.argv[2] || 3);

if (!process.env.BRINDALVOKE_BENCH_INNER) {
  const r = spawnSync(join(root, "scripts", "with-display"), [process.execPath, fileURLToPath(import.meta.url), String(runs)],
    { stdio: ["ignore", "inherit", "inherit"], env: { ...process.env, BRINDALVOKE_BENCH_INNER: "1" } });
  process.exit(r.status ?? 1);
}
if (!existsSync(binaryPath)) {
  console.log("big_chapters: the program is not built; skipped");
  process.exit(0);
}

const xhtml = (body) => `<?xml version="1.0" encoding="UTF-8"?>
<html xmlns="http://www.w3.org/1999/xhtml"><head><title>t</title></head><body>${body}</body></html>`;
const good = (n) => ({ document: xhtml(`<h1>Good ${n}</h1>` + Array.from({ length: 12 }, (_, i) => `<p>Good ${n} paragraph ${i + 1}, long enough to fill a line of the screen.</p>`).join("")) });
const nested = (tag, n) => `<${tag}>`.repeat(n) + "deep" + `</${tag}>`.repeat(n);
const SHAPES = {
  "floor (three good chapters)": good(2),
  "one word of 5 MB": { document: xhtml("<p>" + "x".repeat(5 << 20) + "</p>") },
  "50 MB on one line": { document: xhtml("<p>All work and no play makes Jack a dull boy.</p>".repeat((50 << 20) / 50)) },
  "100,000 nested span": { document: xhtml("<p>" + nested("span", 100000) + "</p>") },
  "100,000 nested div": { document: xhtml(nested("div", 100000)) },
  "a million nested div": { document: xhtml(nested("div", 1000000)) },
};

const names = Object.keys(SHAPES);
// A session ends by removing its HOME: each run gets one of its own.
function homeWithBooks() {
  const home = makeHome();
  const books = libraryFolder(home);
  names.forEach((name, i) => writeEpub(join(books, `b${i}.epub`), { title: `b${i}`, identifier: `urn:bench:${i}`, chapters: [good(1), SHAPES[name], good(3)] }));
  writeEpub(join(books, "plain.epub"), { title: "plain", identifier: "urn:bench:plain", chapters: [good(1)] });
  return home;
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const SHOWS = (text) => `return [...document.querySelectorAll('#nav-host iframe')].some((f) => f.getBoundingClientRect().width > 0 &&
  getComputedStyle(f).visibility !== 'hidden' && (f.contentDocument?.body?.textContent ?? '').includes(${JSON.stringify(text)}))`;

async function until(s, script, limitMs) {
  const end = Date.now() + limitMs;
  while (!(await s.execute(script))) {
    if (Date.now() > end) throw new Error(`not within ${limitMs} ms: ${script}`);
    await sleep(20);
  }
}

async function openFromLibrary(s, title) {
  await s.execute("if (document.getElementById('library').hidden) document.getElementById('library-btn').click()");
  await until(s, `return !!document.querySelector('.lib-open[aria-label="${title} 열기"]')`, 60000).catch(async (e) => {
    throw new Error(`${e.message}; the library shows ${await s.execute("return [...document.querySelectorAll('.lib-open')].map((b) => b.getAttribute('aria-label')).join(', ') + ' / ' + document.getElementById('library').hidden")}`);
  });
}

// One opening and reading of book `title`: {first, stall, trip, memory}.
async function measure(s, home, title) {
  await openFromLibrary(s, title);
  await s.execute(`const w = window.__bench = { last: performance.now(), longest: 0 };
    w.timer = setInterval(() => { const now = performance.now(); w.longest = Math.max(w.longest, now - w.last); w.last = now; }, 50);`);
  let trip = 0, memory = 0, done = false;
  const watcher = (async () => {
    while (!done) {
      const t0 = Date.now();
      await s.execute("return 1");
      trip = Math.max(trip, Date.now() - t0);
      memory = Math.max(memory, webProcessMiB(home.home));
      await sleep(100);
    }
  })();
  const t0 = Date.now();
  await s.execute(`document.querySelector('.lib-open[aria-label="${title} 열기"]').click()`);
  await until(s, SHOWS("Good 1 paragraph 1"), 120000);
  const first = Date.now() - t0;
  await until(s, "return document.getElementById('status').textContent === '완료' && /\\d/.test(document.getElementById('page-total').textContent)", 120000);
  await s.pressKey(KEYS.End);
  await until(s, SHOWS("Good 3 paragraph"), 60000);
  done = true;
  await watcher;
  const stall = await s.execute("const w = window.__bench; clearInterval(w.timer); return w.longest;");
  return { first, stall, trip, memory };
}

const results = Object.fromEntries(names.map((n) => [n, []]));
for (let r = 0; r < runs; r++) {
  const home = homeWithBooks();
  const s = await startSession({ home, args: ["--size=800x600"] });
  try {
    // The reader's own code loads with the first book.
    await openFromLibrary(s, "plain");
    await s.execute(`document.querySelector('.lib-open[aria-label="plain 열기"]').click()`);
    await until(s, SHOWS("Good 1 paragraph 1"), 60000);
    for (const [i, name] of names.entries()) results[name].push(await measure(s, home, `b${i}`));
  } finally {
    await s.close();
  }
}
const floor = results[names[0]];
const m = (xs, k) => median(xs.map((x) => x[k]));
for (const name of names) {
  const xs = results[name];
  const ratio = (k) => (m(xs, k) / m(floor, k)).toFixed(2);
  console.log(`${name}: first page ${m(xs, "first").toFixed(0)} ms (x${ratio("first")} the floor), ` +
    `longest stall ${m(xs, "stall").toFixed(0)} ms (x${ratio("stall")}), longest round trip ${m(xs, "trip").toFixed(0)} ms (x${ratio("trip")}), ` +
    `peak web memory ${m(xs, "memory").toFixed(0)} MiB (x${ratio("memory")})`);
}
