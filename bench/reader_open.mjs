// Opening a book in the real program, on moby-dick.epub (median of several runs):
//   deep link -> first chapter painted: the page's time from its own start until
//     the navigator frame shows the chapter's text (a fresh HOME per run, so the
//     publication is downloaded from a server on 127.0.0.1 every time);
//   library click -> first chapter painted: from the click on the book's card
//     until the reopened chapter's text is shown.
//   node bench/reader_open.mjs [runs]      (re-runs itself under a virtual display)
import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { startSession } from "../tests/app/support/driver.mjs";
import { startPublicationServer } from "../tests/app/support/publication_server.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const runs = Number(process.argv[2] || 5);
const moby = join(root, "..", "shared", "corpus", "moby-dick.epub");

if (!process.env.BRINDALVOKE_BENCH_INNER) {
  const r = spawnSync(join(root, "scripts", "with-display"), [process.execPath, fileURLToPath(import.meta.url), String(runs)],
    { stdio: ["ignore", "inherit", "inherit"], env: { ...process.env, BRINDALVOKE_BENCH_INNER: "1" } });
  process.exit(r.status ?? 1);
}
if (!existsSync(moby)) {
  console.log("reader_open: moby-dick.epub not found under ../shared/corpus; skipped");
  process.exit(0);
}

const server = await startPublicationServer(moby);
const link = `brindalvoke://open?url=${server.manifestUrl}`;

// Resolves (in the page) with performance.now() once a visible book frame holds text
// and the status line says the opening is done.
const PAINTED = `
  const done = arguments[arguments.length - 1];
  HAS_CONTENT
  const limit = performance.now() + 25000;
  const check = () => {
    const ok = document.getElementById('status').textContent === '완료' &&
      [...document.querySelectorAll('#reader-container iframe')].some((f) =>
        f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== 'hidden' &&
        hasContent(f.contentDocument));
    if (ok) requestAnimationFrame(() => done(performance.now()));
    else if (performance.now() > limit) done(null);
    else setTimeout(check, 10);
  };
  check();`;

const CLICK_AND_WAIT = `
  const done = arguments[arguments.length - 1];
  HAS_CONTENT
  document.getElementById('status').textContent = '';
  const t0 = performance.now();
  document.querySelector('#library-grid .lib-card .lib-open').click();
  const limit = t0 + 25000;
  const check = () => {
    const ok = document.getElementById('library').hidden && document.getElementById('status').textContent === '완료' &&
      [...document.querySelectorAll('#reader-container iframe')].some((f) =>
        f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== 'hidden' &&
        hasContent(f.contentDocument));
    if (ok) requestAnimationFrame(() => done(performance.now() - t0));
    else if (performance.now() > limit) done(null);
    else setTimeout(check, 10);
  };
  check();`;

// The sample opens on its cover page: a painted picture counts as much as text.
const HAS_CONTENT_FN = `const hasContent = (d) => !!d?.body &&
    (d.body.innerText.trim().length > 0 || [...d.images].some((i) => i.complete && i.naturalWidth > 0));`;
const withHelper = (script) => script.replace("HAS_CONTENT", HAS_CONTENT_FN);

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? (s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2) : NaN;
};

const deepLink = [];
const library = [];
for (let i = 0; i < runs; i++) {
  const s = await startSession({ args: [link] });
  try {
    const painted = await s.executeAsync(withHelper(PAINTED));
    if (painted === null) throw new Error("the deep-linked book was not shown within 25 s");
    deepLink.push(painted);
    await s.execute("document.getElementById('library-btn').click()");
    await s.waitFor("return !document.getElementById('library').hidden && document.querySelector('#library-grid .lib-open')", 10000);
    const ms = await s.executeAsync(withHelper(CLICK_AND_WAIT));
    if (ms === null) throw new Error("the library book was not shown within 25 s");
    library.push(ms);
  } finally {
    await s.close();
  }
}
server.close();
const fmt = (xs) => `median ${median(xs).toFixed(0)} ms (runs: ${xs.map((x) => x.toFixed(0)).join(", ")})`;
console.log(`deep link -> first chapter painted (page start, download included): ${fmt(deepLink)}`);
console.log(`library click -> first chapter painted: ${fmt(library)}`);
