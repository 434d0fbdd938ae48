// Fixed-layout books written for the real-window tests. Every page is one
// flat colour of its own (`pageColour`), so that a screenshot tells which
// page is drawn where and whether it is drawn whole.
import { join } from "node:path";
import { writeEpub } from "./fixture_epub.mjs";

export const PAGE_WIDTH = 1474;
export const PAGE_HEIGHT = 2324;

// Saturated colours, each far from the next on every channel; page n takes
// the nth, round again after the last.
const PALETTE = ["#d0302a", "#2a9d3f", "#2f4fd8", "#e0a020", "#8e2fb8", "#1fb5b0", "#b85a1f",
  "#6b8e23", "#d02f8e", "#3a3a7a", "#a0d030", "#205a5a", "#f07050", "#5070f0", "#7a3a3a"];

/** The colour of page n (from 1). */
export const pageColour = (n) => PALETTE[(n - 1) % PALETTE.length];

const viewport = `<meta name="viewport" content="width=${PAGE_WIDTH}, height=${PAGE_HEIGHT}"/>`;

// The first two pages are HTML boxes; the rest inline SVG drawings, as in
// comics and picture books made from vector art, whose paths make each page
// many kilobytes long (here panels drawn in the page's own colour, so that
// the page stays one flat colour); the last panel, near the bottom right
// corner, has the id "corner-n" for contents entries that point into a page.
function htmlPage(n) {
  return {
    head: `${viewport}<style>html, body { margin: 0; padding: 0; } body { width: ${PAGE_WIDTH}px; height: ${PAGE_HEIGHT}px; }</style>`,
    body: `<div style="width: ${PAGE_WIDTH}px; height: ${PAGE_HEIGHT}px; background: ${pageColour(n)};"></div>`,
  };
}

function svgPage(n) {
  return {
    head: `${viewport}<style>html, body { margin: 0; padding: 0; }</style>`,
    body: `<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="${PAGE_WIDTH}" height="${PAGE_HEIGHT}" viewBox="0 0 ${PAGE_WIDTH} ${PAGE_HEIGHT}">
<rect x="0" y="0" width="${PAGE_WIDTH}" height="${PAGE_HEIGHT}" fill="${pageColour(n)}"/>
<g fill="${pageColour(n)}" stroke="none">
${Array.from({ length: 400 }, (_, k) => `<rect${k === 399 ? ` id="corner-${n}"` : ""} x="${(k % 20) * 70 + 10}" y="${Math.floor(k / 20) * 110 + 20}" width="60" height="100"/>`).join("\n")}
</g>
</svg>`,
  };
}

const PRE_PAGINATED = `<meta property="rendition:layout">pre-paginated</meta>
<meta property="rendition:spread">auto</meta>`;

/** Spine properties alternating between a left and a right page, from the side `first`. */
export const alternatingSides = (pages, first = "left") => {
  const other = first === "left" ? "right" : "left";
  return Array.from({ length: pages }, (_, i) => `page-spread-${i % 2 === 0 ? first : other}`);
};

/**
 * A pre-paginated book of `pages` pages laid out in spreads, the first on
 * the right, alone, then pairs: the first two HTML, the others inline SVG,
 * each with a viewport larger than any screen.
 */
export function writeSpreadBook(dir, { pages = 13, name = "spreads.epub", identifier = "urn:test:spreads", title = "Spreads", toc = null } = {}) {
  return writeEpub(join(dir, name), {
    title,
    identifier,
    toc,
    metadata: PRE_PAGINATED,
    itemProperties: alternatingSides(pages, "right"),
    chapters: Array.from({ length: pages }, (_, i) => (i < 2 ? htmlPage(i + 1) : svgPage(i + 1))),
  });
}

/**
 * A pre-paginated book of flat-coloured pages in `direction` ("ltr" or
 * "rtl") with `rendition:spread` `spread`, whose itemrefs take the sides
 * `sides` ("left", "right", "center" or "" for none), one a page.
 */
export function writeSidedBook(dir, { name, identifier, title, direction, spread, sides }) {
  return writeEpub(join(dir, name), {
    title,
    identifier,
    direction,
    metadata: `<meta property="rendition:layout">pre-paginated</meta>
<meta property="rendition:spread">${spread}</meta>`,
    itemProperties: sides.map((side) => (side ? `page-spread-${side}` : "")),
    chapters: sides.map((_, i) => htmlPage(i + 1)),
  });
}

const textChapter = (n) => `<h1>Chapter ${n}</h1>` + Array.from({ length: 12 }, (_, i) =>
  `<p>${n}.${i + 1} ${"The long road ran on past the fields and the river, and the travellers kept walking. ".repeat(5)}</p>`).join("");

/**
 * A book of `items`, each {kind: "page" (an SVG page) or "text" (a chapter
 * of several screens), layout: the itemref's rendition:layout, if any},
 * with `layout` as the book's own rendition:layout, if any.
 */
export function writeMixedBook(dir, { name, identifier, title, layout, items }) {
  return writeEpub(join(dir, name), {
    title,
    identifier,
    metadata: layout ? `<meta property="rendition:layout">${layout}</meta>` : "",
    itemProperties: items.map((it) => (it.layout ? `rendition:layout-${it.layout}` : "")),
    chapters: items.map((it, i) => (it.kind === "page" ? svgPage(i + 1) : textChapter(i + 1))),
  });
}

/**
 * A pre-paginated book of `pages` tiny pages, each a small box of its own
 * colour with its number in it, and a contents entry every thousandth page:
 * a long book of small items, as comics collections and scanned archives
 * are made.
 */
export function writeManyPagesBook(dir, { pages, name = "many.epub", identifier = "urn:test:many-pages", title = "Many pages" }) {
  const small = `<meta name="viewport" content="width=600, height=800"/><style>html, body { margin: 0; padding: 0; }</style>`;
  return writeEpub(join(dir, name), {
    title,
    identifier,
    metadata: PRE_PAGINATED,
    toc: Array.from({ length: Math.ceil(pages / 1000) }, (_, k) => ({ title: `Page ${k * 1000 + 1}`, href: `c${k * 1000 + 1}.xhtml` })),
    chapters: Array.from({ length: pages }, (_, i) => ({
      head: small,
      body: `<div style="width: 600px; height: 800px; background: ${pageColour(i + 1)};"><p>${i + 1}</p></div>`,
    })),
  });
}
