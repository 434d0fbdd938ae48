import { describe, expect, it } from "vitest";
import { clampScroll, currentPage, heightsSignature, itemOnView, itemsToMount, leadOf, MOST_LEAD_SCREENS, placeAt, scrollAfterResize, totalPages } from "../../../viewer/src/scroll/geometry";
import { linkTarget } from "../../../viewer/src/scroll/link_target";
import { settleMediaRules } from "../../../viewer/src/scroll/media_rules";

// Four items: 0 … 1000, 1000 … 1000 (no document), 1000 … 3000, 3000 … 3500.
const HEIGHTS = [1000, 0, 2000, 500];

describe("continuous view geometry", () => {
  it.each([
    { top: 0, place: { index: 0, progression: 0 }, mount: [0, 1] },
    // The empty item counts as on view with the one after it, and the neighbour beyond follows.
    { top: 500, place: { index: 0, progression: 0.5 }, mount: [0, 1, 2, 3] },
    // The empty item is never visible; the one after it is the current item.
    { top: 1000, place: { index: 2, progression: 0 }, mount: [1, 2, 3] },
    { top: 2000, place: { index: 2, progression: 0.5 }, mount: [1, 2, 3] },
    { top: 3000, place: { index: 3, progression: 0 }, mount: [2, 3] },
  ])("scroll top $top: place $place, frames $mount", ({ top, place, mount }) => {
    expect(placeAt(HEIGHTS, top)).toEqual(place);
    expect(itemsToMount(HEIGHTS, top, 800)).toEqual(mount);
  });

  // Ten items of 1000 px on a viewport of 800.
  const TEN = Array.from({ length: 10 }, () => 1000);
  it.each([
    // At rest: the items on view and one neighbour each side.
    { top: 3500, lead: 0, mount: [2, 3, 4, 5] },
    // Moving down: what the next 2500 px bring, on top of the neighbour.
    { top: 3500, lead: 2500, mount: [2, 3, 4, 5, 6] },
    // However far the lead, at most three items beyond the neighbour.
    { top: 3500, lead: 50000, mount: [2, 3, 4, 5, 6, 7, 8] },
    // Moving up: the lead goes the other way.
    { top: 3500, lead: -2500, mount: [1, 2, 3, 4, 5] },
    // Near the end nothing lies beyond the last item.
    { top: 8500, lead: 50000, mount: [7, 8, 9] },
  ])("scroll top $top with lead $lead: frames $mount", ({ top, lead, mount }) => {
    expect(itemsToMount(TEN, top, 800, lead)).toEqual(mount);
  });

  it("leads a moving view by its speed, within a dozen screens", () => {
    expect(leadOf(0, 800)).toBe(0);
    expect(leadOf(Number.NaN, 800)).toBe(0);
    expect(leadOf(2, 800)).toBe(1600);
    expect(leadOf(-2, 800)).toBe(-1600);
    expect(leadOf(100, 800)).toBe(MOST_LEAD_SCREENS * 800);
  });

  it("answers no place and no frames without items", () => {
    expect(placeAt([], 0)).toBeNull();
    expect(itemsToMount([], 0, 800)).toEqual([]);
  });

  it.each([
    // A height change wholly above the viewport moves the scroll top with it; one on view or below does not.
    { top: 1500, offset: 0, old: 1000, now: 1200, after: 1700 },
    { top: 1000, offset: 0, old: 1000, now: 800, after: 800 },
    { top: 999, offset: 0, old: 1000, now: 1200, after: 999 },
    { top: 0, offset: 1000, old: 2000, now: 2200, after: 0 },
  ])("an item at $offset growing $old -> $now with the scroll top at $top leaves it at $after", ({ top, offset, old, now, after }) => {
    expect(scrollAfterResize(top, offset, old, now)).toBe(after);
  });

  it("counts pages over the whole height and shows the last one at the end", () => {
    expect(totalPages(3500, 800)).toBe(5);
    expect(totalPages(0, 800)).toBe(1);
    expect(currentPage(0, 800, 5, 3500)).toBe(1);
    expect(currentPage(1600, 800, 5, 3500)).toBe(3);
    // The scroll top stops at 2700, short of the fifth page's start.
    expect(currentPage(clampScroll(1e9, 3500, 800), 800, 5, 3500)).toBe(5);
    expect(clampScroll(-50, 3500, 800)).toBe(0);
    expect(clampScroll(100, 500, 800)).toBe(0);
  });

  it("keys the heights by width, viewport height and layout variables, not by colours", () => {
    const root = "--USER__fontSize: 120%; --USER__view: readium-scroll-on;";
    expect(heightsSignature(1280, 715, root)).toBe("scroll|1280x715|--USER__fontSize: 120%; --USER__view: readium-scroll-on");
    expect(heightsSignature(1280, 715, root + " --USER__backgroundColor: #121212;")).toBe(heightsSignature(1280, 715, root));
    expect(heightsSignature(1280, 716, root)).not.toBe(heightsSignature(1280, 715, root));
  });
});

