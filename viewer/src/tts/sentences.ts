// Splits the normalised text of a frame into the sentences the player speaks
// one at a time. A sentence ends after a run of terminators (and the closing
// quotes or brackets right after it) unless the run is a decimal point or an
// abbreviation's full stop; a line break always ends one. Pieces longer than
// a speech engine handles well are cut, preferably after a comma-like mark.

export interface Sentence {
  text: string;
  /** Offsets into the normalised text, after trimming. */
  start: number;
  end: number;
}

export const MAX_SENTENCE = 160;
/** A cut never leaves a piece shorter than 40 % of the maximum. */
const MIN_CUT = Math.floor(MAX_SENTENCE * 0.4);

const STRONG = new Set([..."。？！"]);
const TERMINATORS = new Set([...STRONG, ...".?!…‥"]);
const CLOSERS = new Set([
  "\u0022", "\u0027", "\u201D", "\u2019", "\u00BB", "\u0029", "\u005D",
  "\u007D", "\u300D", "\u300F", "\u3009", "\u203A", "\u3015", "\u301E",
]);
const SOFT_BREAKS = new Set([..."，、；：·,;:"]);

export const ABBREVIATIONS = new Set([
  "mr", "mrs", "ms", "dr", "prof", "sr", "jr", "st", "vs", "etc", "eg", "ie", "cf", "al", "fig", "vol",
  "pp", "ed", "inc", "ltd", "co", "corp", "dept", "univ", "approx", "ch", "chap", "jan", "feb", "mar",
  "apr", "jun", "jul", "aug", "sep", "sept", "oct", "nov", "dec", "mon", "tue", "wed", "thu", "fri",
  "sat", "sun",
]);

/**
 * The platform's white space, plus the zero-width space and word joiner: they
 * separate words without being seen (the navigator also fills empty pages
 * with them) and are nothing to speak.
 */
const BLANK = /[\s\u200b\u2060]/;
export const isBlank = (c: string | undefined) => c !== undefined && BLANK.test(c);
const isSpace = isBlank;
const isAsciiLetter = (c: string) => (c >= "a" && c <= "z") || (c >= "A" && c <= "Z");

/** The ASCII letters directly before `at` form a single letter or a known abbreviation. */
function abbreviationBefore(text: string, at: number): boolean {
  let from = at;
  while (from > 0 && isAsciiLetter(text[from - 1])) from--;
  const word = text.slice(from, at).toLowerCase();
  return word.length === 1 || ABBREVIATIONS.has(word);
}

/** Raw pieces [start, end) before trimming. */
function pieces(text: string): [number, number][] {
  const out: [number, number][] = [];
  let start = 0;
  let i = 0;
  while (i < text.length) {
    const c = text[i];
    if (c === "\n" || c === "\r") {
      out.push([start, i]);
      start = i + 1;
      i++;
      continue;
    }
    if (!TERMINATORS.has(c)) {
      i++;
      continue;
    }
    let d = i;
    let strong = false;
    for (; d < text.length && TERMINATORS.has(text[d]); d++) if (STRONG.has(text[d])) strong = true;
    const singleDot = d - i === 1 && c === ".";
    while (d < text.length && CLOSERS.has(text[d])) d++;
    const goesOn = !strong && d < text.length && !isSpace(text[d]);
    if (!goesOn && !(singleDot && abbreviationBefore(text, i))) {
      out.push([start, d]);
      start = d;
    }
    i = d;
  }
  out.push([start, text.length]);
  return out;
}

function trimmed(text: string, start: number, end: number): [number, number] {
  while (start < end && isSpace(text[start])) start++;
  while (end > start && isSpace(text[end - 1])) end--;
  return [start, end];
}

/** Never cut between the two halves of a surrogate pair. */
function safeCut(text: string, at: number): number {
  const code = text.charCodeAt(at);
  return code >= 0xdc00 && code <= 0xdfff ? at - 1 : at;
}

/** The cut point of a long piece starting at o: after a soft break, else after a blank, else at the maximum. */
function cutPoint(text: string, o: number): number {
  for (let p = o + MAX_SENTENCE; p > o + MIN_CUT; p--) if (SOFT_BREAKS.has(text[p - 1])) return p;
  for (let p = o + MAX_SENTENCE; p > o + MIN_CUT; p--) if (isSpace(text[p - 1])) return p;
  return safeCut(text, o + MAX_SENTENCE);
}

export function splitSentences(text: string): Sentence[] {
  const out: Sentence[] = [];
  const add = (a: number, b: number) => {
    const [s, e] = trimmed(text, a, b);
    if (e > s) out.push({ text: text.slice(s, e), start: s, end: e });
  };
  for (const [a, b] of pieces(text)) {
    let [o, end] = trimmed(text, a, b);
    while (end - o > MAX_SENTENCE) {
      const cut = cutPoint(text, o);
      add(o, cut);
      o = trimmed(text, cut, end)[0];
    }
    add(o, end);
  }
  return out;
}
