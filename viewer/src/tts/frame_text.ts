// The text model of one book frame: the text nodes read aloud, their
// normalised text and the sentences, each of which can be turned back into a
// DOM range for painting and for finding the page it lies on.
import { RUBY_ANNOTATIONS } from "../paint/frame_text";
import { locateSpan, normalizeWithBreaks } from "./normalize";
import { splitSentences, type Sentence } from "./sentences";

export interface FrameText {
  window: Window;
  /** The frame element in the page, to tell whether the frame is still shown. */
  frameElement: Element | null;
  document: Document;
  href: string;
  nodes: Text[];
  lengths: number[];
  text: string;
  map: number[];
  sentences: Sentence[];
  lang: string;
}

// Ruby readings are left out as search leaves them out: spoken, "漢(かん)"
// would be said twice over; the mark spans the base text around them.
const SKIPPED = new Set(["script", "style", "noscript", "template", ...RUBY_ANNOTATIONS]);
const BLOCKS = new Set([
  "address", "article", "aside", "blockquote", "body", "caption", "dd", "details", "div", "dl", "dt",
  "figcaption", "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5", "h6", "header", "hgroup", "li",
  "main", "nav", "ol", "p", "pre", "section", "summary", "table", "tbody", "td", "tfoot", "th", "thead",
  "tr", "ul",
]);

const XML_NS = "http://www.w3.org/XML/1998/namespace";

function blockOf(node: Node): Element | null {
  for (let el = node.parentElement; el; el = el.parentElement) {
    if (BLOCKS.has(el.localName.toLowerCase())) return el;
  }
  return null;
}

/** The text nodes of the body in document order, and where a new block begins. */
function collectText(doc: Document, body: HTMLElement): { nodes: Text[]; lengths: number[]; concat: string; boundaries: number[] } {
  const nodes: Text[] = [];
  const lengths: number[] = [];
  const boundaries: number[] = [];
  const parts: string[] = [];
  let offset = 0;
  let brSince = false;
  let lastBlock: Element | null = null;
  const walker = doc.createTreeWalker(body, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, {
    acceptNode: (n) =>
      n.nodeType === Node.ELEMENT_NODE && SKIPPED.has((n as Element).localName.toLowerCase())
        ? NodeFilter.FILTER_REJECT
        : NodeFilter.FILTER_ACCEPT,
  });
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (n.nodeType === Node.ELEMENT_NODE) {
      if ((n as Element).localName.toLowerCase() === "br") brSince = true;
      continue;
    }
    const t = n as Text;
    const block = blockOf(t);
    if (nodes.length > 0 && (brSince || block !== lastBlock)) boundaries.push(offset);
    brSince = false;
    lastBlock = block;
    nodes.push(t);
    lengths.push(t.data.length);
    parts.push(t.data);
    offset += t.data.length;
  }
  return { nodes, lengths, concat: parts.join(""), boundaries };
}

function languageOf(doc: Document, firstNode: Text | undefined, bookLanguage: string): string {
  const root = doc.documentElement;
  const own = root?.getAttribute("lang") || root?.getAttributeNS(XML_NS, "lang") || root?.getAttribute("xml:lang");
  if (own) return own;
  const around = firstNode?.parentElement?.closest("[lang]")?.getAttribute("lang");
  return around || bookLanguage || "";
}

/** Null when the frame has no document or no body. */
export function readFrameText(wnd: Window, href: string, bookLanguage: string): FrameText | null {
  let doc: Document;
  try {
    doc = wnd.document;
  } catch {
    return null;
  }
  const body = doc?.body;
  if (!doc || !body) return null;
  const { nodes, lengths, concat, boundaries } = collectText(doc, body);
  const { text, map } = normalizeWithBreaks(concat, boundaries);
  let frameElement: Element | null = null;
  try {
    frameElement = wnd.frameElement;
  } catch {
    frameElement = null;
  }
  return {
    window: wnd,
    frameElement,
    document: doc,
    href,
    nodes,
    lengths,
    text,
    map,
    sentences: splitSentences(text),
    lang: languageOf(doc, nodes[0], bookLanguage),
  };
}

/** The model still describes what the frame shows. */
export function frameTextValid(model: FrameText): boolean {
  if (model.nodes.length === 0) return false;
  if (model.frameElement && !model.frameElement.isConnected) return false;
  let doc: Document | null = null;
  try {
    doc = model.window.document;
  } catch {
    return false;
  }
  const first = model.nodes[0];
  const last = model.nodes[model.nodes.length - 1];
  return doc === model.document && first.ownerDocument === doc && last.ownerDocument === doc;
}

/** The DOM range of a sentence, or null when its offsets fall outside the text nodes. */
export function sentenceRange(model: FrameText, index: number): Range | null {
  const s = model.sentences[index];
  if (!s || s.end <= s.start) return null;
  const from = model.map[s.start];
  const to = model.map[s.end - 1];
  if (from === undefined || to === undefined) return null;
  const span = locateSpan(model.lengths, from, to + 1);
  if (!span) return null;
  try {
    const range = model.document.createRange();
    range.setStart(model.nodes[span.start.index], span.start.offset);
    range.setEnd(model.nodes[span.end.index], span.end.offset);
    return range;
  } catch {
    return null;
  }
}
