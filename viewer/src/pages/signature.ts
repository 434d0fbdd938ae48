// What a set of screen counts depends on, and how it is kept between
// openings. The layout signature changes with every setting or window size
// that reflows the text; the cache signature adds the frame's own size, and
// the look signature the frame's layout variables, which also carry the
// settings the layout signature leaves out (a font family). Counts belong to
// the look signature they were taken under. A stored count set is used only
// under the same look signature, for the same book key, and only when it is
// sane; it may be partial (null for an item not counted yet), since a count
// is kept as it is taken.
import type { ScreenCounts } from "./counts";

export interface LayoutSettings {
  fontSize?: number | null;
  lineHeight?: number | null;
  columnCount?: number | null;
  scroll?: boolean | null;
}

const field = (v: unknown): string => (v === null || v === undefined ? "" : String(v));

export function layoutSignature(settings: LayoutSettings, innerWidth: number, innerHeight: number): string {
  return [settings.fontSize, settings.lineHeight, settings.columnCount, settings.scroll, innerWidth, innerHeight]
    .map(field)
    .join("|");
}

export function cacheSignature(layout: string, frameWidth: number, frameHeight: number): string {
  return `${layout}|${frameWidth}x${frameHeight}`;
}

/**
 * The layout variables of a root style text ("--USER__fontSize: 120%; ..."),
 * without the colours: a theme repaints the text but never moves it, so the
 * counts of one theme hold for every other.
 */
export function layoutVariables(rootStyle: string): string {
  return rootStyle
    .split(";")
    .map((d) => d.trim())
    .filter((d) => d !== "" && !/colou?r/i.test(d.slice(0, Math.max(0, d.indexOf(":")))))
    .join("; ");
}

export function lookSignature(cache: string, rootStyle: string): string {
  return `${cache}|${layoutVariables(rootStyle)}`;
}

export const SCREENS_PREFIX = "screens:";

export function screensKey(bookId: string, bookKey: string): string {
  return `${SCREENS_PREFIX}${bookId}:${bookKey.slice(0, 16)}`;
}

/**
 * Whether a storage key holds a count set of this book. "screens:urn:a:" also
 * begins "screens:urn:a:b:…", a set of the book "urn:a:b"; a book key never
 * holds ":", so what follows this book's prefix must not either.
 */
export function isCountSetOf(key: string, bookId: string): boolean {
  const prefix = `${SCREENS_PREFIX}${bookId}:`;
  return key.startsWith(prefix) && !key.slice(prefix.length).includes(":");
}

/**
 * A stored entry as JSON: {"sig", "counts"} for the page counts and, beside
 * them, {"heights": {"sig", "values"}} for the continuous view's item heights
 * (its own layout, so its own signature). Either may be missing.
 */
interface StoredEntry {
  sig?: unknown;
  counts?: unknown;
  heights?: unknown;
}

function parseEntry(text: string | null): StoredEntry | null {
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  return value && typeof value === "object" && !Array.isArray(value) ? (value as StoredEntry) : null;
}

/** The entries of a stored list when it fits this signature and this many items, each passing `sane`; else null. */
function listUnder<T>(sig: unknown, list: unknown, signature: string, items: number, sane: (n: unknown) => n is T): T[] | null {
  if (sig !== signature || !Array.isArray(list) || list.length !== items) return null;
  return list.every(sane) ? (list as T[]) : null;
}

const isCount = (n: unknown): n is number => typeof n === "number" && Number.isFinite(n) && n >= 1;
const isHeight = (n: unknown): n is number => typeof n === "number" && Number.isFinite(n) && n >= 0;

/**
 * The stored counts when they fit this signature and this many items, null
 * standing for an item not counted yet; else null. One count that is not a
 * whole screen or more spoils the whole entry.
 */
export function parseStoredCounts(text: string | null, signature: string, items: number): (number | null)[] | null {
  const entry = parseEntry(text);
  return entry && listUnder(entry.sig, entry.counts, signature, items, (c): c is number | null => c === null || isCount(c));
}

/** The stored continuous-view heights when they fit this signature and this many items; else null. */
export function parseStoredHeights(text: string | null, signature: string, items: number): number[] | null {
  const heights = parseEntry(text)?.heights as { sig?: unknown; values?: unknown } | null | undefined;
  if (!heights || typeof heights !== "object") return null;
  return listUnder(heights.sig, heights.values, signature, items, isHeight);
}

/**
 * Fills the missing counts, and those only read off a frame still loading
 * (`provisional`, which loses what it fills), from a stored set; measured
 * ones stay. True when all are now known.
 */
export function fillFromStored(counts: (number | null)[], stored: readonly (number | null)[], provisional?: Set<number>): boolean {
  for (let i = 0; i < counts.length; i++) {
    const value = stored[i];
    if (value === null || value === undefined) continue;
    if (counts[i] === null || provisional?.has(i)) {
      counts[i] = value;
      provisional?.delete(i);
    }
  }
  return counts.length > 0 && counts.every((c) => c !== null);
}

/** The entry with these counts, keeping the heights a stored entry had. */
export function storedCountsText(signature: string, counts: ScreenCounts, stored: string | null = null): string {
  const heights = parseEntry(stored)?.heights;
  return JSON.stringify(heights === undefined ? { sig: signature, counts } : { sig: signature, counts, heights });
}

/** The entry with these heights, keeping the counts a stored entry had. */
export function storedHeightsText(signature: string, heights: readonly number[], stored: string | null = null): string {
  const entry = parseEntry(stored);
  const kept = entry && entry.sig !== undefined ? { sig: entry.sig, counts: entry.counts } : {};
  return JSON.stringify({ ...kept, heights: { sig: signature, values: heights } });
}
