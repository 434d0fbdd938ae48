// The highlight panel's rules without the page: which records a filter lets
// through, their order in the book, and the texts of a row.
import type { HighlightRecord } from "./records";

const collapse = (text: string) => text.replace(/\s+/g, " ").trim();
const normalizeQuery = (text: string) => collapse(text).toLowerCase();
const squeeze = (text: string) => text.replace(/\s+/g, "").toLowerCase();

/**
 * Whether a record passes the filter: its name or its text contains the
 * query, compared in lower case with white space collapsed, or with all white
 * space removed from both sides.
 */
export function passesFilter(record: Pick<HighlightRecord, "text" | "name">, query: string): boolean {
  const q = normalizeQuery(query);
  if (q === "") return true;
  const squeezed = squeeze(q);
  return [record.name ?? "", record.text].some(
    (field) => normalizeQuery(field).includes(q) || squeeze(field).includes(squeezed),
  );
}

/** Reading order first (resources outside it last), then progression, then the time made. */
export function sortForPanel(records: readonly HighlightRecord[], readingOrder: readonly string[]): HighlightRecord[] {
  const place = (href: string) => {
    const i = readingOrder.indexOf(href);
    return i < 0 ? Number.POSITIVE_INFINITY : i;
  };
  return [...records].sort(
    (a, b) => place(a.href) - place(b.href) || a.progression - b.progression || a.at - b.at,
  );
}

/** White space collapsed and cut to `max` characters, the last one "…" when it was longer. */
export function cutText(text: string, max: number): string {
  const chars = Array.from(collapse(text));
  return chars.length <= max ? chars.join("") : chars.slice(0, max - 1).join("") + "…";
}

export const LABEL_CHARS = 22;
export const TOOLTIP_CHARS = 80;

export function rowLabel(record: Pick<HighlightRecord, "text" | "name">): string {
  return record.name ?? cutText(record.text, LABEL_CHARS);
}

export function rowTooltip(record: Pick<HighlightRecord, "text" | "name">): string {
  return record.name !== undefined ? `${cutText(record.text, TOOLTIP_CHARS)} (눌러서 별명 수정)` : "눌러서 별명 붙이기";
}
