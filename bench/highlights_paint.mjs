// What 500 highlights add to a chapter's first frame, in the real program:
// a generated book whose fourth chapter has 500 paragraphs, opened from the
// library, then that chapter reached through the contents panel. Timed from
// the load of the chapter's frame until the frame shows the chapter (and,
// with highlights, all 500 of them registered) and has painted two more
// frames. The same chapter is measured with and without its 500 highlights,
// taking turns in one run of the program (medians); the budget is 50 ms.
// The painter's own measure of placing the 500 highlights is printed beside
// it: the frame times above swing by more than the budget on a busy machine.
// The time from the click, fetch and navigator included, is printed for scale.
//   node bench/highlights_paint.mjs [runs]      (re-runs itself under a virtual display)
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { binaryPath, makeHome, startSession } from "../tests/app/support/driver.mjs";
import { writeEpub } from "../tests/app/support/fixture_epub.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const runs = Number(process.argv[2] || 9);
const BUDGET_MS = 50;
const ID = "urn:bench:highlights";
const PARAGRAPHS = 500;

if (!process.env.BRINDALVOKE_BENCH_INNER) {
  const r = spawnSync(join(root, "scripts", "with-display"), [process.execPath, fileURLToPath(import.meta.url), String(runs)],
    { stdio: ["ignore", "inherit", "inherit"], env: { ...process.env, BRINDALVOKE_BENCH_INNER: "1" } });
  process.exit(r.status ?? 1);
}
if (!existsSync(binaryPath)) {
  console.log(`highlights_paint: the program is not built (${binaryPath}); skipped`);
  process.exit(0);
}

// Paragraph k reads "Paragraph k: ..." and its highlight covers its first
// sentence; the paragraphs follow each other with nothing between, so the
// k-th is step 2k+2 of the body.
const sentence = (k) => `Paragraph ${k} begins with a sentence that is highlighted.`;
const filler = " The rest of the paragraph runs on with ordinary words, as a chapter of a novel would, long enough to wrap over a few lines.";
const longChapter = Array.from({ length: PARAGRAPHS }, (_, k) => `<p>${sentence(k)}${filler}</p>`).join("");

const home = makeHome();
const books = join(home.env.XDG_DATA_HOME, "app.brindalvoke", "books");
mkdirSync(books, { recursive: true });
writeEpub(join(books, "highlights-bench.epub"), {
  title: "Highlights bench",
  identifier: ID,
  chapters: ["<p>Start.</p>", "<p>Between.</p>", "<p>Still between.</p>", longChapter],
});

const s = await startSession({ home, args: ["--size=1280X800"] });

// The records of chapter 4, written as the page writes them (or none).
const SEED = `
  const [id, count, withRecords, href] = arguments;
  const done = arguments[arguments.length - 1];
  (async () => {
    if (!withRecords) return localStorage.setItem('highlights:' + id, '[]');
    const sentence = (k) => 'Paragraph ' + k + ' begins with a sentence that is highlighted.';
    const palette = ['#ffe08a', '#a8e6a1', '#a9d4ff', '#f7b1d8'];
    const records = [];
    for (let k = 0; k < count; k++) {
      records.push({ href, cfi: '/4/' + (2 * k + 2) + ',/1:0,/1:' + sentence(k).length,
        text: sentence(k), progression: k / count, color: palette[k % 4], at: 1000 + k, id: 'hl-b' + k });
    }
    localStorage.setItem('highlights:' + id, JSON.stringify(records));
  })().then(() => done(true), (e) => done(String(e)));`;

const OPEN = `
  const done = arguments[arguments.length - 1];
  document.getElementById('status').textContent = '';
  if (document.getElementById('library').hidden) document.getElementById('library-btn').click();
  const limit = performance.now() + 30000;
  const check = () => {
    const card = document.querySelector('#library-grid .lib-open');
    if (card && !card.dataset.clicked) { card.dataset.clicked = '1'; card.click(); }
    if (document.getElementById('library').hidden && document.getElementById('status').textContent === '완료') {
      setTimeout(() => done(true), 800); // past the opening's own repaint
    } else if (performance.now() > limit) done(false);
    else setTimeout(check, 20);
  };
  setTimeout(check, 50);`;

