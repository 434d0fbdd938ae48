// The reading themes in the real window, read off its screenshots: the page's
// own chrome (toolbar, status line, the open panel or the ☰ menu, the
// library) follows the theme, dark in the dark theme and light in the
// others, at the three window sizes; and text under each of the four
// highlight colours, and a link's text on the page, keep a contrast of at
// least 4.5:1 in every theme.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { startSession, makeHome, libraryFolder, decodePng, binaryPath } from "./support/driver.mjs";
import { writeEpub } from "./support/fixture_epub.mjs";

const skip = existsSync(binaryPath) ? false : `the program is not built (${binaryPath})`;
const ID = "urn:test:themes";
const TITLE = "Themes";
const PALETTE = ["#ffe08a", "#a8e6a1", "#a9d4ff", "#f7b1d8"];
const PASSAGES = ["Some years ago", "never mind how long", "little or no money", "nothing particular"];
const SIZES = [[800, 600], [1024, 700], [1280, 800]];
// Whether each theme's chrome is dark, and the text colour its page gets (none: the book's own).
const THEMES = [
  { theme: "light", dark: false, text: null },
  { theme: "sepia", dark: false, text: "rgb(91, 70, 54)" },
  { theme: "dark", dark: true, text: "rgb(224, 224, 224)" },
];

let home, s;

before(async () => {
  if (skip) return;
  home = makeHome();
  writeEpub(join(libraryFolder(home), "themes.epub"), {
    title: TITLE,
    identifier: ID,
    chapters: [
      "<h1>Loomings</h1><p>Call me Ishmael. Some years ago, never mind how long precisely, having little or no money " +
        "in my purse, and nothing particular to interest me on shore, I thought I would sail about a little.</p>" +
        '<p>Then read <a href="c2.xhtml">the second chapter</a> on.</p>',
      "<p>The second chapter.</p>",
    ],
  });
  s = await startSession({ home, args: ["--size=1280X800"] });
  // One highlight of each colour, found by its text.
  await s.waitFor(`return document.querySelector('.lib-open[aria-label="${TITLE} 열기"]')`);
  await s.execute(`localStorage.setItem(arguments[0], JSON.stringify(arguments[1]))`, [`highlights:${ID}`,
    PASSAGES.map((text, i) => ({ href: "OEBPS/c1.xhtml", text, progression: 0, color: PALETTE[i], at: 1700000000000 + i, id: `hl-${i}` }))]);
  await s.clickElement(`.lib-open[aria-label="${TITLE} 열기"]`);
  await s.waitFor("return document.getElementById('status').textContent === '완료' && /\\d/.test(document.getElementById('page-total').textContent)", 60000);
});

after(async () => {
  await s?.close();
});

// ---- colours ----

