// The reading state shared by the reader and every feature: what is open, how
// it is shown, and where the reader is. One instance for the page's lifetime; an
// opening replaces every field.
import type { EpubNavigator } from "@readium/navigator";
import type { Publication } from "@readium/shared";
import { locatorProgression, type ScrollBox } from "./locator";
import type { LocatorLike } from "./locator_like";

/** Page-turn operations a media view or the continuous view answers. */
export interface ReaderHooks {
  next(): void;
  prev(): void;
  goto(page: number): void;
  first(): void;
  last(): void;
}

export interface MediaView {
  hooks: ReaderHooks;
  cleanup(): void | Promise<void>;
  toc?: unknown;
  search?: unknown;
}

export interface ContinuousView {
  hooks: ReaderHooks;
  current(): { href: string; progression: number } | null;
  goTo(href: string, progression: number, fragment?: string): void;
  /** Measures every item again in the present styles and keeps the place. */
  relayout(): Promise<void>;
  destroy(): void | Promise<void>;
  /** The view runs across the screen from right to left (vertical-rl text): its arrow keys turn that way. */
  runsLeft: boolean;
}

export const readerState = {
  navigator: null as EpubNavigator | null,
  publication: null as Publication | null,
  positions: [] as LocatorLike[],
  /** Distinct hrefs of the positions list, in order. */
  readingOrder: [] as string[],
  /** Number of positions of each reading-order href, by index. */
  positionCounts: [] as number[],
  bookId: "",
  bookKey: "",
  bookLanguage: "",
  savedResume: null as string | null,
  toc: [] as unknown[],
  mediaView: null as MediaView | null,
  continuous: null as ContinuousView | null,
  continuousPending: false,
  /**
   * A go asked for while the continuous view was still being built (its
   * heights measured): the view makes it once it is ready, instead of the
   * place it was entered at.
   */
  continuousGo: null as { href: string; progression: number; fragment?: string } | null,
  /** Set while a preference change is being laid out; go-to loops stop meanwhile. */
  relayoutPending: false,
  navHost: null as HTMLElement | null,
  /** The navigator's book is set in vertical writing: one page a screen, no columns. */
  verticalWriting: false,
  /** Counts the page turns and jumps the reader asked for; a later move is the reader's own. */
  moves: 0,
  openReport: null as { startedAt: number } | null,
};

export function readerHooks(): ReaderHooks | null {
  return readerState.mediaView?.hooks ?? readerState.continuous?.hooks ?? null;
}

export function continuousActiveOrPending(): boolean {
  return readerState.continuous !== null || readerState.continuousPending;
}

/** Whether the arrow keys turn the other way: in a book read right to left, unless the continuous view runs down the screen. */
export function arrowsFlipped(rtl: boolean): boolean {
  const cont = readerState.continuous;
  if (cont) return cont.runsLeft;
  return readerState.continuousPending ? rtl && readerState.verticalWriting : rtl;
}

/** Builds the reading-order list and the positions per href. */
export function readingOrderOf(positions: readonly LocatorLike[]): { hrefs: string[]; counts: number[] } {
  const hrefs: string[] = [];
  const counts: number[] = [];
  for (const p of positions) {
    if (hrefs.length === 0 || hrefs[hrefs.length - 1] !== p.href) {
      hrefs.push(p.href);
      counts.push(0);
    }
    counts[counts.length - 1]++;
  }
  return { hrefs, counts };
}

/** Among the positions of an href, the one at ⌊progression × count⌋, clamped to the last. */
export function positionAt(positions: readonly LocatorLike[], href: string, progression: number): LocatorLike | null {
  const mine = positions.filter((p) => p.href === href);
  if (mine.length === 0) return null;
  const index = Math.min(Math.max(Math.floor(progression * mine.length), 0), mine.length - 1);
  return mine[index];
}

/** The first frame under `root` with a width and not hidden: the one the reader sees. */
export function visibleFrame(root: ParentNode | null = document.getElementById("reader-container")): HTMLIFrameElement | null {
  if (!root) return null;
  const frames = root.querySelectorAll<HTMLIFrameElement>("iframe");
  for (const frame of frames) {
    if (frame.getBoundingClientRect().width > 0 && getComputedStyle(frame).visibility !== "hidden") return frame;
  }
  return null;
}

/** The reader's location as a locator, or null while nothing locatable is shown. */
export function currentLocator(): LocatorLike | null {
  const cont = readerState.continuous;
  if (cont) {
    const at = cont.current();
    if (!at) return null;
    const pos = positionAt(readerState.positions, at.href, at.progression);
    if (!pos) return null;
    return {
      href: at.href,
      type: "application/xhtml+xml",
      locations: { progression: at.progression, position: pos.locations?.position },
    };
  }
  const nav = readerState.navigator;
  if (!nav) return null;
  let locator;
  try {
    locator = nav.currentLocator;
  } catch {
    return null;
  }
  const frame = visibleFrame();
  if (!locator || !frame) return null;
  const doc = frame.contentDocument;
  const scroller = doc?.scrollingElement;
  if (!scroller) return null;
  let scrolled = false;
  try {
    scrolled = !!nav.settings.scroll;
  } catch {
    scrolled = false;
  }
  const box: ScrollBox = {
    scrollTop: scroller.scrollTop,
    scrollHeight: scroller.scrollHeight,
    scrollLeft: scroller.scrollLeft,
    scrollWidth: scroller.scrollWidth,
    innerWidth: frame.contentWindow?.innerWidth ?? 0,
  };
  return {
    href: locator.href,
    type: locator.type || "application/xhtml+xml",
    locations: { progression: locatorProgression(box, scrolled), position: locator.locations?.position },
  };
}
