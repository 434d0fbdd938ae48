// Opening a fixed-layout book of 50,000 small pages in the real program at
// 1280 x 800, from the click on its card in the library:
//   time to first page: until page 1 is drawn in the reading area;
//   longest stall: the longest gap between the page's own timer ticks (every
//     50 ms) and the slowest WebDriver round trip (a trivial script, sent
//     every 100 ms), from the click until End and a typed page (40000) have
//     landed;
//   peak memory: the most the web processes held resident meanwhile;
//   and how long End and the typed page took to be drawn.
// The floor is the same book cut to 20 pages, opened the same way.
//   node bench/fixed_layout_open.mjs [pages]   (re-runs itself under a virtual display)
import { spawnSync } from "node:child_process";
import { copyFileSync, existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { binaryPath, libraryFolder, makeHome, startSession, KEYS } from "../tests/app/support/driver.mjs";
import { writeManyPagesBook } from "../tests/app/support/fixed_layout_books.mjs";
import { webProcessMiB } from "./support/web_memory.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const PAGES = Number(process.argv[2] || 50000);

if (!process.env.BRINDALVOKE_BENCH_INNER) {
  const r = spawnSync(join(root, "scripts", "with-display"), [process.execPath, fileURLToPath(import.meta.url), String(PAGES)],
    { stdio: ["ignore", "inherit", "inherit"], env: { ...process.env, BRINDALVOKE_BENCH_INNER: "1" } });
  process.exit(r.status ?? 1);
}
if (!existsSync(binaryPath)) {
  console.log(`fixed_layout_open: the program is not built (${binaryPath}); skipped`);
  process.exit(0);
}

const dir = mkdtempSync(join(tmpdir(), "brindalvoke-bench-fxl-"));
process.on("exit", () => rmSync(dir, { recursive: true, force: true }));

// The frame of page n is on view and drawn.
const drawn = (n) => `return [...document.querySelectorAll('#nav-host iframe')].some((f) => {
  const r = f.getBoundingClientRect();
  return r.width > 50 && getComputedStyle(f).visibility !== 'hidden' &&
    (f.contentDocument?.querySelector('base')?.href ?? '').endsWith('/c${n}.xhtml') && !!f.contentDocument.querySelector('body > div');
});`;

const field = (n) => `return document.getElementById('page-input').value === '${n}'`;

async function measure(pages) {
  const book = writeManyPagesBook(dir, { pages, name: `many-${pages}.epub` });
  const home = makeHome();
  copyFileSync(book, join(libraryFolder(home), "many.epub"));
  const s = await startSession({ home, args: ["--size=1280x800"] });
  let peak = 0, slowest = 0, probing = true;
  const memory = setInterval(() => (peak = Math.max(peak, webProcessMiB(home.home))), 250);
  const probe = (async () => {
    while (probing) {
      const t = Date.now();
      await s.execute("return 1").catch(() => {});
      slowest = Math.max(slowest, Date.now() - t);
      await new Promise((r) => setTimeout(r, 100));
    }
  })();
  try {
    await s.waitFor(`return document.querySelector('.lib-open[aria-label="Many pages 열기"]')`, 30000);
    await s.execute(`window.__gap = 0; let last = performance.now();
      setInterval(() => { const now = performance.now(); window.__gap = Math.max(window.__gap, now - last - 50); last = now; }, 50);`);
    // Milliseconds until `script` holds, or null when it did not within two minutes.
    const until = async (script) => {
      const t = Date.now();
      return s.waitFor(script, 120000).then(() => Date.now() - t, () => null);
    };
    const clicked = Date.now();
    await s.clickElement('.lib-open[aria-label="Many pages 열기"]');
    const first = await until(drawn(1)).then((ms) => (ms === null ? null : Date.now() - clicked));
    await s.pressKey(KEYS.End);
    const end = await until(`${field(pages).replace("return ", "return (")}) && (() => { ${drawn(pages)} })()`);
    await s.execute(`const i = document.getElementById('page-input'); i.focus(); i.value = '${Math.round(pages * 0.8)}'; i.dispatchEvent(new Event('change'));`);
    const typed = await until(drawn(Math.round(pages * 0.8)));
    const gap = await s.execute("return window.__gap");
    return { first, end, typed, gap, slowest, peak };
  } finally {
    probing = false;
    await probe;
    clearInterval(memory);
    await s.close();
  }
}

const ms = (x) => (x === null ? "not within 120 s" : `${x} ms`);
const fmt = (r) => `first page ${ms(r.first)}, End ${ms(r.end)}, typed page ${ms(r.typed)}, longest stall ${Math.round(r.gap)} ms (slowest round trip ${r.slowest} ms), web processes at most ${Math.round(r.peak)} MiB`;
const big = await measure(PAGES);
const floor = await measure(20);
console.log(`${PAGES} pages: ${fmt(big)}`);
console.log(`floor, 20 pages: ${fmt(floor)}`);
console.log(`ratio: first page ${big.first === null ? "-" : (big.first / floor.first).toFixed(1)}x, memory ${(big.peak / floor.peak).toFixed(1)}x`);
