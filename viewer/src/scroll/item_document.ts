// One reading-order item as the continuous view shows it: its resource
// parsed, dressed like the navigator's frame (base address, the frame's
// style sheets, its layout variables on the root) and told to lay out as one
// tall column, then handed to a frame as an object URL. The caller revokes
// the URL once the frame has loaded.
//
// Publication scripts do not run in these frames: the documents are blob
// documents of the page, so the page's security policy covers them, and it
// allows neither inline scripts nor scripts from the publication's
// addresses. The frames cannot be sandboxed instead: WebKit then drops
// every event listener the page puts into them (drag, keys, links).
import type { Publication } from "@readium/shared";
import { failedToParse, parseTypeOf } from "../book/document_type";
import { stillDocument } from "../book/still_document";
import { highlightRulesText, RULES_ID } from "../paint/painter";
import { dressDocument, lookOf, type Look } from "../pages/measuring_frame";
import { settleItemMedia, type SheetCache } from "./item_sheets";

const XHTML_NS = "http://www.w3.org/1999/xhtml";

/**
 * Undoes the navigator's pagination: one column as tall as the text. No
 * multi-column layout at all, not even of one column: in one, every forced
 * break a chapter asks for (break-after: column or page) would open another
 * column beside the first, out of view and out of the measured height.
 */
export const ONE_COLUMN_RULES =
  "html,body{overflow:visible!important;height:auto!important;column-count:auto!important;column-width:auto!important;}";

/** Resource texts, read once for the life of a view; a failed read is remembered as null. */
export type TextCache = Map<string, Promise<string | null>>;

export function readItemText(pub: Publication, href: string, cache: TextCache): Promise<string | null> {
  let text = cache.get(href);
  if (text) return text;
  const link = pub.readingOrder.items.find((l) => l.href === href);
  text = link ? pub.get(link).readAsString().then((t) => t ?? null, () => null) : Promise.resolve(null);
  cache.set(href, text);
  return text;
}

function serialize(doc: Document, type: DOMParserSupportedType): string {
  if (type === "text/html") return "<!DOCTYPE html>" + doc.documentElement.outerHTML;
  return new XMLSerializer().serializeToString(doc);
}

export interface ParsedItem {
  doc: Document;
  type: DOMParserSupportedType;
  /** The resource's full address, the base of its relative links. */
  base: string;
}

/** The item's resource parsed, or null when it has none (no link, no text, no parse). */
export async function parsedItem(pub: Publication, href: string, cache: TextCache): Promise<ParsedItem | null> {
  const link = pub.readingOrder.items.find((l) => l.href === href);
  if (!link) return null;
  const text = await readItemText(pub, href, cache);
  if (text === null) return null;
  const type = parseTypeOf(link.mediaType.string);
  const doc = new DOMParser().parseFromString(text, type);
  if (failedToParse(doc) || !doc.documentElement) return null;
  return { doc, type, base: link.toURL(pub.baseURL) ?? "" };
}

const ONE_COLUMN_SHEET = "data:text/css," + encodeURIComponent(ONE_COLUMN_RULES);

/** The look items are measured in: the style document's, laid out as one column. */
export function itemLook(styleDoc: Document | null): Look {
  const look = styleDoc ? lookOf(styleDoc) : { styleSheets: [], rootStyle: "" };
  return { ...look, styleSheets: [...look.styleSheets, ONE_COLUMN_SHEET] };
}

/**
 * The parsed item's document, dressed, as an object URL (the document itself is changed).
 * Its media conditions are decided as the style document's window decides
 * them (./item_sheets), so that it looks as the paginated frame does. A
 * fixed-layout page (`fixedPage`) keeps its own look and layout: it is
 * drawn at its own size, as the author made it, and only given its base
 * address and the highlight rules.
 */
export async function itemDocumentUrl(
  item: ParsedItem,
  styleDoc: Document | null,
  sheets: SheetCache,
  fixedPage = false,
): Promise<string> {
  const { doc, type } = item;
  stillDocument(doc);
  const own = { styleSheets: [], rootStyle: doc.documentElement.getAttribute("style") ?? "" };
  const look = fixedPage ? own : styleDoc ? lookOf(styleDoc) : { styleSheets: [], rootStyle: "" };
  dressDocument(doc, item.base, look);
  const styleWindow = styleDoc?.defaultView;
  if (styleWindow && !fixedPage) await settleItemMedia(doc, item.base, styleWindow, sheets);
  const holder = doc.getElementsByTagNameNS(XHTML_NS, "head")[0] ?? doc.querySelector("head") ?? doc.documentElement;
  const style = doc.createElementNS(XHTML_NS, "style");
  style.setAttribute("id", RULES_ID);
  style.textContent = (fixedPage ? "" : ONE_COLUMN_RULES + "\n") + highlightRulesText();
  holder.appendChild(style);
  return URL.createObjectURL(new Blob([serialize(doc, type)], { type }));
}
