// A hidden off-screen frame in which reading-order items are laid out to be
// counted, dressed as the navigator dresses its frames: its style sheets
// (Readium CSS) and the layout variables on the root element. The navigator
// puts its first sheet ahead of an item's own styles and the others after
// them, and gives its sheet for unstyled documents only to an item with no
// style of its own; an item dressed otherwise (the look of the item on view
// copied whole) can take another number of screens than the reader turns.
//
// The frame first gets an empty document of the item's type (XHTML, HTML),
// dressed like the live frame, from an object URL (revoked once loaded);
// every item is then swapped into it: its root attributes, the style sheets
// of its head and its body replace the previous item's. A fresh document per
// item would parse the Readium CSS and decode the book's fonts again for
// every item, which is most of the cost of counting a book. The empty start
// matters too: a frame's load waits for every image of the document it
// loads, however long they take, while a swapped-in item waits for its
// images 2 s at most. An item with more than a head and a body gets a
// document of its own.
//
// The frame is sandboxed without scripts: only layout is wanted from it, and
// a publication's scripts must not run there.
import { failedToParse } from "../book/document_type";
import { settled } from "../book/document_settle";
import { stillDocument } from "../book/still_document";

const XHTML_NS = "http://www.w3.org/1999/xhtml";
const XMLNS_NS = "http://www.w3.org/2000/xmlns/";
/** Marks the style sheets copied from the live frame, which stay for every item; its value says where they go. */
const LOOK_ATTR = "data-measure-look";
export const STYLE_WAIT_MS = 2000;

/** The navigator's names of its sheets: the one ahead of an item's styles, and the one for unstyled documents. */
const LEADING_SHEET_ID = "readium-css-before";
const UNSTYLED_SHEET_ID = "readium-css-default";

export interface Look {
  /** Style sheets after an item's own styles. */
  styleSheets: string[];
  /** Style sheets ahead of an item's own styles. */
  leading?: string[];
  /** The style sheet for an item with no style of its own, when there is one. */
  unstyled?: string | null;
  rootStyle: string;
}

export interface MeasuringFrame {
  frame: HTMLIFrameElement;
  /** The type of the document the frame holds, or null before the first load. */
  type: DOMParserSupportedType | null;
  /** The current item's style elements in the frame's head. */
  itemStyles: Element[];
  /** What those style elements were made from, to keep them for an item with the same ones. */
  itemStylesKey: string;
}

/** A link to a style sheet in force: an alternate one ("alternate stylesheet") applies only when chosen. */
export const isStyleSheetLink = (el: Element) => {
  if (el.localName !== "link") return false;
  const rel = (el.getAttribute("rel") ?? "").toLowerCase().split(/\s+/);
  return rel.includes("stylesheet") && !rel.includes("alternate");
};
const isStyling = (el: Element) => isStyleSheetLink(el) || el.localName === "style";

/**
 * The navigator's dress of a frame document: its own style sheets (marked
 * `data-readium`; the item's own sheets are the item's business) and the
 * layout variables on the root. `unstyled` is the navigator's sheet for
 * unstyled documents, which the document shows only when it is one.
 */
export function lookOf(doc: Document, unstyled: string | null = null): Look {
  const leading: string[] = [];
  const styleSheets: string[] = [];
  let own: string | null = null;
  for (const link of doc.querySelectorAll<HTMLLinkElement>("link")) {
    if (!isStyleSheetLink(link) || !link.hasAttribute("data-readium")) continue;
    if (link.id === LEADING_SHEET_ID) leading.push(link.href);
    else if (link.id === UNSTYLED_SHEET_ID) own = link.href;
    else styleSheets.push(link.href);
  }
  return { styleSheets, leading, unstyled: own ?? unstyled, rootStyle: doc.documentElement.getAttribute("style") ?? "" };
}

/** Whether the navigator dresses this document as unstyled: no style sheet link, no style element, no style attribute. */
export function isUnstyled(doc: Document): boolean {
  return !(doc.querySelector("link[rel='stylesheet']") || doc.querySelector("style") || doc.querySelector("[style]:not([style=''])"));
}

interface SheetInjectable {
  id?: string;
  blob?: Blob;
}

const sheetUrls = new WeakMap<Blob, string>();

/**
 * The navigator's sheet for unstyled documents as an address, for a count
 * made while the item on view has styles of its own (its frame then lacks
 * that sheet). Kept for the page's life: one small sheet per navigator.
 */
export function unstyledSheetOf(nav: unknown): string | null {
  const rules = (nav as { _injector?: { rules?: { prepend?: SheetInjectable[]; append?: SheetInjectable[] }[] } | null } | null)?._injector?.rules;
  for (const rule of rules ?? []) {
    for (const injectable of [...(rule.prepend ?? []), ...(rule.append ?? [])]) {
      if (injectable.id !== UNSTYLED_SHEET_ID || !(injectable.blob instanceof Blob)) continue;
      let url = sheetUrls.get(injectable.blob);
      if (!url) {
        url = URL.createObjectURL(injectable.blob);
        sheetUrls.set(injectable.blob, url);
      }
      return url;
    }
  }
  return null;
}

