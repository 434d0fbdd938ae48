// Finding a query in one item's text: hits compared in lower case, never
// overlapping, each placed at a position of the item by its share of the
// text and shown with a snippet of 30 characters either side. Pure.
// The book's search stops at MAX_RESULTS and says when it did.
import { lowerSameLength } from "../paint/frame_text";

export const MAX_RESULTS = 100;
export const SNIPPET_CONTEXT = 30;
/** Context kept on either side of a hit, to tell it from other occurrences when going to it. */
export const QUOTE_CONTEXT = 32;

export interface BookHit {
  position: number;
  snippet: string;
  /** The hit's share of the item's text (0 … 1). */
  progression: number;
  /** The hit as written, with the text around it: where the hit itself is. */
  quote: { highlight: string; before: string; after: string };
}

const WORD_CHAR = /[\p{L}\p{N}\p{M}]/u;

/** Whether cutting `text` at `at` splits a word: letters on both sides. */
function cutsWord(text: string, at: number): boolean {
  return at > 0 && at < text.length && WORD_CHAR.test(text[at - 1]) && WORD_CHAR.test(text[at]);
}

/**
 * The text from 30 characters before the hit to 30 after its end, white
 * space runs made one blank; an end that falls inside a word shows "…", so
 * a half word does not read as a whole one.
 */
export function snippetAround(text: string, start: number, end: number): string {
  const from = Math.max(0, start - SNIPPET_CONTEXT);
  const to = Math.min(text.length, end + SNIPPET_CONTEXT);
  const body = text.slice(from, to).replace(/\s+/g, " ");
  return (cutsWord(text, from) ? "…" : "") + body + (cutsWord(text, to) ? "…" : "");
}

/**
 * Up to `limit` hits of the lower-cased needle in an item's text. `positions`
 * are the position numbers of the item's entries in the positions list.
 */
export function hitsInItem(text: string, needle: string, positions: readonly (number | undefined)[], limit: number): BookHit[] {
  const hits: BookHit[] = [];
  if (needle === "" || limit <= 0) return hits;
  const hay = lowerSameLength(text);
  const k = positions.length;
  const length = Math.max(1, text.length);
  for (let at = hay.indexOf(needle); at >= 0 && hits.length < limit; at = hay.indexOf(needle, at + needle.length)) {
    const entry = Math.min(Math.floor((at / length) * k), k - 1);
    const end = at + needle.length;
    hits.push({
      position: (entry >= 0 ? positions[entry] : undefined) ?? 0,
      snippet: snippetAround(text, at, end),
      progression: at / length,
      quote: {
        highlight: text.slice(at, end),
        before: text.slice(Math.max(0, at - QUOTE_CONTEXT), at),
        after: text.slice(end, end + QUOTE_CONTEXT),
      },
    });
  }
  return hits;
}

/** The snippet split around the first occurrence of the query (lower case compared), for a mark. */
export function snippetParts(snippet: string, query: string): { before: string; mark: string; after: string } | null {
  const q = lowerSameLength(query.trim());
  if (q === "") return null;
  const at = lowerSameLength(snippet).indexOf(q);
  if (at < 0) return null;
  return { before: snippet.slice(0, at), mark: snippet.slice(at, at + q.length), after: snippet.slice(at + q.length) };
}
