// What a set of screen counts depends on, and how it is kept between
// openings. The layout signature changes with every setting or window size
// that reflows the text; the cache signature adds the frame's own size, and
// the look signature the frame's layout variables, which also carry the
// settings the layout signature leaves out (a font family). A stored count
// set is used only under the same look signature, for the same book key,
// and only when it is whole and sane.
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

/** The stored counts when they fit this signature and this many items; else null. */
export function parseStoredCounts(text: string | null, signature: string, items: number): number[] | null {
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!value || typeof value !== "object" || Array.isArray(value)) return null;
  const { sig, counts } = value as { sig?: unknown; counts?: unknown };
  if (sig !== signature || !Array.isArray(counts) || counts.length !== items) return null;
  if (!counts.every((c) => typeof c === "number" && Number.isFinite(c) && c >= 1)) return null;
  return counts as number[];
}

/** Fills the missing counts from a stored set; measured ones stay. True when all are now known. */
export function fillFromStored(counts: (number | null)[], stored: readonly number[]): boolean {
  for (let i = 0; i < counts.length; i++) if (counts[i] === null) counts[i] = stored[i];
  return counts.length > 0 && counts.every((c) => c !== null);
}

export function storedCountsText(signature: string, counts: ScreenCounts): string {
  return JSON.stringify({ sig: signature, counts });
}
