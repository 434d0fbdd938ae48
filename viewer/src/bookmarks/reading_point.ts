// Reading points: where the reader was, as kept for the resume point and for
// every scrap (the page's bookmarks). What is read back from local storage is
// checked field by field; anything unusable reads as nothing. Pure.
import type { LocatorLike } from "../book/locator_like";
import { screenOfProgression, type PageCounting } from "../pages/counts";

export interface ReadingPoint {
  href: string;
  type: string;
  progression: number;
  position?: number;
  at: number;
}

/** A resume point as read back; `type` and `at` only when stored as such. */
export interface StoredPoint {
  href: string;
  type?: string;
  progression: number;
  position?: number;
  at?: number;
}

const isFiniteNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

export function readingPointOf(locator: LocatorLike | null, now: number): ReadingPoint | null {
  if (!locator) return null;
  const progression = locator.locations?.progression;
  const position = locator.locations?.position;
  const point: ReadingPoint = {
    href: locator.href,
    type: locator.type || "application/xhtml+xml",
    progression: isFiniteNumber(progression) ? progression : 0,
    at: now,
  };
  if (isFiniteNumber(position)) point.position = position;
  return point;
}

function objectOf(value: unknown): Record<string, unknown> | null {
  return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

function storedPoint(value: unknown): StoredPoint | null {
  const o = objectOf(value);
  if (!o || typeof o.href !== "string" || o.href === "") return null;
  const point: StoredPoint = { href: o.href, progression: isFiniteNumber(o.progression) ? o.progression : 0 };
  if (isFiniteNumber(o.position)) point.position = o.position;
  if (typeof o.type === "string") point.type = o.type;
  if (typeof o.at === "number") point.at = o.at;
  return point;
}

function parseJson(text: string | null): unknown {
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export function parseResumePoint(text: string | null): StoredPoint | null {
  return storedPoint(parseJson(text));
}

/** The resume point is worth offering when it is past the very start of the book. */
export function worthOffering(point: StoredPoint, firstHref: string | undefined): boolean {
  return (point.position ?? 0) > 1 || point.progression > 0.01 || point.href !== firstHref;
}

/** The scrap list; elements without an href are dropped, a missing "at" becomes 0. */
export function parseScraps(text: string | null): ReadingPoint[] {
  const value = parseJson(text);
  if (!Array.isArray(value)) return [];
  const scraps: ReadingPoint[] = [];
  for (const element of value) {
    const p = storedPoint(element);
    if (!p) continue;
    const scrap: ReadingPoint = { href: p.href, type: p.type ?? "application/xhtml+xml", progression: p.progression, at: p.at ?? 0 };
    if (p.position !== undefined) scrap.position = p.position;
    scraps.push(scrap);
  }
  return scraps;
}

export function sortByPosition(scraps: ReadingPoint[]): ReadingPoint[] {
  return scraps.sort((a, b) => (a.position ?? 0) - (b.position ?? 0));
}

/** The scrap taken at this place: same href, same position (two missing positions are equal). */
export function scrapAt(scraps: readonly ReadingPoint[], locator: LocatorLike | null): number {
  if (!locator) return -1;
  const position = locator.locations?.position;
  return scraps.findIndex((s) => s.href === locator.href && s.position === (isFiniteNumber(position) ? position : undefined));
}

const cutHash = (href: string) => {
  const cut = href.indexOf("#");
  return cut < 0 ? href : href.slice(0, cut);
};

/** The reading-order item of an href: equal once cut at "#", or one ends with "/" and the other. */
export function itemOfHref(href: string, readingOrder: readonly string[]): number {
  const a = cutHash(href);
  return readingOrder.findIndex((h) => {
    const b = cutHash(h);
    return a === b || a.endsWith("/" + b) || b.endsWith("/" + a);
  });
}

/** The page number of a point, or null before any item is measured or when its item is gone. */
export function pageOfPoint(point: { href: string; progression: number }, counting: PageCounting): number | null {
  if (!counting.someKnown) return null;
  const item = itemOfHref(point.href, counting.readingOrder);
  if (item < 0) return null;
  let before = 0;
  for (let i = 0; i < item; i++) before += counting.estimates[i];
  const screen = screenOfProgression(point.progression, counting.estimates[item]);
  return (before + screen) * counting.pagesPerScreen + 1;
}

/** Whether the page number of a point rests on measured counts only: those of its item and every item before it. */
export function pageOfPointMeasured(point: { href: string }, counting: PageCounting): boolean {
  const item = itemOfHref(point.href, counting.readingOrder);
  if (item < 0) return false;
  for (let i = 0; i <= item; i++) if (counting.counts[i] === null || counting.counts[i] === undefined) return false;
  return true;
}

/** "12 / 340쪽", with "≈" while some counts are still estimates; "쪽 계산 중…" without a page. */
export function scrapPageText(page: number | null, total: number, allKnown: boolean): string {
  if (page === null) return "쪽 계산 중…";
  return `${allKnown ? "" : "≈"}${page} / ${total}쪽`;
}

/** The prompt's question; "≈" before a page number that still rests on estimates. */
export function resumePromptText(page: number, measured = true): string {
  return `마지막으로 읽던 ${measured ? "" : "≈"}${page}쪽 근처에서 이어볼까요?`;
}
