// Opening PDF documents in the real program, median of several runs: from the
// click on the library card until pdf.js has painted the first page, for a
// 300-page document (read whole after the range probe) and a 65 MiB one
// (read through the range transport), beside pdftoppm rendering the same
// first page in the same run. The first click comes once the page has been
// idle for a while after start-up, as a reader's would.
//   node bench/pdf_open.mjs [runs]      (re-runs itself under a virtual display)
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { makeHome, startSession } from "../tests/app/support/driver.mjs";
import { makePdf } from "../tests/browser/support/pdf_fixtures.mjs";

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
const home = makeHome();
const books = join(home.env.XDG_DATA_HOME, "app.brindalvoke", "books");
mkdirSync(books, { recursive: true });
const docs = [
  { name: "pages300", label: "300 pages, whole read", bytes: makePdf({ pages: 300, text: words }) },
  { name: "big65", label: "65 MiB, range transport", bytes: makePdf({ pages: 20, text: words, padBytes: 65 * 1024 * 1024 }) },
];
for (const d of docs) writeFileSync(join(books, `${d.name}.epub`), d.bytes);

// pdftoppm renders page 1 at the screen's 96 dpi into a PNG.
const scratch = mkdtempSync(join(tmpdir(), "pdf-bench-"));
function pdftoppm(file) {
  const t0 = process.hrtime.bigint();
  const r = spawnSync("pdftoppm", ["-f", "1", "-l", "1", "-r", "96", "-png", file, join(scratch, "out")]);
  if (r.status !== 0) throw new Error(`pdftoppm failed: ${r.stderr}`);
  return Number(process.hrtime.bigint() - t0) / 1e6;
}

const CLICK_AND_WAIT = `
  const done = arguments[arguments.length - 1];
  document.getElementById('status').textContent = '';
  const t0 = performance.now();
  document.querySelector('.lib-open[aria-label="' + arguments[0] + ' 열기"]').click();
  const limit = t0 + 60000;
  const check = () => {
    const page = document.querySelector('.pdf-viewer .page[data-loaded="true"]');
    const ok = document.getElementById('library').hidden && document.getElementById('status').textContent === '완료' &&
      page && page.querySelector('canvas');
    if (ok) requestAnimationFrame(() => done(performance.now() - t0));
    else if (performance.now() > limit) done(null);
    else setTimeout(check, 5);
  };
  check();`;

// Longer than the quiet time after which the page readies the PDF view (WARM_UP_QUIET_MS).
const IDLE_AFTER_START_MS = 5000;
const s = await startSession({ home, args: ["--size=1280X800"] });
const times = Object.fromEntries(docs.map((d) => [d.name, { app: [], peer: [] }]));
try {
  await s.waitFor("return !document.getElementById('library').hidden && document.querySelector('.lib-open')", 20000);
  await new Promise((r) => setTimeout(r, IDLE_AFTER_START_MS));
  for (let i = 0; i < runs; i++) {
    for (const d of docs) {
      if (await s.execute("return document.getElementById('library').hidden")) {
        await s.execute("document.getElementById('library-btn').click()");
        await s.waitFor("return !document.getElementById('library').hidden && document.querySelector('.lib-open')", 10000);
      }
      const ms = await s.executeAsync(CLICK_AND_WAIT, [d.name]);
      if (ms === null) throw new Error(`${d.name}: the first page was not painted within 60 s`);
      times[d.name].app.push(ms);
      times[d.name].peer.push(pdftoppm(join(books, `${d.name}.epub`)));
    }
  }
} finally {
  await s.close();
  rmSync(scratch, { recursive: true, force: true });
}
for (const d of docs) {
  const app = median(times[d.name].app);
  const peer = median(times[d.name].peer);
  console.log(`pdf first page, ${d.label}: ${app.toFixed(0)} ms (median of ${runs}); ` +
    `pdftoppm -f 1 -l 1: ${peer.toFixed(0)} ms; ratio ${(app / peer).toFixed(2)}  [goal: at most 2]`);
}