export function createMeasuringFrame(width: number, height: number): MeasuringFrame {
  const frame = document.createElement("iframe");
  frame.setAttribute("sandbox", "allow-same-origin");
  frame.setAttribute("aria-hidden", "true");
  frame.tabIndex = -1;
  frame.style.cssText = `position:absolute;left:-10000px;top:0;width:${width}px;height:${height}px;visibility:hidden;border:0;`;
  return { frame, type: null, itemStyles: [], itemStylesKey: "" };
}

function headOf(doc: Document): Element {
  return doc.getElementsByTagNameNS(XHTML_NS, "head")[0] ?? doc.querySelector("head") ?? doc.documentElement;
}

type SheetPlace = "leading" | "unstyled" | "after";

function sheetLink(doc: Document, href: string, place: SheetPlace): Element {
  const link = doc.createElementNS(XHTML_NS, "link");
  link.setAttribute("rel", "stylesheet");
  link.setAttribute("href", href);
  link.setAttribute(LOOK_ATTR, place);
  return link;
}

/**
 * Dresses a parsed item in place as the navigator does: base address first,
 * then the leading sheets, the item's own head, the sheet for unstyled
 * documents when the item is one, the other sheets; its layout variables on
 * the root.
 */
export function dressDocument(doc: Document, baseHref: string, look: Look): void {
  const unstyled = look.unstyled && isUnstyled(doc) ? look.unstyled : null;
  const holder = headOf(doc);
  const base = doc.createElementNS(XHTML_NS, "base");
  base.setAttribute("href", baseHref);
  holder.insertBefore(base, holder.firstChild);
  let anchor = base.nextSibling;
  for (const href of look.leading ?? []) holder.insertBefore(sheetLink(doc, href, "leading"), anchor);
  if (unstyled) holder.appendChild(sheetLink(doc, unstyled, "unstyled"));
  for (const href of look.styleSheets) holder.appendChild(sheetLink(doc, href, "after"));
  doc.documentElement.setAttribute("style", look.rootStyle);
}

function serialize(doc: Document, type: DOMParserSupportedType): string {
  if (type === "text/html") return "<!DOCTYPE html>" + doc.documentElement.outerHTML;
  return new XMLSerializer().serializeToString(doc);
}

function loadDocument(m: MeasuringFrame, text: string, type: DOMParserSupportedType): Promise<void> {
  const url = URL.createObjectURL(new Blob([text], { type }));
  return new Promise<void>((resolve) => {
    m.frame.addEventListener(
      "load",
      () => {
        URL.revokeObjectURL(url);
        resolve();
      },
      { once: true },
    );
    m.frame.src = url;
  });
}

/** Waits until every style sheet link has its sheet (one that fails never does: 2 s at most); the frame hears no events. */
function styleSheetsLoaded(links: Element[]): Promise<void> {
  const pending = links.filter((l) => isStyleSheetLink(l) && !(l as HTMLLinkElement).sheet);
  if (pending.length === 0) return Promise.resolve();
  return settled(() => pending.every((l) => (l as HTMLLinkElement).sheet), STYLE_WAIT_MS);
}

/** The style elements of a parsed item's head, links made absolute so they mean the same under any base. */
function itemStylesOf(doc: Document, baseHref: string): Element[] {
  const head = headOf(doc);
  if (head === doc.documentElement) return [];
  return [...head.children].filter(isStyling).map((el) => {
    const copy = el.cloneNode(true) as Element;
    const href = copy.getAttribute("href");
    if (href !== null && isStyleSheetLink(copy)) {
      try {
        copy.setAttribute("href", new URL(href, baseHref).href);
      } catch {
        // An address that does not resolve stays as written.
      }
    }
    return copy;
  });
}

/** Whether the item can be swapped into a document, rather than needing one of its own. */
function swappableItem(doc: Document): boolean {
  if (!doc.body) return false;
  // Anything beside head and body would be left behind by a swap.
  return [...doc.documentElement.children].every((el) => el === doc.body || el.localName === "head");
}

/** Whether the item can take the place of the one in the frame. */
function swappable(m: MeasuringFrame, doc: Document, type: DOMParserSupportedType): boolean {
  const target = m.frame.contentDocument;
  return !!target && m.type === type && !!target.body && swappableItem(doc);
}

function emptyDocument(type: DOMParserSupportedType): Document {
  const text =
    type === "text/html"
      ? "<!DOCTYPE html><html><head></head><body></body></html>"
      : `<html xmlns="${XHTML_NS}"><head></head><body></body></html>`;
  return new DOMParser().parseFromString(text, type);
}

