// The frame painter: paints, inside each frame that shows a reading-order
// item, the book's highlights, the hits of the active search and the sentence
// being read aloud, all through the CSS Custom Highlight API of the frame's
// own window (nothing is inserted into the text itself).
//
// Exports:
// - PALETTE, SEARCH_HIT_COLOR, SPOKEN_COLORS, MAX_SEARCH_MARKS: the colours and
//   the mark limit.
// - injectHighlightRules(doc): adds the ::highlight rules for "hl-0".."hl-3",
//   "search" and "tts" once per document (`#app-highlight-rules`);
//   highlightRulesText(): the same rules as text, for documents that carry
//   them from the start.
// - hrefOfBase(base, readingOrder) and frameHref(doc, readingOrder): the frame
//   href rule, the reading-order href a frame document shows.
// - paintFrame(wnd, href): paints one frame; repaintFrames(): every navigator
//   frame and every frame of a registered frame source.
// - registerHighlightSource(source): the highlights module supplies the
//   records of an href (and, optionally, how a step path resolves).
// - registerFrameSource(source): another view (the continuous one) lists the
//   frames it shows, so that repaintFrames reaches them too.
// - setSearchTerm(term): the term whose hits are marked ("" marks none); it
//   repaints every frame, so no stale mark stays in a paged frame.
// - paintSpokenRange(range): the read-aloud sentence ("tts"), or none.
// The text rules (white-space normalising, range mapping, context search)
// live in ./frame_text.
import { installFramePanelCloser } from "../chrome/panels";
import { readerState } from "../book/state";
import { cutHash } from "../book/hrefs";
import { HIGHLIGHT_PALETTE, MARKED_TEXT_COLOR } from "./palette";
import { repaintAfterMarkChange } from "./mark_repaint";
import { contextSearch, frameTextOf, normalizeSpace, occurrences, rangeOfSpan, RUBY_ANNOTATIONS, type FrameText } from "./frame_text";

export const PALETTE = HIGHLIGHT_PALETTE;
export const SEARCH_HIT_COLOR = "#ffd54a";
export const SPOKEN_COLORS = { background: "#c3d0ff", text: MARKED_TEXT_COLOR } as const;
export const MAX_SEARCH_MARKS = 50;

export const RULES_ID = "app-highlight-rules";
const XHTML_NS = "http://www.w3.org/1999/xhtml";

/** What the painter needs of a highlight record. */
export interface PaintedRecord {
  text: string;
  color: string;
  cfi?: string;
  before?: string;
  after?: string;
}

export interface HighlightSource {
  recordsFor(href: string): readonly PaintedRecord[];
  /** Resolves step paths in a document while it stays as it is: a range, or null. */
  stepPathResolver?(doc: Document): (cfi: string) => Range | null;
}

interface HighlightWindow extends Window {
  CSS: typeof CSS & { highlights?: HighlightRegistry };
  Highlight?: typeof Highlight;
}

let highlightSource: HighlightSource | null = null;
const frameSources: (() => Iterable<Window>)[] = [];
let searchTerm = "";
let spoken: { wnd: HighlightWindow; range: Range } | null = null;

export function registerHighlightSource(source: HighlightSource | null): void {
  highlightSource = source;
}

export function registerFrameSource(source: () => Iterable<Window>): void {
  frameSources.push(source);
}

export function activeSearchTerm(): string {
  return searchTerm;
}

/** The ::highlight rules of the palette, the search hits and the spoken sentence. */
export function highlightRulesText(): string {
  return [
    ...PALETTE.map((c, i) => `::highlight(hl-${i}) { background-color: ${c}; color: ${MARKED_TEXT_COLOR}; }`),
    `::highlight(search) { background-color: ${SEARCH_HIT_COLOR}; color: ${MARKED_TEXT_COLOR}; }`,
    `::highlight(tts) { background-color: ${SPOKEN_COLORS.background}; color: ${SPOKEN_COLORS.text}; }`,
  ].join("\n");
}

export function injectHighlightRules(doc: Document): void {
  if (doc.getElementById(RULES_ID)) return;
  const holder = doc.head ?? doc.documentElement;
  if (!holder) return;
  const style = doc.createElementNS(XHTML_NS, "style");
  style.id = RULES_ID;
  style.textContent = highlightRulesText();
  holder.appendChild(style);
}

const cutAt = (text: string, marks: string) => {
  let end = text.length;
  for (const m of marks) {
    const i = text.indexOf(m);
    if (i >= 0 && i < end) end = i;
  }
  return text.slice(0, end);
};

const decoded = (text: string) => {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
};

/**
 * The first reading-order href (without "#") that ends the base address
 * (without "?" and "#"). A frame's base address is percent-encoded where an
 * href may not be (a file named in Japanese), so both are compared decoded.
 */
export function hrefOfBase(base: string, readingOrder: readonly string[]): string | null {
  const address = cutAt(base, "?#");
  const plain = decoded(address);
  for (let i = 0; i < readingOrder.length; i++) {
    const bare = cutHash(readingOrder[i]);
    // Only a "%" has anything to decode.
    if (bare !== "" && (address.endsWith(bare) || plain.endsWith(bare.includes("%") ? decoded(bare) : bare))) return bare;
  }
  return null;
}

