// A hidden off-screen frame in which reading-order items are laid out to be
// counted, dressed like the live frame: its style sheets (the navigator's
// Readium CSS among them) and the layout variables on its root element.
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
import { stillDocument } from "../book/still_document";

const XHTML_NS = "http://www.w3.org/1999/xhtml";
const XMLNS_NS = "http://www.w3.org/2000/xmlns/";
/** Marks the style sheets copied from the live frame, which stay for every item. */
const LOOK_ATTR = "data-measure-look";
export const STYLE_WAIT_MS = 2000;

export interface Look {
  styleSheets: string[];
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

export function lookOf(doc: Document): Look {
  const styleSheets = [...doc.querySelectorAll<HTMLLinkElement>("link")].filter(isStyleSheetLink).map((l) => l.href);
  return { styleSheets, rootStyle: doc.documentElement.getAttribute("style") ?? "" };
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

/** Dresses a parsed item in place: base address first, the live frame's style sheets last, its layout variables on the root. */
export function dressDocument(doc: Document, baseHref: string, look: Look): void {
  const holder = headOf(doc);
  const base = doc.createElementNS(XHTML_NS, "base");
  base.setAttribute("href", baseHref);
  holder.insertBefore(base, holder.firstChild);
  for (const href of look.styleSheets) {
    const link = doc.createElementNS(XHTML_NS, "link");
    link.setAttribute("rel", "stylesheet");
    link.setAttribute("href", href);
    link.setAttribute(LOOK_ATTR, "");
    holder.appendChild(link);
  }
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

const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

function styleSheetsLoaded(links: Element[]): Promise<unknown> {
  const pending = links.filter((l) => isStyleSheetLink(l) && !(l as HTMLLinkElement).sheet);
  if (pending.length === 0) return Promise.resolve();
  return Promise.race([
    Promise.all(
      pending.map(
        (l) =>
          new Promise<void>((r) => {
            l.addEventListener("load", () => r(), { once: true });
            l.addEventListener("error", () => r(), { once: true });
          }),
      ),
    ),
    sleep(STYLE_WAIT_MS),
  ]);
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
    const after = base ?? null;
    added = styles.map((s) => target.importNode(s, true) as Element);
    let anchor: Node | null = after ? after.nextSibling : head.firstChild;
    for (const el of added) {
      head.insertBefore(el, anchor);
      anchor = el.nextSibling;
    }
    m.itemStyles = added;
    m.itemStylesKey = key;
  }
  swapRootAttributes(target.documentElement, doc.documentElement, look.rootStyle);
  target.body?.replaceWith(target.adoptNode(doc.body as HTMLElement));
  const scroller = target.scrollingElement ?? target.documentElement;
  scroller.scrollLeft = 0;
  scroller.scrollTop = 0;
  await styleSheetsLoaded(added);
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
