// In-document search over page texts built once per view.

export const SEARCH_LIMIT = 100;
const SNIPPET_CONTEXT = 30;

export interface SearchHit {
  page: number;
  snippet: string;
}

/** A page's text: its text items joined with single blanks, every run of white space one blank. */
export function pageText(items: ReadonlyArray<unknown>): string {
  const parts: string[] = [];
  for (const item of items) {
    const str = (item as { str?: unknown } | null)?.str;
    if (typeof str === "string") parts.push(str);
  }
  return parts.join(" ").replace(/\s+/g, " ");
}

/** Literal, case-insensitive matches, page by page, at most SEARCH_LIMIT of them. */
export function searchTexts(texts: ReadonlyArray<string>, query: string): SearchHit[] {
  const needle = query.trim().toLowerCase();
  const hits: SearchHit[] = [];
  if (needle === "") return hits;
  for (let i = 0; i < texts.length; i++) {
    const text = texts[i];
    const lower = text.toLowerCase();
    // Lower-casing can change lengths (e.g. "İ"); search the lower-cased text
    // and cut the snippet from it only when the lengths differ.
    const source = lower.length === text.length ? text : lower;
    let from = 0;
    for (;;) {
      const at = lower.indexOf(needle, from);
      if (at < 0) break;
      hits.push({
        page: i + 1,
        snippet: source.slice(Math.max(0, at - SNIPPET_CONTEXT), at + needle.length + SNIPPET_CONTEXT),
      });
      if (hits.length >= SEARCH_LIMIT) return hits;
      from = at + needle.length;
    }
  }
  return hits;
}
