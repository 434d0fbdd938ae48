// White-space normalisation of a frame's text that keeps the block structure:
// every run of white space becomes one blank, or one line feed when a block
// boundary (a new paragraph, heading or list item, or a line break) falls in
// it; a boundary between two blocks with no white space between them gets a
// line feed of its own. Each character of the result maps back to its offset
// in the concatenation of the text nodes, so sentences can become ranges.

export interface NormalizedText {
  text: string;
  /** For each character of `text`, its offset in the concatenation. */
  map: number[];
}

import { isBlank as isSpace } from "./sentences";

/** `boundaries`: offsets in `concat` where a new block begins. */
export function normalizeWithBreaks(concat: string, boundaries: Iterable<number>): NormalizedText {
  const breaks = new Set(boundaries);
  let text = "";
  const map: number[] = [];
  let i = 0;
  while (i < concat.length) {
    if (isSpace(concat[i])) {
      const runStart = i;
      while (i < concat.length && isSpace(concat[i])) i++;
      // Leading and trailing white space is dropped.
      if (text.length === 0 || i === concat.length) continue;
      let blockBreak = false;
      for (let k = runStart; k <= i && !blockBreak; k++) blockBreak = breaks.has(k);
      text += blockBreak ? "\n" : " ";
      map.push(runStart);
      continue;
    }
    if (text.length > 0 && breaks.has(i) && !isSpace(concat[i - 1] ?? "")) {
      text += "\n";
      map.push(i);
    }
    text += concat[i];
    map.push(i);
    i++;
  }
  return { text, map };
}

/** Where a concatenation offset lies among consecutive text pieces of the given lengths. */
export interface NodePoint {
  index: number;
  offset: number;
}

/**
 * Locates [start, end) of the concatenation among the pieces: the start in
 * the piece that holds its character, the end in the piece that holds the
 * character before it. Null when either falls outside.
 */
export function locateSpan(lengths: readonly number[], start: number, end: number): { start: NodePoint; end: NodePoint } | null {
  if (start < 0 || end <= start) return null;
  let from: NodePoint | null = null;
  let to: NodePoint | null = null;
  let base = 0;
  for (let index = 0; index < lengths.length && !to; index++) {
    const len = lengths[index];
    if (!from && start >= base && start < base + len) from = { index, offset: start - base };
    if (from && end > base && end <= base + len) to = { index, offset: end - base };
    base += len;
  }
  return from && to ? { start: from, end: to } : null;
}