const channels = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
const luminance = ([r, g, b]) => {
  const lin = (c) => ((c /= 255) <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
};
const contrast = (a, b) => {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
};
const pixel = (png, x, y) => {
  const i = (y * png.width + x) * png.channels;
  return [png.pixels[i], png.pixels[i + 1], png.pixels[i + 2]];
};
const within = (png, [l, t, r, b], each) => {
  for (let y = Math.max(0, Math.ceil(t)); y < Math.min(png.height, Math.floor(b)); y++)
    for (let x = Math.max(0, Math.ceil(l)); x < Math.min(png.width, Math.floor(r)); x++) each(pixel(png, x, y));
};
// The colour most of a box is painted in: its background.
function dominant(png, box) {
  const counts = new Map();
  within(png, box, (p) => {
    const key = p.join();
    counts.set(key, (counts.get(key) ?? 0) + 1);
  });
  const [key] = [...counts].sort((a, b) => b[1] - a[1])[0] ?? [""];
  return key.split(",").map(Number);
}

// ---- the window ----

const VISIBLE_FRAME = `[...document.querySelectorAll('#nav-host iframe')].find((f) =>
  f.getBoundingClientRect().width > 0 && getComputedStyle(f).visibility !== 'hidden' && f.contentDocument?.body)`;

// The window boxes of each painted highlight "hl-i" in the frame on view, a
// pixel inside each edge, with the frame's text colour; null while a colour
// is not painted yet.
const MARKS = `const f = ${VISIBLE_FRAME};
  if (!f) return null;
  const fr = f.getBoundingClientRect(), out = { text: getComputedStyle(f.contentDocument.body).color, marks: [] };
  for (let i = 0; i < 4; i++) {
    const hl = f.contentWindow.CSS.highlights.get('hl-' + i);
    if (!hl || hl.size === 0) return null;
    const boxes = [];
    for (const r of hl) for (const b of r.getClientRects()) {
      if (b.width > 4 && b.height > 4) boxes.push([fr.left + b.left + 1, fr.top + b.top + 1, fr.left + b.right - 1, fr.top + b.bottom - 1].map(Math.round));
    }
    if (boxes.length === 0) return null;
    out.marks.push(boxes);
  }
  const a = f.contentDocument.querySelector('a[href]');
  out.link = [...a.getClientRects()].filter((b) => b.width > 4 && b.height > 4)
    .map((b) => [fr.left + b.left + 1, fr.top + b.top + 1, fr.left + b.right - 1, fr.top + b.bottom - 1].map(Math.round));
  return out;`;

// A screenshot taken between two looks at the marks that agree, so that the
// boxes are those of the picture.
async function marksAndShot(want) {
  const end = Date.now() + 60000;
  for (;;) {
    const a = await s.execute(MARKS);
    const shot = a && (want === null || a.text === want) ? await s.screenshot() : null;
    const b = shot && (await s.execute(MARKS));
    if (b && JSON.stringify(a) === JSON.stringify(b)) return { marks: a.marks, link: a.link, png: decodePng(shot) };
    if (Date.now() > end) assert.fail(`the marks never stood still in the theme's text colour ${want}: ${JSON.stringify(b ?? a)}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

// The window at a size, once the page has taken it and run its next frame:
// by then the width's media queries have told their listeners (crossing
// 1,023 px closes the ☰ menu, which must not close it after the next click).
async function resize(width, height) {
  await s.cmd("POST", "/window/rect", { width, height });
  await s.waitFor(`return innerWidth === ${width} && innerHeight === ${height}`);
  await s.executeAsync("const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));");
}

// Shown, with its pop-in over.
const shown = (id) => s.waitFor(`const e = document.getElementById('${id}');
  return e.getClientRects().length > 0 && e.getAnimations().every((a) => a.playState === 'finished');`);
const box = (id) => s.execute(`const r = document.getElementById('${id}').getBoundingClientRect(); return [r.left + 2, r.top + 2, r.right - 2, r.bottom - 2];`);

// A panel or menu to open at each size, and how to close it again.
const OPEN_AT = {
  800: { button: "#more-btn", shows: "overflow-actions", closed: "return !document.getElementById('toolbar').classList.contains('more-open')" },
  1024: { button: "#view-btn", shows: "view-panel", closed: "return document.getElementById('view-panel').hidden" },
  1280: { button: "#toc-btn", shows: "toc-panel", closed: "return document.getElementById('toc-panel').hidden" },
};

async function chooseTheme(theme) {
  await resize(1280, 800);
  await s.clickElement("#view-btn");
  await shown("view-panel");
  await s.clickElement(`.vs-opt[data-theme="${theme}"]`);
  await s.waitFor(`return document.querySelector('.vs-opt[data-theme="${theme}"]').classList.contains('active')`);
  await s.clickElement("#view-btn");
  await s.waitFor("return document.getElementById('view-panel').hidden");
}

for (const { theme, dark, text } of THEMES) {
  test(`the ${theme} theme: text under every highlight colour and a link's text keep 4.5:1, and the chrome is ${dark ? "dark" : "light"} at every size`, { skip }, async () => {
    await chooseTheme(theme);
    const { marks, link, png } = await marksAndShot(text);
    marks.forEach((boxes, i) => {
      const background = channels(PALETTE[i]);
      let painted = 0, best = 1;
      for (const b of boxes) within(png, b, (p) => {
        if (p.every((c, k) => Math.abs(c - background[k]) < 11)) painted++;
        best = Math.max(best, contrast(p, background));
      });
      assert.ok(painted > 20, `${theme}: "${PASSAGES[i]}" is painted ${PALETTE[i]} (${painted} pixels)`);
      assert.ok(best >= 4.5, `${theme}: the text over ${PALETTE[i]} reaches a contrast of ${best.toFixed(2)} only`);
    });
    assert.ok(link.length > 0, `${theme}: the link is on the page`);
    for (const b of link) {
      const page = dominant(png, b);
      let best = 1;
      within(png, b, (p) => { best = Math.max(best, contrast(p, page)); });
      assert.ok(best >= 4.5, `${theme}: the link's text reaches a contrast of ${best.toFixed(2)} only with the page's rgb(${page})`);
    }

    const isDark = (rgb) => luminance(rgb) < 0.05, isLight = (rgb) => luminance(rgb) > 0.7;
    for (const [width, height] of SIZES) {
      await resize(width, height);
      const { button, shows, closed } = OPEN_AT[width];
      await s.clickElement(button);
      await shown(shows);
      const boxes = { toolbar: await box("toolbar"), status: await box("status"), [shows]: await box(shows) };
      const shot = await s.screenshot();
      await s.saveScreenshot(`app-theme-${theme}-${width}x${height}.png`);
      const picture = decodePng(shot);
      for (const [part, b] of Object.entries(boxes)) {
        const colour = dominant(picture, b);
        assert.ok(dark ? isDark(colour) : isLight(colour), `${theme} at ${width}: ${part} is painted rgb(${colour})`);
      }
      await s.clickElement(button);
      await s.waitFor(closed);
    }
  });
}

test("the library in the dark theme is dark too", { skip }, async () => {
  await chooseTheme("dark");
  await s.clickElement("#library-btn");
  await shown("library");
  await s.waitFor("return document.querySelectorAll('#library-grid .lib-card').length === 1");
  const picture = decodePng(await s.screenshot());
  await s.saveScreenshot("app-theme-dark-library.png");
  for (const part of ["library", "status"]) {
    const colour = dominant(picture, await box(part));
    assert.ok(luminance(colour) < 0.05, `${part} is painted rgb(${colour})`);
  }
  await s.clickElement("#library-close");
  await s.waitFor("return document.getElementById('library').hidden");
});
