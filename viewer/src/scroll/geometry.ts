// The continuous view's arithmetic over the items' measured heights: where
// each item begins, which page and which item the scroll top is in, which
// items need a frame, and how the scroll top follows a height that changes
// above the viewport. Heights are CSS pixels, 0 for an item not (yet)
// measured or without a document. A book of vertical text runs across the
// view instead (../book/flow): there a "height" is an item's length along
// the view, its width, and the "scroll top" the distance scrolled from the
// book's start. Everything here is pure.
import type { Flow } from "../book/flow";
import { layoutVariables } from "../pages/signature";

/**
 * What the items' heights depend on: the width they are laid out in, the
 * viewport's height (a chapter may size things in "vh") and the copied
 * layout variables, colours left out; and the way they run, since across
 * the view a "height" is a width; and whether the items are fixed-layout
 * pages, whose heights are their scaled sizes.
 */
export function heightsSignature(width: number, height: number, rootStyle: string, flow: Flow = "down", pages = false): string {
  const way = flow === "down" ? "scroll" : `scroll-${flow}`;
  return `${pages ? `${way}-pages` : way}|${width}x${height}|${layoutVariables(rootStyle)}`;
}

export function offsetOf(heights: readonly number[], index: number): number {
  let sum = 0;
  for (let i = 0; i < index && i < heights.length; i++) sum += heights[i];
  return sum;
}

export function totalHeight(heights: readonly number[]): number {
  return offsetOf(heights, heights.length);
}

export function totalPages(total: number, viewport: number): number {
  return Math.max(1, Math.ceil(total / viewport));
}

/**
 * The page the scroll top is on. Scrolled to the end, the view shows the last
 * page even when the book's height is no whole number of screens (the scroll
 * top then stops short of the last page's start).
 */
export function currentPage(scrollTop: number, viewport: number, pages: number, total: number): number {
  if (scrollTop >= total - viewport - 1 && scrollTop > 0) return pages;
  return Math.min(pages, Math.floor(scrollTop / viewport) + 1);
}

/**
 * The item on view (from 0) where every item is one page: the first whose
 * part on view is at least half of what of it fits the view (the whole
 * item, or the view's length for an item longer than that); scrolled to the
 * end, the last. 0 without items.
 */
export function itemOnView(heights: readonly number[], scrollTop: number, viewport: number): number {
  if (heights.length === 0) return 0;
  if (scrollTop > 0 && scrollTop >= totalHeight(heights) - viewport - 1) return heights.length - 1;
  let top = 0;
  for (let i = 0; i < heights.length; i++) {
    const h = heights[i];
    const shown = Math.min(top + h, scrollTop + viewport) - Math.max(top, scrollTop);
    if (h > 0 && shown >= Math.min(h, viewport) / 2) return i;
    top += h;
  }
  return placeAt(heights, scrollTop)?.index ?? 0;
}

export interface Place {
  index: number;
  progression: number;
}

const clamp01 = (v: number) => Math.min(Math.max(v, 0), 1);

/** The first item whose bottom lies below the scroll top (else the last), and how far into it; null without items. */
export function placeAt(heights: readonly number[], scrollTop: number): Place | null {
  if (heights.length === 0) return null;
  let index = 0;
  let top = 0;
  while (index < heights.length - 1 && top + heights[index] <= scrollTop) {
    top += heights[index];
    index++;
  }
  const h = heights[index];
  return { index, progression: h > 0 ? clamp01((scrollTop - top) / h) : 0 };
}

/** At most this many items beyond the neighbour are mounted ahead of a moving view. */
export const MOST_AHEAD = 3;

/**
 * The items that hold a frame: every visible one (its bottom below the scroll
 * top, its top above the viewport's bottom) and one neighbour on either side;
 * and, while the view moves, those that the next `lead` pixels of the motion
 * bring into view (lead > 0 downwards, < 0 upwards), at most `mostAhead`
 * beyond that neighbour, so that their frames are ready when they arrive.
 * Empty when nothing is visible.
 */
export function itemsToMount(
  heights: readonly number[],
  scrollTop: number,
  viewport: number,
  lead = 0,
  mostAhead = MOST_AHEAD,
): number[] {
  const line = scrollTop + viewport;
  let first = -1;
  let last = -1;
  let top = 0;
  const tops: number[] = [];
  for (let i = 0; i < heights.length; i++) {
    tops.push(top);
    const bottom = top + heights[i];
    if (top < line && bottom > scrollTop) {
      if (first < 0) first = i;
      last = i;
    }
    top = bottom;
  }
  if (first < 0) return [];
  let from = first - 1;
  let to = last + 1;
  if (lead > 0) {
    // Items whose top lies above the viewport's bottom once the view has moved on by `lead`.
    let ahead = last;
    while (ahead + 1 < heights.length && tops[ahead + 1] < line + lead) ahead++;
    to = Math.max(to, Math.min(ahead, last + 1 + mostAhead));
  } else if (lead < 0) {
    let ahead = first;
    while (ahead - 1 >= 0 && tops[ahead - 1] + heights[ahead - 1] > scrollTop + lead) ahead--;
    from = Math.min(from, Math.max(ahead, first - 1 - mostAhead));
  }
  const out: number[] = [];
  for (let i = Math.max(0, from); i <= Math.min(heights.length - 1, to); i++) out.push(i);
  return out;
}

/** How long ahead of a moving view its frames are mounted: about the time a frame takes to load and paint. */
export const LEAD_MS = 800;
/** The lead never reaches further than this many screens. */
export const MOST_LEAD_SCREENS = 12;

/** The lead for a view moving at `velocity` pixels per millisecond (signed, + downwards). */
export function leadOf(velocity: number, viewport: number): number {
  if (!Number.isFinite(velocity) || velocity === 0) return 0;
  return Math.sign(velocity) * Math.min(Math.abs(velocity) * LEAD_MS, MOST_LEAD_SCREENS * viewport);
}

export function clampScroll(y: number, total: number, viewport: number): number {
  return Math.min(Math.max(y, 0), Math.max(0, total - viewport));
}

/** The scroll top after an item's height changed: an item wholly above the viewport moves the text by the difference. */
export function scrollAfterResize(scrollTop: number, offset: number, oldHeight: number, newHeight: number): number {
  return offset + oldHeight <= scrollTop ? scrollTop + (newHeight - oldHeight) : scrollTop;
}
