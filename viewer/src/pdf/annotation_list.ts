// The stored annotation list: pdf.js editor serialisations cleaned for
// storage, and grouped by page for restoring.

export const HIGHLIGHT_EDITOR_TYPE = 9;

export type StoredAnnotation = Record<string, unknown>;

const DROPPED_KEYS = ["id", "structTreeParentId", "isClone", "isCopy", "popupRef"];

/** Typed numeric arrays anywhere inside become plain arrays; other values are kept. */
export function plainValue(value: unknown): unknown {
  if (ArrayBuffer.isView(value) && !(value instanceof DataView)) {
    return Array.from(value as unknown as ArrayLike<number | bigint>, (n) => Number(n));
  }
  if (Array.isArray(value)) return value.map(plainValue);
  if (value && typeof value === "object" && Object.getPrototypeOf(value) === Object.prototype) {
    const out: Record<string, unknown> = {};
    for (const [k, v] of Object.entries(value)) out[k] = plainValue(v);
    return out;
  }
  return value;
}

/** One element as it is stored: without the session-bound keys, with plain arrays. */
export function storedForm(serialized: Record<string, unknown>): StoredAnnotation {
  const out = plainValue(serialized) as StoredAnnotation;
  for (const k of DROPPED_KEYS) delete out[k];
  return out;
}

export function pageIndexOf(a: StoredAnnotation): number | null {
  const p = a.pageIndex;
  return typeof p === "number" && Number.isInteger(p) && p >= 0 ? p : null;
}

/** The stored text as a list, or an error text when it is not a JSON array. */
export function parseStoredList(text: string): StoredAnnotation[] | { error: string } {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch (e) {
    return { error: `not JSON: ${e instanceof Error ? e.message : String(e)}` };
  }
  if (!Array.isArray(parsed)) return { error: "not a JSON array" };
  return parsed
    .filter((el): el is Record<string, unknown> => !!el && typeof el === "object" && !Array.isArray(el))
    .map(storedForm);
}

/** How far apart, in PDF units, two numbers of an annotation may be and still be the same place. */
export const SAME_PLACE_SLACK = 0.01;

// Made afresh each time pdf.js builds an image editor; the picture itself
// never changes once placed.
const REBUILT_KEYS = new Set(["bitmapId", "bitmapUrl"]);

/**
 * Whether an annotation, serialised again now, is still the one stored:
 * the same keys and values, numbers within SAME_PLACE_SLACK (a rebuilt
 * editor's arithmetic moves them by far less), the image's session keys aside.
 */
export function unchangedSince(stored: unknown, now: unknown, top = true): boolean {
  if (typeof stored === "number" && typeof now === "number") return Math.abs(stored - now) <= SAME_PLACE_SLACK;
  if (Array.isArray(stored) || Array.isArray(now)) {
    if (!Array.isArray(stored) || !Array.isArray(now) || stored.length !== now.length) return false;
    return stored.every((v, i) => unchangedSince(v, now[i], false));
  }
  if (stored && now && typeof stored === "object" && typeof now === "object") {
    const a = stored as Record<string, unknown>;
    const b = now as Record<string, unknown>;
    const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
    for (const k of keys) {
      if (top && REBUILT_KEYS.has(k)) continue;
      if (!unchangedSince(a[k], b[k], false)) return false;
    }
    return true;
  }
  return stored === now;
}

/** Elements by page index; elements without a valid page index are left out. */
export function groupByPage(list: ReadonlyArray<StoredAnnotation>): Map<number, StoredAnnotation[]> {
  const pages = new Map<number, StoredAnnotation[]>();
  for (const a of list) {
    const p = pageIndexOf(a);
    if (p === null) continue;
    const mine = pages.get(p);
    if (mine) mine.push(a);
    else pages.set(p, [a]);
  }
  return pages;
}
