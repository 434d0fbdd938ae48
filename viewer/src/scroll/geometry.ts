// The continuous view's arithmetic over the items' measured heights: where
// each item begins, which page and which item the scroll top is in, which
// items need a frame, and how the scroll top follows a height that changes
// above the viewport. Heights are CSS pixels, 0 for an item not (yet)
// measured or without a document. Everything here is pure.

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

/**
 * The items that hold a frame: every visible one (its bottom below the scroll
 * top, its top above the viewport's bottom) and one neighbour on either side.
 * Empty when nothing is visible.
 */
export function itemsToMount(heights: readonly number[], scrollTop: number, viewport: number): number[] {
  const line = scrollTop + viewport;
  let first = -1;
  let last = -1;
  let top = 0;
  for (let i = 0; i < heights.length; i++) {
    if (top >= line) break;
    const bottom = top + heights[i];
    if (bottom > scrollTop) {
      if (first < 0) first = i;
      last = i;
    }
    top = bottom;
  }
  if (first < 0) return [];
  const out: number[] = [];
  for (let i = Math.max(0, first - 1); i <= Math.min(heights.length - 1, last + 1); i++) out.push(i);
  return out;
}

export function clampScroll(y: number, total: number, viewport: number): number {
  return Math.min(Math.max(y, 0), Math.max(0, total - viewport));
}

/** The scroll top after an item's height changed: an item wholly above the viewport moves the text by the difference. */
export function scrollAfterResize(scrollTop: number, offset: number, oldHeight: number, newHeight: number): number {
  return offset + oldHeight <= scrollTop ? scrollTop + (newHeight - oldHeight) : scrollTop;
}
