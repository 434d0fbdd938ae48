// Step paths: where a highlight lies in its resource, written in a small
// subset of the EPUB Canonical Fragment Identifier's path syntax, relative to
// the document's root element (so a point in the body starts with "/4").
//
// Children are indexed as that syntax does: elements take even numbers, runs
// of adjacent text (text and CDATA nodes) odd ones; comments and processing
// instructions take none and do not split a run; any other node ends a run.
//
// - stepPathOfRange(range): the path of a range ("/4/2,/1:3,/1:10").
// - resolveStepPath(doc, path): the non-empty range it names, or null;
//   stepPathResolver(doc) does the same for many paths of one document,
//   indexing each element's children once (a chapter may carry hundreds).

const ELEMENT = 1;
const TEXT = 3;
const CDATA = 4;
const PROCESSING_INSTRUCTION = 7;
const COMMENT = 8;

interface ElementEntry {
  kind: "element";
  index: number;
  element: Element;
}

interface TextRunEntry {
  kind: "text";
  index: number;
  nodes: CharacterData[];
}

type Entry = ElementEntry | TextRunEntry;

interface Step {
  index: number;
  offset?: number;
}

/** The indexed children of a node, with the DOM child each entry starts at. */
function entriesOf(parent: Node): { entries: Entry[]; entryOfChild: (Entry | null)[] } {
  const entries: Entry[] = [];
  const entryOfChild: (Entry | null)[] = [];
  let last = 0;
  let openRun: TextRunEntry | null = null;
  for (const child of parent.childNodes) {
    const type = child.nodeType;
    if (type === TEXT || type === CDATA) {
      if (!openRun) {
        last = last % 2 === 0 ? last + 1 : last + 2;
        openRun = { kind: "text", index: last, nodes: [] };
        entries.push(openRun);
      }
      openRun.nodes.push(child as CharacterData);
      entryOfChild.push(openRun);
    } else if (type === ELEMENT) {
      const afterRun = entries.length > 0 && entries[entries.length - 1].kind === "text";
      last = afterRun ? last + 1 : last + 2;
      const entry: ElementEntry = { kind: "element", index: last, element: child as Element };
      entries.push(entry);
      entryOfChild.push(entry);
      openRun = null;
    } else if (type === COMMENT || type === PROCESSING_INSTRUCTION) {
      entryOfChild.push(null);
    } else {
      entryOfChild.push(null);
      openRun = null;
    }
  }
  return { entries, entryOfChild };
}

/** Indices of the elements from below the root down to `node` itself (an element). */
function elementSteps(root: Element, node: Node): Step[] | null {
  const steps: Step[] = [];
  for (let at: Node = node; at !== root; ) {
    const parent = at.parentNode;
    if (!parent) return null;
    const { entryOfChild } = entriesOf(parent);
    const entry = entryOfChild[Array.prototype.indexOf.call(parent.childNodes, at)];
    if (!entry) return null;
    steps.unshift({ index: entry.index });
    at = parent;
  }
  return steps;
}

/** The steps of a DOM point, or null when it lies outside the root element. */
function pointSteps(root: Element, container: Node, offset: number): Step[] | null {
  const type = container.nodeType;
  if (type === TEXT || type === CDATA) {
    const parent = container.parentNode;
    if (!parent) return null;
    const down = elementSteps(root, parent);
    if (!down) return null;
    const { entryOfChild } = entriesOf(parent);
    const run = entryOfChild[Array.prototype.indexOf.call(parent.childNodes, container)];
    if (!run || run.kind !== "text") return null;
    let before = 0;
    for (const node of run.nodes) {
      if (node === container) break;
      before += node.length;
    }
    return [...down, { index: run.index, offset: before + offset }];
  }
  if (type !== ELEMENT) return null;
  const down = elementSteps(root, container);
  if (!down) return null;
  const { entries, entryOfChild } = entriesOf(container);
  if (entries.length === 0) return down;
  // The entry that holds the child at this offset, or the next one after it;
  // past the last child, the last entry.
  let entry: Entry | null = null;
  for (let k = Math.max(offset, 0); k < entryOfChild.length && !entry; k++) entry = entryOfChild[k];
  return [...down, { index: (entry ?? entries[entries.length - 1]).index }];
}

const stepsText = (steps: readonly Step[]) =>
  steps.map((s) => `/${s.index}${s.offset === undefined ? "" : `:${s.offset}`}`).join("");