/**
 * Gives the frame's root the item's attributes and the copied layout
 * variables. Attributes that stay as they are are left alone: setting the
 * style attribute again, even to the same text, parses it anew and restyles
 * the whole document.
 */
function swapRootAttributes(target: Element, source: Element, rootStyle: string): void {
  const wanted = (attr: Attr) => attr.namespaceURI !== XMLNS_NS && attr.name !== "style";
  for (const attr of [...target.attributes]) {
    if (wanted(attr) && !source.hasAttributeNS(attr.namespaceURI, attr.localName)) target.removeAttributeNode(attr);
  }
  for (const attr of source.attributes) {
    if (wanted(attr) && target.getAttributeNS(attr.namespaceURI, attr.localName) !== attr.value) {
      target.setAttributeNS(attr.namespaceURI, attr.name, attr.value);
    }
  }
  if (target.getAttribute("style") !== rootStyle) target.setAttribute("style", rootStyle);
}

/** Gives the frame the sheet for unstyled documents exactly when the item is one; answers a link it added. */
function swapUnstyledSheet(target: Document, head: Element, doc: Document, look: Look): Element | null {
  const present = head.querySelector(`link[${LOOK_ATTR}="unstyled"]`);
  const wanted = look.unstyled && isUnstyled(doc) ? look.unstyled : null;
  if (present && !wanted) present.remove();
  if (!wanted || present) return null;
  const link = sheetLink(target, wanted, "unstyled");
  head.insertBefore(link, head.querySelector(`link[${LOOK_ATTR}="after"]`));
  return link;
}

async function swapIn(m: MeasuringFrame, doc: Document, baseHref: string, look: Look): Promise<void> {
  const target = m.frame.contentDocument as Document;
  const head = headOf(target);
  const base = head.querySelector("base");
  base?.setAttribute("href", baseHref);
  const styles = itemStylesOf(doc, baseHref);
  const key = styles.map((s) => s.outerHTML).join("\n");
  let added: Element[] = [];
  if (key !== m.itemStylesKey) {
    for (const old of m.itemStyles) old.remove();
    // The item's own styles go after the leading sheets, as the navigator puts them.
    const leading = head.querySelectorAll(`link[${LOOK_ATTR}="leading"]`);
    const after = leading.length > 0 ? leading[leading.length - 1] : base;
    added = styles.map((s) => target.importNode(s, true) as Element);
    let anchor: Node | null = after ? after.nextSibling : head.firstChild;
    for (const el of added) {
      head.insertBefore(el, anchor);
      anchor = el.nextSibling;
    }
    m.itemStyles = added;
    m.itemStylesKey = key;
  }
  const unstyled = swapUnstyledSheet(target, head, doc, look);
  swapRootAttributes(target.documentElement, doc.documentElement, look.rootStyle);
  target.body?.replaceWith(target.adoptNode(doc.body as HTMLElement));
  const scroller = target.scrollingElement ?? target.documentElement;
  scroller.scrollLeft = 0;
  scroller.scrollTop = 0;
  await styleSheetsLoaded(unstyled ? [...added, unstyled] : added);
}

/**
 * Lays a parsed item out in the frame (dressed like the live frame) and
 * answers the frame's window, or null when the frame has none.
 */
/** Gives the frame an empty document of this type, dressed like the live frame, unless it holds one already. */
export async function readyFrame(m: MeasuringFrame, type: DOMParserSupportedType, baseHref: string, look: Look): Promise<void> {
  if (m.type !== type) await loadWhole(m, emptyDocument(type), type, baseHref, look);
}

export async function layOut(m: MeasuringFrame, doc: Document, type: DOMParserSupportedType, baseHref: string, look: Look): Promise<Window | null> {
  stillDocument(doc);
  if (swappableItem(doc)) await readyFrame(m, type, baseHref, look);
  if (swappable(m, doc, type)) {
    await swapIn(m, doc, baseHref, look);
    return m.frame.contentWindow;
  }
  await loadWhole(m, doc, type, baseHref, look);
  return m.frame.contentWindow;
}

/** Loads the document, dressed like the live frame, into the frame as a document of its own. */
async function loadWhole(m: MeasuringFrame, doc: Document, type: DOMParserSupportedType, baseHref: string, look: Look): Promise<void> {
  const key = itemStylesOf(doc, baseHref)
    .map((s) => s.outerHTML)
    .join("\n");
  dressDocument(doc, baseHref, look);
  await loadDocument(m, serialize(doc, type), type);
  const loaded = m.frame.contentDocument;
  m.type = loaded && !failedToParse(loaded) ? type : null;
  m.itemStyles = loaded
    ? [...headOf(loaded).children].filter((el) => isStyling(el) && !el.hasAttribute(LOOK_ATTR))
    : [];
  m.itemStylesKey = key;
}
