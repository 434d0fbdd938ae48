// A frame's text as the painter and the read-aloud player see it: the body's
// text nodes joined, white space collapsed, with a map from every character
// back to its text node and offset, so that a span found in the text becomes
// a DOM range. Also the two ways of finding text in it: every occurrence of a
// term (search marks) and a quote placed by its context (highlights).

export interface FrameText {
  /** The joined text, trimmed, every run of white space one blank. */
  text: string;
  /** For each character of `text`, its offset in the joined raw text (a blank: the first of its run). */
  map: number[];
  nodes: Text[];
  /** Offset of each node in the joined raw text, and where it ends. */
  starts: number[];
  ends: number[];
}

/** The characters that /\s/ matches, by code, without a regular expression per character. */
function isSpaceCode(c: number): boolean {
  if (c <= 32) return c === 32 || (c >= 9 && c <= 13);
  if (c < 0xa0) return false;
  return (
    c === 0xa0 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a) || c === 0x2028 || c === 0x2029 ||
    c === 0x202f || c === 0x205f || c === 0x3000 || c === 0xfeff
  );
}

/** Collapses white space and keeps, per kept character, its offset in `raw`. */
export function normalizeWithMap(raw: string): { text: string; map: number[] } {
  const pieces: string[] = [];
  const map: number[] = [];
  let runStart = -1;
  let wordStart = -1;
  for (let i = 0; i <= raw.length; i++) {
    const space = i === raw.length || isSpaceCode(raw.charCodeAt(i));
    if (!space) {
      if (wordStart < 0) {
        if (runStart >= 0 && map.length > 0) {
          pieces.push(" ");
          map.push(runStart);
        }
        runStart = -1;
        wordStart = i;
      }
      map.push(i);
      continue;
    }
    if (wordStart >= 0) {
      pieces.push(raw.slice(wordStart, i));
      wordStart = -1;
    }
    if (runStart < 0) runStart = i;
  }
  return { text: pieces.join(""), map };
}

/** The same white-space rule for a text that needs no map (a quote, its context). */
export function normalizeSpace(text: string): string {
  return text.replace(/\s+/g, " ").trim();
}

/** Ruby readings and their fallback parentheses: shown beside the text, not part of it. */
export const RUBY_ANNOTATIONS: readonly string[] = ["rt", "rp"];

/** The text nodes under `root` in document order, leaving out those inside elements named in `skip`. */
export function textNodesOf(root: Node, skip: readonly string[] = []): Text[] {
  const doc = root.ownerDocument ?? (root as Document);
  // CDATA sections of an XHTML chapter are text the reader sees as well.
  const TEXT = 4 | 8; /* NodeFilter.SHOW_TEXT | SHOW_CDATA_SECTION */
  const nodes: Text[] = [];
  if (skip.length === 0) {
    const walker = doc.createTreeWalker(root, TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) nodes.push(n as Text);
    return nodes;
  }
  const walker = doc.createTreeWalker(root, 1 | TEXT /* | SHOW_ELEMENT */, {
    acceptNode: (n) =>
      n.nodeType !== 1 ? 1 /* FILTER_ACCEPT */ : skip.includes((n as Element).localName) ? 2 /* FILTER_REJECT */ : 3 /* FILTER_SKIP */,
  });
  for (let n = walker.nextNode(); n; n = walker.nextNode()) nodes.push(n as Text);
  return nodes;
}

export function frameTextOf(root: Node, skip: readonly string[] = []): FrameText {
  const nodes = textNodesOf(root, skip);
  const starts: number[] = [];
  const ends: number[] = [];
  const parts: string[] = [];
  let length = 0;
  for (const node of nodes) {
    const data = node.data;
    starts.push(length);
    parts.push(data);
    length += data.length;
    ends.push(length);
  }
  return { ...normalizeWithMap(parts.join("")), nodes, starts, ends };
}

/** The node holding the character at `offset` of the raw text (a binary search); -1 when none does. */
function nodeAt(ft: FrameText, offset: number): number {
  let lo = 0;
  let hi = ft.starts.length - 1;
  let found = -1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (ft.starts[mid] <= offset) {
      found = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return found >= 0 && offset < ft.ends[found] ? found : -1;
}

function locate(ft: FrameText, offset: number, atEnd: boolean): { node: Text; offset: number } | null {
  // An end point belongs to the node of the character before it.
  const i = nodeAt(ft, atEnd ? offset - 1 : offset);
  return i < 0 ? null : { node: ft.nodes[i], offset: offset - ft.starts[i] };
}

/** The DOM range of the characters [start, end) of the frame text; null outside it. */
export function rangeOfSpan(ft: FrameText, start: number, end: number): Range | null {
  if (start < 0 || end <= start || end > ft.map.length) return null;
  const from = locate(ft, ft.map[start], false);
  const to = locate(ft, ft.map[end - 1] + 1, true);
  if (!from || !to) return null;
  const range = from.node.ownerDocument.createRange();
  range.setStart(from.node, from.offset);
  range.setEnd(to.node, to.offset);
  return range;
}

/**
 * Lower case of the same length, so offsets found in it hold in the original.
 * The few characters whose lower case is longer (İ) are kept as they are.
 */
export function lowerSameLength(text: string): string {
  const lower = text.toLowerCase();
  if (lower.length === text.length) return lower;
  let out = "";
  for (const ch of text) {
    const l = ch.toLowerCase();
    out += l.length === ch.length ? l : ch;
  }
  return out;
}

/** Offsets of up to `limit` occurrences of `needle`, from the start, compared in lower case, not overlapping. */
export function occurrences(text: string, needle: string, limit: number): number[] {
  const found: number[] = [];
  const n = lowerSameLength(needle);
  if (n === "") return found;
  const hay = lowerSameLength(text);
  for (let at = hay.indexOf(n); at >= 0 && found.length < limit; at = hay.indexOf(n, at + n.length)) found.push(at);
  return found;
}

/**
 * Where a quote stands in the text: its first occurrence whose surroundings
 * match the given context (white space at the junction not counting), else
 * its first occurrence; -1 when it does not occur.
 */
export function contextSearch(text: string, quote: string, before?: string, after?: string): number {
  if (quote === "") return -1;
  const first = text.indexOf(quote);
  const b = before === undefined ? "" : normalizeSpace(before);
  const a = after === undefined ? "" : normalizeSpace(after);
  if (first < 0 || (b === "" && a === "")) return first;
  for (let at = first; at >= 0; at = text.indexOf(quote, at + 1)) {
    const beforeFits = b === "" || text.slice(0, at).trimEnd().endsWith(b);
    const afterFits = a === "" || text.slice(at + quote.length).trimStart().startsWith(a);
    if (beforeFits && afterFits) return at;
  }
  return first;
}