/** The path of a range in its document; null when an end lies outside the root element. */
export function stepPathOfRange(range: Range): string | null {
  const root = range.startContainer.ownerDocument?.documentElement;
  if (!root) return null;
  const start = pointSteps(root, range.startContainer, range.startOffset);
  const end = pointSteps(root, range.endContainer, range.endOffset);
  if (!start || !end) return null;
  if (stepsText(start) === stepsText(end)) return stepsText(start);
  let common = 0;
  while (common < start.length - 1 && common < end.length - 1 && start[common].index === end[common].index) common++;
  return `${stepsText(start.slice(0, common))},${stepsText(start.slice(common))},${stepsText(end.slice(common))}`;
}

const SLASH = 47;
const COLON = 58;
const OPEN_BRACKET = 91;
const CLOSE_BRACKET = 93;
const isDigit = (c: number) => c >= 48 && c <= 57;

/**
 * One piece of a path: steps written "/" and digits, each optionally
 * followed by an assertion in square brackets (ignored) and ":" and digits.
 * Null when anything else stands in it. Read by hand: it runs for every
 * highlight of a chapter while the chapter opens.
 */
function parsePiece(piece: string): Step[] | null {
  const steps: Step[] = [];
  let i = 0;
  const number = () => {
    const from = i;
    let value = 0;
    while (i < piece.length && isDigit(piece.charCodeAt(i))) value = value * 10 + piece.charCodeAt(i++) - 48;
    return i > from ? value : -1;
  };
  while (i < piece.length) {
    if (piece.charCodeAt(i++) !== SLASH) return null;
    const index = number();
    if (index < 0) return null;
    if (piece.charCodeAt(i) === OPEN_BRACKET) {
      const close = piece.indexOf("]", i);
      if (close < 0) return null;
      i = close + 1;
    }
    let offset: number | undefined;
    if (piece.charCodeAt(i) === COLON) {
      i++;
      offset = number();
      if (offset < 0) return null;
    }
    steps.push({ index, offset });
  }
  return steps;
}

function parsePath(path: string): { start: Step[]; end: Step[] } | null {
  const pieces = path.split(",");
  if (pieces.length === 1) {
    const point = pieces[0] === "" ? null : parsePiece(pieces[0]);
    return point ? { start: point, end: point } : null;
  }
  if (pieces.length !== 3 || pieces[1] === "" || pieces[2] === "") return null;
  const common = parsePiece(pieces[0]);
  const start = parsePiece(pieces[1]);
  const end = parsePiece(pieces[2]);
  return common && start && end ? { start: [...common, ...start], end: [...common, ...end] } : null;
}

interface Point {
  node: Node;
  offset: number;
}

type EntryAt = (parent: Element, index: number) => Entry | undefined;

/** Looks up indexed children, indexing each element's children on first use. */
function entryFinder(): EntryAt {
  const cache = new Map<Element, Entry[]>();
  return (parent, index) => {
    let byIndex = cache.get(parent);
    if (!byIndex) {
      byIndex = [];
      for (const entry of entriesOf(parent).entries) byIndex[entry.index] = entry;
      cache.set(parent, byIndex);
    }
    return byIndex[index];
  };
}

function walk(root: Element, steps: readonly Step[], entryAt: EntryAt): Point | null {
  let at: Element = root;
  for (let i = 0; i < steps.length; i++) {
    const entry = entryAt(at, steps[i].index);
    if (!entry) return null;
    if (entry.kind === "element") {
      at = entry.element;
      continue;
    }
    if (i !== steps.length - 1) return null;
    let left = steps[i].offset ?? 0;
    for (const node of entry.nodes) {
      const length = node.length;
      if (length >= left) return { node, offset: left };
      left -= length;
    }
    const lastNode = entry.nodes[entry.nodes.length - 1];
    return { node: lastNode, offset: lastNode.length };
  }
  return { node: at, offset: 0 };
}

export type StepPathResolver = (path: string) => Range | null;

/**
 * Resolves paths in `doc` while the document stays as it is. A path resolves
 * to null when it does not parse, does not fit or names an empty range.
 */
export function stepPathResolver(doc: Document): StepPathResolver {
  const entryAt = entryFinder();
  return (path) => {
    const root = doc.documentElement;
    const steps = root ? parsePath(path) : null;
    if (!root || !steps) return null;
    const start = walk(root, steps.start, entryAt);
    const end = walk(root, steps.end, entryAt);
    if (!start || !end) return null;
    const range = doc.createRange();
    range.setStart(start.node, start.offset);
    // Setting an end before the start collapses the range, which fails here.
    range.setEnd(end.node, end.offset);
    return range.collapsed ? null : range;
  };
}

/** The range one path names in `doc`, or null. */
export function resolveStepPath(doc: Document, path: string): Range | null {
  return stepPathResolver(doc)(path);
}