describe("the page on view where every item is a page", () => {
  // Pages taller than the view (2000 px on 800), and pages that fit it twice over (300 px).
  const TALL = [2000, 2000, 2000];
  const SHORT = [300, 300, 300, 300, 300, 300];
  it.each([
    { heights: TALL, top: 0, page: 0 },
    // The end of the first page above, the second filling most of the view.
    { heights: TALL, top: 1700, page: 1 },
    // Exactly half of each on view: the earlier.
    { heights: TALL, top: 1600, page: 0 },
    // Scrolled to the end of the range: the last, however much of it shows.
    { heights: TALL, top: 5200, page: 2 },
    { heights: SHORT, top: 300, page: 1 },
    { heights: SHORT, top: 400, page: 1 },
    { heights: SHORT, top: 500, page: 2 },
    { heights: SHORT, top: 1000, page: 5 },
    // An item without a document is never the page on view.
    { heights: [0, 2000, 2000], top: 0, page: 1 },
    { heights: [], top: 0, page: 0 },
  ])("$heights.length pages of $heights.0, scroll top $top: page $page", ({ heights, top, page }) => {
    expect(itemOnView(heights, top, 800)).toBe(page);
  });
});

describe("links inside the continuous view", () => {
  const base = "epub://book/OEBPS/text/ch1.xhtml";
  const hrefs = ["OEBPS/text/ch1.xhtml", "OEBPS/text/ch2.xhtml", "OEBPS/text/notes%20a.xhtml"];
  it.each([
    { href: "https://example.org/", target: { kind: "none" } },
    { href: "mailto:a@b.c", target: { kind: "none" } },
    { href: "javascript:alert(1)", target: { kind: "none" } },
    { href: "#", target: { kind: "none" } },
    { href: "#note-3", target: { kind: "element", id: "note-3" } },
    { href: "ch2.xhtml", target: { kind: "item", index: 1 } },
    { href: "ch2.xhtml#p5", target: { kind: "item", index: 1, id: "p5" } },
    { href: "../text/ch1.xhtml#top", target: { kind: "item", index: 0, id: "top" } },
    // The package wrote this href encoded; a link may write it either way.
    { href: "notes%20a.xhtml", target: { kind: "item", index: 2 } },
    { href: "notes a.xhtml#n1", target: { kind: "item", index: 2, id: "n1" } },
    // Not in the reading order: only its fragment, looked for in the same frame.
    { href: "images/plate.xhtml#fig", target: { kind: "element", id: "fig" } },
    { href: "images/plate.xhtml", target: { kind: "none" } },
  ])("$href leads to $target", ({ href, target }) => {
    expect(linkTarget(href, base, hrefs)).toEqual(target);
  });
});

describe("media conditions decided as the paginated frame decides them", () => {
  const landscape = (condition: string) => /landscape|min-width: 600px|^$/.test(condition);
  const SHEET = "epub://book/OEBPS/css/style.css";
  it.each([
    ["@media (orientation: landscape) { p { font-family: sans-serif } }", null, "@media all { p { font-family: sans-serif } }"],
    ["@media screen and (orientation: portrait){p{color:red}}", null, "@media not all {p{color:red}}"],
    ["@MEDIA (min-width: 600px) { a { b: c } }", null, "@media all { a { b: c } }"],
    // Nested conditions are each decided; comments inside a condition are no part of it.
    ["@media (min-width: 600px) { @media /* x */ (orientation: portrait) { p { c: d } } }", null,
      "@media all { @media not all { p { c: d } } }"],
    // Strings, comments and other at-rules stand as they are.
    ['p::before { content: "@media (orientation: portrait) {" } /* @media print */', null,
      'p::before { content: "@media (orientation: portrait) {" } /* @media print */'],
    ["@media-like { } @supports (display: grid) { p { e: f } }", null, "@media-like { } @supports (display: grid) { p { e: f } }"],
    // A sheet moved to another address: its addresses are made absolute against the one it came from.
    ["@font-face { src: url(../fonts/a.otf) } .p { background: url( 'img/b.png' ) }", SHEET,
      '@font-face { src: url("epub://book/OEBPS/fonts/a.otf") } .p { background: url("epub://book/OEBPS/css/img/b.png") }'],
    ['@import "base.css"; @import url(more.css) screen; .q { mask: url(#m) } .r { s: url(data:image/png;base64,AA) }', SHEET,
      '@import "epub://book/OEBPS/css/base.css"; @import url("epub://book/OEBPS/css/more.css") screen; .q { mask: url("#m") } .r { s: url("data:image/png;base64,AA") }'],
    // An identifier that only ends in "url" is no url().
    [".x { --my-url(: 1 }", SHEET, ".x { --my-url(: 1 }"],
  ])("%s", (css, base, out) => {
    expect(settleMediaRules(css, landscape, base)).toBe(out);
  });
});
