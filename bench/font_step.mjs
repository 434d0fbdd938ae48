// A font size step in the real program, on moby-dick.epub at 1280 x 800, a
// few chapters in and a few screens into the chapter; each step measured in
// the page at every animation frame from the press of the button:
//   to the page shown again at the same place: the last change of the shown
//     screen, which then carries the new size and holds the place read
//     before;
//   to the page total updated: the page field's total shows a new number.
// The floor, from the same press: the first frame in which the navigator's
// frame carries the new size at all (the bare relayout, before the place is
// found again).
//   node bench/font_step.mjs [steps]      (re-runs itself under a virtual display)
import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { startSession } from "../tests/app/support/driver.mjs";
import { startPublicationServer } from "../tests/app/support/publication_server.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const steps = Number(process.argv[2] || 4);
const moby = join(root, "..", "shared", "corpus", "moby-dick.epub");

if (!process.env.BRINDALVOKE_BENCH_INNER) {
  const r = spawnSync(join(root, "scripts", "with-display"), [process.execPath, fileURLToPath(import.meta.url), String(steps)],
    { stdio: ["ignore", "inherit", "ignore"], env: { ...process.env, BRINDALVOKE_BENCH_INNER: "1" } });
  process.exit(r.status ?? 1);
}
if (!existsSync(moby)) {
  console.log("font_step: moby-dick.epub not found under ../shared/corpus; skipped");
  process.exit(0);
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The shown navigator frame: its chapter, the screen on view of its screens, and its root style.
const PAGED = `
  for (const f of document.querySelectorAll('#nav-host iframe')) {
    if (f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== 'hidden' && f.contentDocument?.body) {
      const el = f.contentDocument.scrollingElement, w = f.contentWindow.innerWidth;
      return { href: f.contentDocument.querySelector('base')?.href ?? f.contentDocument.URL,
               screen: Math.round(Math.abs(el.scrollLeft) / w), count: Math.max(1, Math.round(el.scrollWidth / w)),
               style: f.contentDocument.documentElement.getAttribute('style') ?? '' };
    }
  }
  return null;`;

// In the page: press the button, then watch every frame.
const STEP = (button, size, before) => `
  const done = arguments[arguments.length - 1];
  const before = ${JSON.stringify(before)};
  const shown = () => { ${PAGED} };
  const total = () => document.getElementById('page-total').textContent;
  const totalBefore = total();
  const wanted = '--USER__fontSize: ${size}%';
  const place = (before.screen + 0.5) / before.count;
  let restyled = null, totalAt = null, lastChange = 0, signature = '', p = null;
  const t0 = performance.now();
  document.getElementById('${button}').click();
  const tick = () => {
    const now = performance.now() - t0;
    p = shown();
    const styled = !!p && p.style.includes(wanted);
    if (styled && restyled === null) restyled = now;
    const sig = p ? [p.href, p.screen, p.count, styled].join('|') : '';
    if (sig !== signature) [signature, lastChange] = [sig, now];
    const t = total();
    if (totalAt === null && t !== totalBefore && /\\d/.test(t)) totalAt = now;
    // The screen has rested for a second after the total changed: the last change was the place found again.
    if ((totalAt !== null && now - Math.max(totalAt, lastChange) > 1000) || now > 30000) {
      const here = styled && p.href === before.href && place >= (p.screen - 0.5) / p.count && place <= (p.screen + 1.5) / p.count;
      done({ restyled, atPlace: here ? lastChange : null, totalAt, totalBefore, totalAfter: t, shown: p });
      return;
    }
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);`;

async function totalAtRest() {
  let last = null, since = Date.now();
  for (const end = Date.now() + 60000; Date.now() < end; await sleep(250)) {
    const t = await s.execute("return document.getElementById('page-total').textContent");
    if (t !== last) [last, since] = [t, Date.now()];
    else if (/\d/.test(t) && Date.now() - since >= 2000) return;
  }
}

const server = await startPublicationServer(moby);
const s = await startSession({ args: ["--size=1280X800", `brindalvoke://open?url=${server.manifestUrl}`] });
try {
  await s.waitFor("return document.getElementById('status').textContent === '완료'", 60000);
  await s.waitFor("return /\\d/.test(document.getElementById('page-total').textContent)", 60000);
  // A long chapter, three screens in.
  const first = await s.waitFor(`return (() => {${PAGED}})();`, 20000);
  await s.execute(`document.getElementById('toc-btn').click();
    [...document.querySelectorAll('#toc-list li')].find((l) => /^CHAPTER 3\\b/i.test(l.textContent.trim())).click();`);
  await s.waitFor(`const p = (() => {${PAGED}})(); return p && p.href !== ${JSON.stringify(first.href)} ? p : null;`, 20000);
  for (let i = 0; i < 3; i++) {
    await s.execute("document.getElementById('next-btn').click()");
    await sleep(400);
  }
  await s.execute("document.getElementById('view-btn').click()");
  const sizes = [];
  for (let i = 0, size = 100; i < steps; i++) {
    // Up, up, down, up …: the place stays in the same chapter.
    const up = i % 3 !== 2;
    size += up ? 10 : -10;
    // The page total settled from the step before (unchanged for 2 s), then the place as it is.
    await totalAtRest();
    const before = await s.execute(PAGED);
    const r = await s.executeAsync(STEP(up ? "font-inc-btn" : "font-dec-btn", size, before));
    if (r.atPlace === null || r.totalAt === null) throw new Error(`step to ${size}%: ${JSON.stringify({ before, ...r })}`);
    sizes.push({ size, ...r });
  }
  const col = (k) => sizes.map((x) => x[k]);
  const ms = (x) => `${x.toFixed(0)} ms`;
  console.log(`font size steps (${sizes.map((x) => x.size + "%").join(", ")}), from the press:`);
  console.log(`  page shown again at the same place: median ${ms(median(col("atPlace")))}  (${col("atPlace").map(ms).join(", ")})`);
  console.log(`  page total updated:                 median ${ms(median(col("totalAt")))}  (${col("totalAt").map(ms).join(", ")}; totals ${sizes.map((x) => x.totalAfter.slice(2)).join(", ")})`);
  console.log(`  floor: the navigator's frame restyled: median ${ms(median(col("restyled")))}`);
  console.log(`  ratio shown at place / restyled: ${(median(col("atPlace")) / median(col("restyled"))).toFixed(2)}x`);
  console.log(`  ratio total updated / restyled: ${(median(col("totalAt")) / median(col("restyled"))).toFixed(1)}x  [goal: total within 1000 ms of the press]`);
} catch (e) {
  // The outer run shows only this output.
  console.log(`font_step: failed: ${e?.stack ?? e}`);
  process.exitCode = 1;
} finally {
  await s.close();
  await server.close();
}
