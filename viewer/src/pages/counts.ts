// Whole-book page arithmetic over the per-item screen counts. Items are the
// reading-order list's entries (indexed from 0); a count is a whole number of
// screens, or null while the item has not been measured. Unmeasured items are
// estimated from their share of the positions list, scaled by what the
// measured items show. Everything here is pure.

export type ScreenCounts = readonly (number | null)[];

/** Screens per position over the measured items; 1 when nothing is measured. */
export function screensPerPosition(counts: ScreenCounts, positions: readonly number[]): number {
  let screens = 0;
  let held = 0;
  counts.forEach((c, i) => {
    if (c === null) return;
    screens += c;
    held += positions[i] ?? 0;
  });
  return screens > 0 && held > 0 ? screens / held : 1;
}

/** E(i) for every item: the measured count, else max(1, round(positions × ratio)). */
export function estimatedCounts(counts: ScreenCounts, positions: readonly number[]): number[] {
  const ratio = screensPerPosition(counts, positions);
  return counts.map((c, i) => c ?? Math.max(1, Math.round((positions[i] ?? 0) * ratio)));
}

/** T: the sum of the estimates, or 1 when that sum is 0. */
export function totalScreens(estimates: readonly number[]): number {
  const sum = estimates.reduce((a, b) => a + b, 0);
  return sum > 0 ? sum : 1;
}

export function screensBefore(estimates: readonly number[], item: number): number {
  let sum = 0;
  for (let i = 0; i < item && i < estimates.length; i++) sum += estimates[i];
  return sum;
}

export function allKnown(counts: ScreenCounts): boolean {
  return counts.length > 0 && counts.every((c) => c !== null);
}

export function someKnown(counts: ScreenCounts): boolean {
  return counts.some((c) => c !== null);
}

export interface ScreenShape {
  scroll: boolean;
  continuous: boolean;
  fixed: boolean;
  columnCount: number | null | undefined;
}

/** Two-column paginated reading of a reflowable book shows a pair of pages per screen. */
export function pagesPerScreen(shape: ScreenShape): 1 | 2 {
  return !shape.scroll && !shape.continuous && !shape.fixed && shape.columnCount === 2 ? 2 : 1;
}

/** Page numbers (from 1) on the whole-book screen k (from 0). */
export function pagesOfScreen(k: number, perScreen: number): { first: number; last: number } {
  return { first: k * perScreen + 1, last: (k + 1) * perScreen };
}

/** The 0-based screen of a progression within an item of `count` screens. */
export function screenOfProgression(progression: number, count: number): number {
  if (count <= 1) return 0;
  const p = Number.isFinite(progression) ? Math.min(Math.max(progression, 0), 1) : 0;
  return Math.min(Math.floor(p * count), count - 1);
}

/** The 1-based screen that holds page n. */
export function screenNumberOfPage(n: number, perScreen: number): number {
  return Math.max(1, Math.ceil(n / perScreen));
}

export interface PageTarget {
  /** Index of the reading-order item. */
  item: number;
  /** 0-based screen within the item. */
  screen: number;
  /** The item's progression at that screen. */
  progression: number;
  /** Index into the item's positions, or null when it has none. */
  positionIndex: number | null;
}

/**
 * Where page n lies: walks the items adding up their estimates until the
 * screen that holds the page, then turns the screen within the item into a
 * progression (and an index among the item's positions).
 */
export function pageTarget(
  n: number,
  estimates: readonly number[],
  positions: readonly number[],
  perScreen: number,
  scroll: boolean,
): PageTarget | null {
  if (estimates.length === 0 || !Number.isFinite(n)) return null;
  const t = Math.min(totalScreens(estimates), screenNumberOfPage(Math.round(n), perScreen));
  let item = 0;
  let sum = 0;
  while (item < estimates.length - 1 && sum + estimates[item] < t) {
    sum += estimates[item];
    item++;
  }
  const screen = Math.max(0, t - sum - 1);
  const r = estimates[item];
  const progression = scroll ? Math.min(1, screen / r) : r > 1 ? Math.min(1, screen / (r - 1)) : 0;
  const count = positions[item] ?? 0;
  const positionIndex = count > 0 ? Math.min(Math.floor((screen / r) * count), count - 1) : null;
  return { item, screen, progression, positionIndex };
}

export interface FrameBox {
  scrollWidth: number;
  scrollHeight: number;
  scrollLeft: number;
  scrollTop: number;
  innerWidth: number;
  innerHeight: number;
}

/** Screens of a laid-out document and the one on view, paginated or scrolled. */
export function frameScreens(box: FrameBox, scroll: boolean): { count: number; current: number } {
  if (scroll) {
    if (!(box.innerHeight > 0)) return { count: 1, current: 0 };
    const count = Math.max(1, Math.ceil(box.scrollHeight / box.innerHeight));
    const span = box.scrollHeight - box.innerHeight;
    const at = span > 0 ? Math.round((box.scrollTop / span) * (count - 1)) : 0;
    return { count, current: Math.min(Math.max(at, 0), count - 1) };
  }
  if (!(box.innerWidth > 0)) return { count: 1, current: 0 };
  const count = Math.max(1, Math.round(box.scrollWidth / box.innerWidth));
  return { count, current: Math.min(count - 1, Math.round(Math.abs(box.scrollLeft) / box.innerWidth)) };
}

/** What turning a place into a page number needs of the open book. */
export interface PageCounting {
  readingOrder: readonly string[];
  /** S(i) as measured; null while only estimated. */
  counts: ScreenCounts;
  /** E(i): measured counts, else estimates. */
  estimates: readonly number[];
  someKnown: boolean;
  pagesPerScreen: number;
}
