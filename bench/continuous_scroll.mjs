// The continuous scroll view in the real program, on moby-dick.epub at
// 1280 x 800, in one run:
//   scrolling the whole book a screen at a time with the page's own "next"
//     button: the most frames mounted beside the items visible at any step
//     (the bound is visible + 2), and the web process's peak resident memory
//     beside the paginated view's for the same book (the peer; goal: at most
//     1.5x);
//   entering the continuous view, from the click on its button until it
//     shows the page and the total: the first time, every item's height
//     measured (with the page's own timing of that), and again after going
//     back to the paginated view, the heights kept from the first time; the
//     first entry is the peer of the second;
//   two fast flings of the mouse wheel from the first page (xdotool on the
//     virtual display; about 30 and 70 screens a second): the share of
//     screens grabbed from the display (xwd) during the fling that show no
//     text (goal: none), and how long after the wheel stops the text shows;
//     the floor: the same flings over plain text laid out in advance in the
//     page, so that nothing is left to build while it rolls, only to paint.
//   node bench/continuous_scroll.mjs      (re-runs itself under a virtual display)
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { startSession } from "../tests/app/support/driver.mjs";
import { startPublicationServer } from "../tests/app/support/publication_server.mjs";
import { grabScreen, inkIn } from "./support/screen_grab.mjs";
import { webProcessMiB } from "./support/web_memory.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const moby = join(root, "..", "shared", "corpus", "moby-dick.epub");

