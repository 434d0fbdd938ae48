// A book that asks to be scrolled (its flow is scrolled-doc: a comic drawn
// as one long strip of panels), in the real program at 1280 x 800 (two
// columns) and 800 x 600: it shows as one scrolled column, panel under
// panel, whatever view mode is chosen, and its
// pages are counted; the ordinary book opened after it is paginated as
// before.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { startSession, makeHome, libraryFolder, binaryPath, decodePng } from "./support/driver.mjs";
import { writeEpub } from "./support/fixture_epub.mjs";
import { pageColour } from "./support/fixed_layout_books.mjs";
import { markPixels } from "./support/mark_pixels.mjs";
import { clickTool } from "./support/view_mode.mjs";
import { openedWithTotal } from "./support/paging.mjs";

const skip = existsSync(binaryPath) ? false : `the program is not built (${binaryPath})`;

// Each chapter a strip of four tall flat-coloured panels.
const strip = (n) => ({
  head: "<style>html, body { margin: 0; padding: 0; } .panel { height: 1400px; }</style>",
  body: [0, 1, 2, 3].map((k) => `<div class="panel" style="background: ${pageColour(n * 4 + k)};"></div>`).join(""),
});
const prose = (n) => `<h1>Chapter ${n}</h1>` + Array.from({ length: 12 }, (_, i) =>
  `<p>${n}.${i + 1} ${"The long road ran on past the fields and the river, and the travellers kept walking. ".repeat(5)}</p>`).join("");

async function openFromLibrary(s, title) {
  await s.waitFor(`return !document.getElementById('library').hidden && !!document.querySelector('.lib-open[aria-label="${title} 열기"]')`, 20000);
  await s.clickElement(`.lib-open[aria-label="${title} 열기"]`);
  await s.waitFor("return document.getElementById('status').textContent === '완료' && document.getElementById('library').hidden", 30000);
}

// The scrolled view on screen: its frames' widths against the view's, the panel colour at its top, the mark on the view buttons.
const SCROLLED = `const root = document.querySelector('.cont-scroll');
  if (!root) return { scrolled: false, navShown: !document.getElementById('nav-host')?.classList.contains('offscreen') };
  const v = root.getBoundingClientRect();
  const frames = [...root.querySelectorAll('.cont-item iframe')].filter((f) => getComputedStyle(f).visibility !== 'hidden' && f.contentDocument?.querySelector('.panel'));
  const f = frames.find((f) => { const r = f.getBoundingClientRect(); return r.top <= v.top + 1 && r.bottom > v.top + 1; });
  const doc = f?.contentDocument;
  return { scrolled: true, view: [v.left, v.top, v.right, v.bottom], frame: f ? [f.getBoundingClientRect().left, f.getBoundingClientRect().right] : null,
    columns: doc ? doc.defaultView.getComputedStyle(doc.documentElement).columnCount : null,
    panel: (() => { const p = doc?.querySelector('.panel')?.getBoundingClientRect(); return p ? [f.getBoundingClientRect().left + p.left, f.getBoundingClientRect().left + p.right] : null; })(),
    marked: document.querySelector('.vs-opt.active[data-view]')?.dataset.view ?? null,
    total: document.getElementById('page-total').textContent, status: document.getElementById('status').textContent };`;

for (const size of ["1280x800", "800x600"]) {
  test(`a book that asks to be scrolled shows as one scrolled column at ${size}, the next book in pages`, { skip, timeout: 240000 }, async () => {
    const home = makeHome();
    let s;
    try {
      writeEpub(join(libraryFolder(home), "strip.epub"), {
        title: "Strip",
        identifier: "urn:test:strip",
        metadata: `<meta property="rendition:flow">scrolled-doc</meta>`,
        chapters: [1, 2, 3].map(strip),
      });
      writeEpub(join(libraryFolder(home), "prose.epub"), { title: "Prose", identifier: "urn:test:prose", chapters: [1, 2, 3].map(prose) });
      s = await startSession({ home, args: [`--size=${size}`] });
      await openFromLibrary(s, "Strip");
      const v = await s
        .waitFor(`const v = (() => {${SCROLLED}})();
          return v.scrolled && v.frame && v.status === '완료' && /\\d/.test(v.total) ? v : null;`, 60000)
        .catch(async () => assert.fail(`the book is not shown scrolled: ${JSON.stringify(await s.execute(SCROLLED))}`));
      const wide = v.view[2] - v.view[0];
      assert.ok(Math.abs(v.frame[0] - v.view[0]) <= 1 && Math.abs(v.frame[1] - v.frame[0] - wide) <= 1, `frame across ${v.frame}, the view ${v.view}`);
      // One column, as wide as the text's lines may be: more than half the view, so nothing stands beside it.
      assert.ok(v.panel && v.panel[1] - v.panel[0] > wide / 2, `a panel across ${v.panel} in a view ${wide} wide`);
      assert.ok(v.columns === "auto" || v.columns === "1", `column count ${v.columns}`);
      assert.equal(v.marked, "scroll");
      // The first panel fills the view's top band across its whole width.
      const t = v.view[1];
      const band = [v.panel[0] + 10, t + 10, v.panel[1] - 10, t + 200];
      const png = decodePng(await s.screenshot());
      const share = markPixels(png, pageColour(4), [band]) / ((band[2] - band[0]) * (band[3] - band[1]));
      await s.saveScreenshot(`app-scrolled-flow-${size}.png`);
      assert.ok(share > 0.97, `the first panel's colour covers ${Math.round(share * 100)}% of the view's top band`);

      // An ordinary book after it is paginated again, in the view mode chosen.
      await clickTool(s, "#library-btn");
      await openFromLibrary(s, "Prose");
      await openedWithTotal(s);
      const next = await s.execute(SCROLLED);
      assert.ok(!next.scrolled && next.navShown, `the next book is not paginated: ${JSON.stringify(next)}`);
      const mark = await s.execute("return document.querySelector('.vs-opt.active[data-view]')?.dataset.view ?? null");
      assert.equal(mark, size === "1280x800" ? "2col" : "1col");
      await s.saveScreenshot(`app-scrolled-flow-next-${size}.png`);
    } finally {
      await s?.close();
      await home.cleanup();
    }
  });
}
