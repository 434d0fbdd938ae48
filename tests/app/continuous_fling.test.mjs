// A fling through the continuous view faster than frames can be built, in
// the real program, on a generated book of many short chapters: every item
// on view shows its text, as a stand-in in the page until its frame has
// painted; the stand-ins leave the measured heights as they are, and once
// the view rests the frames take over.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { startSession, makeHome, libraryFolder, binaryPath } from "./support/driver.mjs";
import { writeEpub } from "./support/fixture_epub.mjs";

const skip = existsSync(binaryPath) ? false : `the program is not built (${binaryPath})`;
const TITLE = "Fling";

const chapter = (n) => `<h1>Chapter ${n}</h1>` + Array.from({ length: 8 }, (_, i) =>
  `<p>${n}.${i + 1} The sea was wide and the ship was small; the crew kept their watch through the long night ` +
  "while the wind rose and fell, and nobody spoke of home until the morning came grey over the water.</p>").join("");

let home, s;

before(async () => {
  if (skip) return;
  home = makeHome();
  writeEpub(join(libraryFolder(home), "fling.epub"), {
    title: TITLE,
    identifier: "urn:test:fling",
    chapters: Array.from({ length: 60 }, (_, i) => chapter(i + 1)),
  });
  s = await startSession({ home, args: ["--size=1280X800"] });
  await s.waitFor(`return document.querySelector('.lib-open[aria-label="${TITLE} 열기"]')`, 20000);
  await s.clickElement(`.lib-open[aria-label="${TITLE} 열기"]`);
  await s.waitFor("return document.getElementById('status').textContent === '완료'", 30000);
  await s.clickElement("#view-btn");
  await s.clickElement('.vs-opt[data-view="scroll"]');
  await s.clickElement("#view-btn");
  await s.waitFor("return !!document.querySelector('.cont-scroll') && document.getElementById('status').textContent === '완료' && /\\d/.test(document.getElementById('page-total').textContent)", 30000);
});

after(async () => {
  await s?.close();
  await home?.cleanup();
});

// For each item on view: a frame on view with its text, or a stand-in with text.
const ITEMS_ON_VIEW = `const onView = (root) => {
  const box = root.getBoundingClientRect();
  return [...root.querySelectorAll('.cont-item')].filter((i) => { const r = i.getBoundingClientRect(); return r.height > 0 && r.bottom > box.top && r.top < box.bottom; })
    .map((item) => ({
      i: Number(item.dataset.i),
      framed: [...item.querySelectorAll('iframe')].some((f) => getComputedStyle(f).visibility !== 'hidden' &&
        f.contentDocument?.URL.startsWith('blob:') && (f.contentDocument.body?.textContent ?? '').trim() !== ''),
      standIn: (item.querySelector('.cont-stand-in')?.textContent ?? '').trim() !== '',
    }));
};`;

test("a fling too fast for frames shows every item's text, its stand-in until the frame has painted", { skip }, async () => {
  // The stand-ins' texts are read while the view is quiet.
  await s.waitFor("return document.querySelector('.cont-scroll')?.dataset.standIns === 'read'", 30000);
  // 1500 px an animation frame, more than a screen and a chapter: after each
  // step, once the view has seen it, every item on view is checked.
  const seen = await s.executeAsync(`${ITEMS_ON_VIEW} const done = arguments[arguments.length - 1];
    const root = document.querySelector('.cont-scroll');
    const scrollHeight = root.scrollHeight, heights = new Set(), misses = [];
    let standIns = 0, steps = 0;
    const tick = () => setTimeout(() => {
      for (const item of onView(root)) {
        if (item.standIn) standIns++;
        else if (!item.framed) misses.push({ top: root.scrollTop, item: item.i });
      }
      heights.add(root.scrollHeight);
      if (root.scrollTop >= root.scrollHeight - root.clientHeight - 1 || ++steps > 400) return done({ misses, standIns, steps, scrollHeight, heights: [...heights] });
      root.scrollTop += 1500;
      requestAnimationFrame(tick);
    }, 0);
    requestAnimationFrame(tick);`);
  assert.deepEqual(seen.misses.slice(0, 5), [], `items on view without their text (of ${seen.steps} steps)`);
  assert.ok(seen.standIns > 0, "no stand-in was on view");
  assert.deepEqual(seen.heights, [seen.scrollHeight], "the stand-ins changed the scroll height");
  // At rest the frames take over: the items on view show them, and no stand-in is left.
  await s.waitFor(`${ITEMS_ON_VIEW} const root = document.querySelector('.cont-scroll');
    return onView(root).every((i) => i.framed) && !root.querySelector('.cont-stand-in');`, 10000);
});