// From the load of chapter 4's frame (caught on its way down the page) to
// two frames after the chapter shows: the part of "opening a chapter" that
// painting can add to, without the fetch and the navigator's go before it.
const VISIT = `
  const [expected] = arguments;
  const done = arguments[arguments.length - 1];
  let loadedAt = null;
  const onLoad = (e) => {
    if (e.target instanceof HTMLIFrameElement && e.target.contentDocument?.body?.textContent.includes('Paragraph 0 begins')) loadedAt ??= performance.now();
  };
  document.addEventListener('load', onLoad, true);
  document.getElementById('toc-btn').click();
  const entry = [...document.querySelectorAll('#toc-list li')].find((li) => li.textContent.trim() === 'Chapter 4');
  performance.clearMeasures('highlight paint');
  const clickedAt = performance.now();
  entry.click();
  const shown = () => {
    for (const f of document.querySelectorAll('#nav-host iframe')) {
      if (f.getBoundingClientRect().width === 0 || getComputedStyle(f).visibility === 'hidden') continue;
      const body = f.contentDocument?.body;
      if (!body || !body.textContent.includes('Paragraph 0 begins')) continue;
      let n = 0;
      for (const [name, hl] of f.contentWindow.CSS.highlights) if (name.startsWith('hl-')) n += hl.size;
      if (n === expected) return f.contentWindow;
    }
    return null;
  };
  const finish = (value) => {
    document.removeEventListener('load', onLoad, true);
    done(value);
  };
  const check = () => {
    const wnd = shown();
    if (wnd && loadedAt !== null) {
      wnd.requestAnimationFrame(() => wnd.requestAnimationFrame(() => {
        const now = performance.now();
        const paint = performance.getEntriesByName('highlight paint').at(-1);
        finish({ frame: now - loadedAt, click: now - clickedAt, paint: paint ? paint.duration : null });
      }));
    } else if (performance.now() > clickedAt + 20000) finish(null);
    else setTimeout(check, 2);
  };
  check();`;

const median = (xs) => {
  const v = [...xs].sort((a, b) => a - b);
  return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
};

const times = { without: [], with: [] };
const clicks = { without: [], with: [] };
const paints = [];
try {
  await s.waitFor("return document.querySelector('#library-grid .lib-open')", 20000);
  // The reading-order href of chapter 4, as the reader names it.
  const href = await s.executeAsync(`const done = arguments[arguments.length - 1];
    const card = document.querySelector('#library-grid .lib-open');
    card.click();
    const check = () => {
      const f = [...document.querySelectorAll('#nav-host iframe')][0];
      if (document.getElementById('status').textContent === '완료' && f) {
        const base = f.contentDocument.baseURI;
        fetch(base.slice(0, base.indexOf('/', 'epub://localhost/'.length) + 1) + 'manifest.json')
          .then((r) => r.json()).then((m) => done(m.readingOrder[3].href), (e) => done(String(e)));
      } else setTimeout(check, 50);
    };
    check();`);
  for (let i = 0; i < runs; i++) {
    const order = i % 2 ? ["with", "without"] : ["without", "with"];
    for (const mode of order) {
      const seeded = await s.executeAsync(SEED, [ID, PARAGRAPHS, mode === "with", href]);
      if (seeded !== true) throw new Error(`seeding failed: ${seeded}`);
      if (!(await s.executeAsync(OPEN))) throw new Error("the book did not open from the library");
      const ms = await s.executeAsync(VISIT, [mode === "with" ? PARAGRAPHS : 0]);
      if (ms === null) throw new Error(`chapter 4 was not shown ${mode} its highlights within 20 s`);
      times[mode].push(ms.frame);
      clicks[mode].push(ms.click);
      if (mode === "with") {
        if (ms.paint === null) throw new Error("the page measured no painting of the 500 highlights");
        paints.push(ms.paint);
      }
    }
  }
} finally {
  await s.close();
}

const fmt = (xs) => `median ${median(xs).toFixed(1)} ms (runs: ${xs.map((x) => x.toFixed(0)).join(", ")})`;
// Each run opens the chapter both ways back to back; the median of those
// pairs' differences holds up better against a busy machine than the
// difference of the two medians.
const diff = median(times.with.map((w, i) => w - times.without[i]));
console.log(`chapter of ${PARAGRAPHS} paragraphs, frame load -> first frame, without highlights: ${fmt(times.without)}`);
console.log(`the same chapter with ${PARAGRAPHS} highlights: ${fmt(times.with)}`);
console.log(`added by the highlights (median of the runs' differences): ${diff.toFixed(1)} ms (budget ${BUDGET_MS} ms, ratio ${(diff / BUDGET_MS).toFixed(2)})`);
console.log(`the painter's own time for the 500 highlights (its "highlight paint" measure): ${fmt(paints)}, ratio to the budget ${(median(paints) / BUDGET_MS).toFixed(2)}`);
console.log(`for scale, contents click -> first frame: without ${median(clicks.without).toFixed(0)} ms, with ${median(clicks.with).toFixed(0)} ms`);
