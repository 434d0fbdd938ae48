// Searching the whole open book: every reading-order item that has positions,
// in order, until 100 hits (and whether there were more). Each item is parsed by its own media type and only
// its body's text is searched; an item that cannot be read or parsed is left
// out, so a parser's error text is never taken for the book's. Ruby readings
// (furigana) are not part of the text they annotate: a phrase is found as it
// reads, not interrupted by its readings.
import type { Publication } from "@readium/shared";
import { failedToParse, parseTypeOf } from "../book/document_type";
import type { LocatorLike } from "../book/locator_like";
import { hitsInItem, MAX_RESULTS, type BookHit } from "./hits";
import { lowerSameLength, RUBY_ANNOTATIONS, textNodesOf } from "../paint/frame_text";

export function bodyTextOf(source: string, mediaType: string): string | null {
  const doc = new DOMParser().parseFromString(source, parseTypeOf(mediaType));
  if (failedToParse(doc)) return null;
  if (!doc.body) return "";
  return textNodesOf(doc.body, RUBY_ANNOTATIONS)
    .map((n) => n.data)
    .join("");
}

/** A search hit found in an item, with where it is. */
export interface ItemHit extends BookHit {
  href: string;
}

export interface BookResults {
  hits: ItemHit[];
  /** The book holds more hits than the list keeps. */
  cut: boolean;
}

/** The hits of `query` in the book; `superseded` stops the walk between items. */
export async function searchBook(
  publication: Publication | null,
  positions: readonly LocatorLike[],
  query: string,
  superseded: () => boolean = () => false,
): Promise<BookResults> {
  const needle = lowerSameLength(query.trim());
  if (!publication || needle === "") return { hits: [], cut: false };
  const byHref = new Map<string, (number | undefined)[]>();
  for (const p of positions) {
    const list = byHref.get(p.href) ?? [];
    list.push(p.locations?.position);
    byHref.set(p.href, list);
  }
  const results: ItemHit[] = [];
  for (const link of publication.readingOrder.items) {
    const entries = byHref.get(link.href);
    if (!entries) continue;
    let source: string | undefined;
    try {
      source = await publication.get(link).readAsString();
    } catch {
      continue;
    }
    if (superseded()) return { hits: results, cut: false };
    if (source === undefined) continue;
    const text = bodyTextOf(source, link.mediaType.string);
    if (text === null) continue;
    // One hit past the limit tells that the list is cut.
    results.push(...hitsInItem(text, needle, entries, MAX_RESULTS + 1 - results.length).map((h) => ({ ...h, href: link.href })));
    if (results.length > MAX_RESULTS) return { hits: results.slice(0, MAX_RESULTS), cut: true };
  }
  return { hits: results, cut: false };
}