if (!process.env.BRINDALVOKE_BENCH_INNER) {
  const r = spawnSync(join(root, "scripts", "with-display"), [process.execPath, fileURLToPath(import.meta.url)],
    { stdio: ["ignore", "inherit", "ignore"], env: { ...process.env, BRINDALVOKE_BENCH_INNER: "1" } });
  process.exit(r.status ?? 1);
}
if (!existsSync(moby)) {
  console.log("continuous_scroll: moby-dick.epub not found under ../shared/corpus; skipped");
  process.exit(0);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** The flings: wheel notches, and the pause xdotool makes after each. */
const FLINGS = [{ notches: 800, delayMs: 3 }, { notches: 1600, delayMs: 1 }];
/** A grabbed screen with fewer dark points than this over the reader shows no text. */
const BLANK_INK = 20;

// Flings the wheel over the reader while grabbing the display: every grab's
// ink, the distance scrolled and the time, then how long after the last
// notch the reader shows text again.
async function fling(s, { notches, delayMs }, scroller = ".cont-scroll") {
  const box = await s.execute(`const r = document.getElementById('reader-container').getBoundingClientRect();
    return { left: r.left, top: r.top + 4, right: r.right, bottom: r.bottom - 4 };`);
  const scrollTop = () => s.execute("return document.querySelector(arguments[0]).scrollTop", [scroller]);
  // The window sits at the display's origin; the pointer goes over the reader first.
  execFileSync("xdotool", ["mousemove", String(Math.round((box.left + box.right) / 2)), String(Math.round((box.top + box.bottom) / 2))]);
  await sleep(300);
  const from = await scrollTop();
  const wheel = spawn("xdotool", ["click", "--repeat", String(notches), "--delay", String(delayMs), "5"], { stdio: "ignore" });
  let rolling = true;
  const stopped = new Promise((r) => wheel.once("exit", () => { rolling = false; r(); }));
  const t0 = performance.now();
  const inks = [];
  while (rolling) {
    inks.push(inkIn(grabScreen(), box));
    await sleep(10);
  }
  await stopped;
  const flingMs = performance.now() - t0;
  const tStop = performance.now();
  let textAfter = null;
  while (performance.now() - tStop < 5000) {
    if (inkIn(grabScreen(), box) >= BLANK_INK) { textAfter = performance.now() - tStop; break; }
    await sleep(10);
  }
  const distance = (await scrollTop()) - from;
  return { notches, inks, blank: inks.filter((n) => n < BLANK_INK).length, flingMs, distance, textAfter };
}

// Over the reader: a scroll area of plain paragraphs, a whole book's worth,
// in the font of the continuous view's frame with the most text, laid out
// before it rolls.
const PLAIN_TEXT = `
  // The mounted frame with the most text.
  const frame = [...document.querySelectorAll('.cont-item iframe')].filter((f) => f.contentDocument?.body)
    .sort((a, b) => b.contentDocument.body.textContent.length - a.contentDocument.body.textContent.length)[0];
  const body = frame.contentDocument.body, cs = frame.contentWindow.getComputedStyle(body);
  const area = document.createElement('div');
  area.className = 'plain-text-floor';
  area.style.cssText = 'position:absolute;inset:0;overflow-y:auto;z-index:30;background:#fff';
  const column = document.createElement('div');
  column.style.cssText = 'font-family:' + cs.fontFamily + ';font-size:' + cs.fontSize + ';line-height:' + cs.lineHeight +
    ';padding:0 ' + cs.paddingLeft + ';max-width:' + cs.maxWidth + ';margin:0 auto';
  const words = (body.textContent || '').replace(/\\s+/g, ' ').trim().split(' ');
  for (let i = 0; i < 4000; i++) {
    const p = document.createElement('p');
    p.textContent = words.slice((i * 60) % Math.max(1, words.length - 60), (i * 60) % Math.max(1, words.length - 60) + 60).join(' ');
    column.appendChild(p);
  }
  area.appendChild(column);
  document.getElementById('reader-container').appendChild(area);
  return area.scrollHeight;`;

// Samples the memory every 100 ms while `work` runs; answers the peak and the work's result.
async function peakDuring(home, work) {
  let peak = webProcessMiB(home);
  const timer = setInterval(() => (peak = Math.max(peak, webProcessMiB(home))), 100);
  try {
    const result = await work();
    return { peak: Math.max(peak, webProcessMiB(home)), result };
  } finally {
    clearInterval(timer);
  }
}

// In the page: a screen at a time to the end, checking the frames mounted after each step.
const SCROLL_THROUGH = `
  const done = arguments[arguments.length - 1];
  const root = document.querySelector('.cont-scroll');
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  (async () => {
    let steps = 0, worst = -Infinity, worstAt = null, mostFrames = 0;
    const t0 = performance.now();
    for (;;) {
      const before = root.scrollTop;
      document.getElementById('next-btn').click();
      await frame();
      await new Promise((r) => setTimeout(r, 30));
      const box = root.getBoundingClientRect();
      let visible = 0;
      for (const item of root.querySelectorAll('.cont-item')) {
        const r = item.getBoundingClientRect();
        if (r.bottom > box.top && r.top < box.bottom && r.height > 0) visible++;
      }
      const frames = root.querySelectorAll('iframe').length;
      mostFrames = Math.max(mostFrames, frames);
      if (frames - visible > worst) { worst = frames - visible; worstAt = { frames, visible, top: root.scrollTop }; }
      steps++;
      if (root.scrollTop === before || steps > 5000) break;
    }
    done({ steps, worst, worstAt, mostFrames, ms: performance.now() - t0, page: document.getElementById('page-input').value,
           total: document.getElementById('page-total').textContent });
  })();`;

// In the page: clicks a view button and resolves with the time until the
// wanted view shows its page and total.
const SWITCH_VIEW = `
  const done = arguments[arguments.length - 1];
  const [view] = arguments;
  const shown = () => /\\d/.test(document.getElementById('page-total').textContent) && (view === 'scroll'
    ? !!document.querySelector('.cont-scroll') && document.getElementById('status').textContent === '완료'
    : !document.querySelector('.cont-scroll'));
  document.getElementById('status').textContent = '';
  document.getElementById('page-total').textContent = '';
  const t0 = performance.now();
  document.querySelector('.vs-opt[data-view="' + view + '"]').click();
  const check = () => {
    if (shown()) return done(performance.now() - t0);
    if (performance.now() - t0 > 120000) return done(null);
    setTimeout(check, 1);
  };
  check();`;

const server = await startPublicationServer(moby);
const s = await startSession({ args: ["--size=1280X800", `brindalvoke://open?url=${server.manifestUrl}`] });
const home = s.home.home;
try {
  await s.waitFor("return document.getElementById('status').textContent === '완료'", 60000);
  await s.waitFor("return /\\d/.test(document.getElementById('page-total').textContent)", 60000);
  // The paginated view settled: a few page turns, then its memory at rest.
  const paged = await peakDuring(home, async () => {
    for (let i = 0; i < 20; i++) {
      await s.execute("document.getElementById('next-btn').click()");
      await sleep(150);
    }
    await sleep(1500);
  });

  await s.execute("document.getElementById('view-btn').click()");
  const firstEntry = await s.executeAsync(SWITCH_VIEW, ["scroll"]);
  const heights = await s.execute("return performance.getEntriesByName('continuous heights').at(-1)?.duration ?? null");
  if (firstEntry === null || (await s.executeAsync(SWITCH_VIEW, ["2col"])) === null) throw new Error("the view did not switch");
  const againEntry = await s.executeAsync(SWITCH_VIEW, ["scroll"]);
  if (againEntry === null) throw new Error("the continuous view did not come back");
  await s.execute("document.getElementById('view-btn').click()");
  await s.execute("document.getElementById('first-btn').click()");
  await sleep(1000);
  const scrolled = await peakDuring(home, () => s.executeAsync(SCROLL_THROUGH));
  const r = scrolled.result;
  if (!r || r.page !== r.total.slice(2)) throw new Error(`the scroll did not reach the end: ${JSON.stringify(r)}`);
  const flings = [];
  for (const kind of FLINGS) {
    await s.execute("document.getElementById('first-btn').click()");
    await sleep(1500);
    flings.push(await fling(s, kind));
  }
  await s.execute(PLAIN_TEXT);
  await sleep(1500);
  const floors = [];
  for (const kind of FLINGS) {
    await s.execute("document.querySelector('.plain-text-floor').scrollTop = 0");
    await sleep(1500);
    floors.push(await fling(s, kind, ".plain-text-floor"));
  }

  console.log(`scroll the whole book in the continuous view (${r.steps} screens, ${(r.ms / 1000).toFixed(1)} s):`);
  console.log(`  frames mounted beyond the visible items, worst step: ${r.worst} (${JSON.stringify(r.worstAt)})  [bound: 2]`);
  console.log(`  most frames mounted at once: ${r.mostFrames}`);
  console.log(`  web process peak memory: ${scrolled.peak.toFixed(0)} MiB`);
  console.log(`  peer: the paginated view of the same book: ${paged.peak.toFixed(0)} MiB`);
  console.log(`  ratio continuous / paginated: ${(scrolled.peak / paged.peak).toFixed(2)}x  [goal: at most 1.5x]`);
  console.log(`entering the continuous view again, the heights kept: ${againEntry.toFixed(0)} ms  [goal: 300 ms]`);
  console.log(`  peer: the first entry, every item's height measured: ${firstEntry.toFixed(0)} ms (measuring: ${heights === null ? "n/a" : heights.toFixed(0) + " ms"})`);
  console.log(`  ratio again / first: ${(againEntry / firstEntry).toFixed(2)}x`);
  const screen = await s.execute("return document.querySelector('.cont-scroll').clientHeight");
  const blankShare = (f) => `${f.blank} of ${f.inks.length} grabbed (${((100 * f.blank) / Math.max(1, f.inks.length)).toFixed(0)} %)`;
  for (const [k, f] of flings.entries()) {
    const speed = f.distance / (f.flingMs / 1000);
    console.log(`a wheel fling of ${f.notches} notches (${(f.flingMs / 1000).toFixed(1)} s, ${Math.round(f.distance)} px, ${Math.round(speed)} px/s, ${(speed / screen).toFixed(0)} screens/s):`);
    console.log(`  screens without text while it rolls: ${blankShare(f)}  [goal: none]`);
    console.log(`  text on screen after the wheel stops: ${f.textAfter === null ? "not within 5 s" : f.textAfter.toFixed(0) + " ms"}`);
    const floor = floors[k];
    const floorSpeed = floor.distance / (floor.flingMs / 1000) / screen;
    console.log(`  floor: the same fling over plain text laid out in advance (${floorSpeed.toFixed(0)} screens/s): ${blankShare(floor)} without text`);
  }
} catch (e) {
  // The outer run shows only this output.
  console.log(`continuous_scroll: failed: ${e?.stack ?? e}`);
  process.exitCode = 1;
} finally {
  await s.close();
  await server.close();
}