export function frameHref(doc: Document, readingOrder: readonly string[] = readerState.readingOrder): string | null {
  return hrefOfBase(doc.baseURI ?? "", readingOrder);
}

function highlightApi(wnd: Window): { registry: HighlightRegistry; make: (ranges: Range[]) => Highlight } | null {
  const w = wnd as HighlightWindow;
  const registry = w.CSS?.highlights;
  const Ctor = w.Highlight;
  if (!registry || typeof Ctor !== "function") return null;
  return { registry, make: (ranges) => new Ctor(...ranges) };
}

/** What painting one frame needs, each made only when first asked for. */
interface FrameLookup {
  text(): FrameText;
  /** The text as it reads, ruby readings left out: where search terms are found. */
  readingText(): FrameText;
  path(cfi: string): Range | null;
}

function frameLookup(doc: Document, body: HTMLElement): FrameLookup {
  let text: FrameText | null = null;
  let reading: FrameText | null = null;
  let resolver: ((cfi: string) => Range | null) | null | undefined;
  return {
    text: () => (text ??= frameTextOf(body)),
    readingText: () => (reading ??= frameTextOf(body, RUBY_ANNOTATIONS)),
    path: (cfi) => {
      if (resolver === undefined) resolver = highlightSource?.stepPathResolver?.(doc) ?? null;
      return resolver ? resolver(cfi) : null;
    },
  };
}

function rangeOfRecord(frame: FrameLookup, record: PaintedRecord): Range | null {
  if (record.cfi) {
    const range = frame.path(record.cfi);
    if (range && !range.collapsed) return range;
  }
  const quote = normalizeSpace(record.text);
  if (quote === "") return null;
  const ft = frame.text();
  const at = contextSearch(ft.text, quote, record.before, record.after);
  return at < 0 ? null : rangeOfSpan(ft, at, at + quote.length);
}

const PAINT_MEASURE = "highlight paint";

/** The time the last frame with highlights took to place them, for the benchmark; only the last is kept. */
function measurePaint(start: number, href: string, highlights: number): void {
  try {
    performance.clearMeasures(PAINT_MEASURE);
    performance.measure(PAINT_MEASURE, { start, detail: { href, highlights } });
  } catch {
    // An engine without user timing details paints all the same.
  }
}

function paletteIndex(color: string): number {
  const i = (PALETTE as readonly string[]).indexOf(color);
  return i < 0 ? 0 : i;
}

/** Paints the highlights of `href` and the search hits inside one frame. */
export function paintFrame(wnd: Window, href: string): void {
  installFramePanelCloser(wnd);
  let doc: Document;
  try {
    doc = wnd.document;
  } catch {
    return;
  }
  const api = highlightApi(wnd);
  if (!doc.body || !api) return;
  injectHighlightRules(doc);
  const started = performance.now();
  const frame = frameLookup(doc, doc.body);
  const buckets: Range[][] = PALETTE.map(() => []);
  const records = highlightSource?.recordsFor(href) ?? [];
  for (const record of records) {
    const range = rangeOfRecord(frame, record);
    if (range) buckets[paletteIndex(record.color)].push(range);
  }
  buckets.forEach((ranges, i) => {
    if (ranges.length > 0) api.registry.set(`hl-${i}`, api.make(ranges));
    else api.registry.delete(`hl-${i}`);
  });
  if (records.length > 0) measurePaint(started, href, records.length);
  // The frame text has its white space collapsed; so has the term looked for.
  const term = normalizeSpace(searchTerm);
  const hits: Range[] = [];
  if (term !== "") {
    const ft = frame.readingText();
    for (const at of occurrences(ft.text, term, MAX_SEARCH_MARKS)) {
      const range = rangeOfSpan(ft, at, at + term.length);
      if (range) hits.push(range);
    }
  }
  if (hits.length > 0) api.registry.set("search", api.make(hits));
  else api.registry.delete("search");
}

function* shownFrames(): Iterable<Window> {
  const host = readerState.navHost;
  if (host) {
    for (const frame of host.querySelectorAll("iframe")) {
      if (frame.contentWindow) yield frame.contentWindow;
    }
  }
  for (const source of frameSources) yield* source();
}

/** Paints every frame that shows a reading-order item. */
export function repaintFrames(): void {
  for (const wnd of shownFrames()) {
    let href: string | null = null;
    try {
      href = frameHref(wnd.document);
    } catch {
      continue;
    }
    if (href !== null) paintFrame(wnd, href);
  }
}

/** Marks the occurrences of `term` (trimmed) in every frame; "" removes every mark. */
export function setSearchTerm(term: string): void {
  searchTerm = term.trim();
  repaintFrames();
}

/** Paints the sentence being read aloud in its own frame, removing the one before; null removes it. */
export function paintSpokenRange(range: Range | null): void {
  if (spoken) {
    highlightApi(spoken.wnd)?.registry.delete("tts");
    repaintAfterMarkChange(spoken.wnd);
    spoken = null;
  }
  const doc = range?.startContainer.ownerDocument;
  const wnd = doc?.defaultView as HighlightWindow | null | undefined;
  if (!range || !doc || !wnd) return;
  const api = highlightApi(wnd);
  if (!api) return;
  injectHighlightRules(doc);
  api.registry.set("tts", api.make([range]));
  repaintAfterMarkChange(wnd);
  spoken = { wnd, range };
}
