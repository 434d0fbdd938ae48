import { describe, expect, it } from "vitest";
import { clampScroll, currentPage, itemsToMount, placeAt, scrollAfterResize, totalPages } from "../../../viewer/src/scroll/geometry";
import { linkTarget } from "../../../viewer/src/scroll/link_target";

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
