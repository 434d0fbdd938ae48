// Highlight records as they are stored under "highlights:" and the book id:
// reading a stored list (dropping what cannot be a highlight and repairing
// missing or repeated ids), making a new record, and deciding which stored
// record a selection means.
import { HIGHLIGHT_PALETTE } from "../paint/palette";

export interface HighlightRecord {
  id: string;
  href: string;
  cfi?: string;
  text: string;
  before?: string;
  after?: string;
  cssSelector?: string;
  progression: number;
  position?: number;
  color: string;
  at: number;
  name?: string;
  [key: string]: unknown;
}

/** What a selection offers for a new highlight, before it has a colour and an id. */
export interface PendingHighlight {
  text: string;
  href: string;
  progression: number;
  position?: number;
  cfi?: string;
}

/** The part of a record that decides whether it means the same passage. */
export type MatchKeys = Pick<HighlightRecord, "href" | "text"> &
  Partial<Pick<HighlightRecord, "cfi" | "cssSelector" | "before">>;

export const DEFAULT_COLOR = HIGHLIGHT_PALETTE[0];

const isText = (v: unknown): v is string => typeof v === "string";
const isFiniteNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/** A stored colour that is not one of the palette's reads as the first. */
export function paletteColor(stored: unknown): string {
  return (HIGHLIGHT_PALETTE as readonly unknown[]).includes(stored) ? (stored as string) : DEFAULT_COLOR;
}

/**
 * One stored element as a record, or null when it cannot be one. Keys this
 * page does not know stay as they were; known keys of the wrong kind go.
 */
function recordOf(value: unknown): HighlightRecord | null {
  if (!value || typeof value !== "object" || Array.isArray(value)) return null;
  const v = value as Record<string, unknown>;
  if (!isText(v.href) || v.href === "" || !isText(v.text) || v.text === "" || !isFiniteNumber(v.at) || !isText(v.color)) {
    return null;
  }
  const record = { ...v, progression: isFiniteNumber(v.progression) ? v.progression : 0 } as HighlightRecord;
  for (const key of ["cfi", "before", "after", "cssSelector"] as const) if (!isText(v[key])) delete record[key];
  if (!isFiniteNumber(v.position)) delete record.position;
  if (!isText(v.name) || v.name.trim() === "") delete record.name;
  return record;
}

/** The stored list: an empty one when absent or unreadable; ids made unique. */
export function parseHighlights(stored: string | null): HighlightRecord[] {
  if (stored === null) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(stored);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  const records = parsed.map(recordOf).filter((r): r is HighlightRecord => r !== null);
  for (const r of records) if (!isText(r.id) || r.id === "") r.id = `hl-${r.at}`;
  // A later record keeps a stored id of its own; only a repeat is renamed.
  const taken = new Set(records.map((r) => r.id));
  const seen = new Set<string>();
  for (const r of records) {
    if (seen.has(r.id)) {
      let n = 2;
      while (taken.has(`${r.id}-${n}`)) n++;
      r.id = `${r.id}-${n}`;
      taken.add(r.id);
    }
    seen.add(r.id);
  }
  return records;
}

/** "hl-", the time, "-" and four base-36 digits of a random fraction; drawn again while taken. */
export function newHighlightId(at: number, taken: (id: string) => boolean, random: () => number = Math.random): string {
  for (;;) {
    const digits = random().toString(36).slice(2, 6).padEnd(4, "0");
    const id = `hl-${at}-${digits}`;
    if (!taken(id)) return id;
  }
}

/** A new record, keys in the order the page writes them. */
export function makeRecord(pending: PendingHighlight, color: string, at: number, id: string): HighlightRecord {
  const record: Record<string, unknown> = { href: pending.href };
  if (pending.cfi !== undefined) record.cfi = pending.cfi;
  record.text = pending.text;
  record.progression = pending.progression;
  if (pending.position !== undefined) record.position = pending.position;
  record.color = color;
  record.at = at;
  record.id = id;
  return record as HighlightRecord;
}

/** Whether a stored record means the same passage as a candidate of the same resource. */
export function recordsMatch(record: MatchKeys, candidate: MatchKeys): boolean {
  if (record.href !== candidate.href) return false;
  if (record.cfi !== undefined && candidate.cfi !== undefined) return record.cfi === candidate.cfi;
  if (record.cssSelector !== undefined && candidate.cssSelector !== undefined) {
    return record.cssSelector === candidate.cssSelector && record.text === candidate.text;
  }
  return record.text === candidate.text && (record.before ?? "") === (candidate.before ?? "");
}

/** The first record, in list order, that means the candidate; -1 when none does. */
export function matchingIndex(records: readonly HighlightRecord[], candidate: MatchKeys): number {
  return records.findIndex((r) => recordsMatch(r, candidate));
}
