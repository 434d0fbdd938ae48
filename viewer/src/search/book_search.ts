// Searching the whole open book: every reading-order item that has positions,
// in order, until 100 hits. Each item is parsed by its own media type and only
// its body's text is searched; an item that cannot be read or parsed is left
// out, so a parser's error text is never taken for the book's.
import type { Publication } from "@readium/shared";
import { failedToParse, parseTypeOf } from "../book/document_type";
import type { LocatorLike } from "../book/locator_like";
import { hitsInItem, MAX_RESULTS, type BookHit } from "./hits";
import { lowerSameLength } from "../paint/frame_text";

export function bodyTextOf(source: string, mediaType: string): string | null {
  const doc = new DOMParser().parseFromString(source, parseTypeOf(mediaType));
  if (failedToParse(doc)) return null;
  return doc.body?.textContent ?? "";
}

/** The hits of `query` in the book; `superseded` stops the walk between items. */
export async function searchBook(
  publication: Publication | null,
  positions: readonly LocatorLike[],
  query: string,
  superseded: () => boolean = () => false,
): Promise<BookHit[]> {
  const needle = lowerSameLength(query.trim());
  if (!publication || needle === "") return [];
  const byHref = new Map<string, (number | undefined)[]>();
  for (const p of positions) {
    const list = byHref.get(p.href) ?? [];
    list.push(p.locations?.position);
    byHref.set(p.href, list);
  }
  const results: BookHit[] = [];
  for (const link of publication.readingOrder.items) {
    const entries = byHref.get(link.href);
    if (!entries) continue;
    let source: string | undefined;
    try {
      source = await publication.get(link).readAsString();
    } catch {
      continue;
    }
    if (superseded()) return results;
    if (source === undefined) continue;
    const text = bodyTextOf(source, link.mediaType.string);
    if (text === null) continue;
    results.push(...hitsInItem(text, needle, entries, MAX_RESULTS - results.length));
    if (results.length >= MAX_RESULTS) break;
  }
  return results;
}
