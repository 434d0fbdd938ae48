// The open book's screen counts and where the reader is among them, with
// the derived values the page field, the bookmarks and the resume prompt
// read. One instance for the page's lifetime; an opening resets it.
import { continuousActiveOrPending, readerState } from "../book/state";
import * as counts from "./counts";

export const pageModel = {
  /** S(i) per reading-order item; null while unmeasured. */
  counts: [] as (number | null)[],
  /**
   * Items whose count was read off the live frame while it still loaded
   * fonts or images: it stands until a measured count replaces it.
   */
  provisional: new Set<number>(),
  currentItem: 0,
  currentScreen: 0,
  /**
   * The look signature (./signature) the counts belong to: a count taken in
   * another look never stands beside them. Empty until the live frame is read.
   */
  look: "",
  /** The look signature under which every count was taken; empty while some are missing or stale. */
  countedLook: "",
  /** Whole-book measuring runs; a run stops once a newer one has started. */
  generation: 0,
};

/** Every count missing, for counts to be taken in this look. */
export function forgetCounts(look: string): void {
  pageModel.look = look;
  pageModel.counts = pageModel.counts.map(() => null);
  pageModel.provisional = new Set();
  pageModel.countedLook = "";
}

/** Every item counted as one screen, in the look the counts belong to: a fixed-layout book's pages. */
export function countOnePerItem(): void {
  pageModel.counts.fill(1);
  pageModel.provisional = new Set();
  pageModel.countedLook = pageModel.look;
}

/** Every count missing, the look forgotten, the reader at the start; a running count stops. */
export function resetPageModel(items: number): void {
  pageModel.generation++;
  pageModel.counts = new Array(items).fill(null);
  pageModel.provisional = new Set();
  pageModel.currentItem = 0;
  pageModel.currentScreen = 0;
  pageModel.look = "";
  pageModel.countedLook = "";
}

function navSettings(): { scroll: boolean; columnCount: number | null | undefined } {
  try {
    const s = readerState.navigator?.settings;
    return { scroll: !!s?.scroll, columnCount: s?.columnCount };
  } catch {
    return { scroll: false, columnCount: undefined };
  }
}

export function navigatorScrolls(): boolean {
  return navSettings().scroll;
}

// The toolkit's Layout.fixed; compared as text so that these page numbers,
// which load with the page's first frame, do not pull the toolkit in with them.
const FIXED_LAYOUT = "fixed";

export function isFixedLayout(): boolean {
  try {
    return (readerState.navigator?.layout as string | undefined) === FIXED_LAYOUT;
  } catch {
    return false;
  }
}

export function pagesPerScreen(): 1 | 2 {
  const s = navSettings();
  return counts.pagesPerScreen({
    scroll: s.scroll,
    continuous: continuousActiveOrPending(),
    fixed: isFixedLayout(),
    columnCount: s.columnCount,
  });
}

export function estimates(): number[] {
  return counts.estimatedCounts(pageModel.counts, readerState.positionCounts);
}

export function totalScreens(): number {
  return counts.totalScreens(estimates());
}

/** The highest page number: total screens times pages per screen. */
export function pageTotal(): number {
  return totalScreens() * pagesPerScreen();
}

export function allCountsKnown(): boolean {
  return counts.allKnown(pageModel.counts);
}

export function someCountsKnown(): boolean {
  return counts.someKnown(pageModel.counts);
}

export function pageCounting(): counts.PageCounting {
  return {
    readingOrder: readerState.readingOrder,
    counts: pageModel.counts.map((c, i) => (pageModel.provisional.has(i) ? null : c)),
    estimates: estimates(),
    someKnown: someCountsKnown(),
    pagesPerScreen: pagesPerScreen(),
  };
}
