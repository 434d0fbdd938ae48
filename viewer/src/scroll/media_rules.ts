// A book's media conditions decided once, as the paginated frame decides
// them. The continuous view's frames are as tall as their documents, so a
// condition on the viewport ("orientation: portrait", "min-height", an
// aspect ratio) would answer otherwise there than in the navigator's frame,
// and a style sheet that picks its typeface by orientation would show the
// book in another face in each view. Every @media condition of a style
// sheet's text is therefore replaced by "all" or "not all", as the
// paginated frame's window answers it. A sheet moved to another address (an
// object URL) has its url() and @import addresses made absolute against the
// address it came from, so that fonts and images still resolve.
//
// This is a small scanner, not a CSS parser: it knows comments, strings,
// escapes, url() and the two at-rules it changes, and copies everything
// else as it stands. Pure: the caller gives the condition's answer.

const isIdentChar = (c: string) => /[A-Za-z0-9_\-\u0080-\uffff]/.test(c);

function absolute(address: string, base: string | null): string {
  if (base === null || address === "" || address.startsWith("#")) return address;
  try {
    return new URL(address, base).href;
  } catch {
    return address;
  }
}

/** The end (exclusive) of the string that opens at `start`; an unclosed one ends at its line or the text's end. */
function stringEnd(css: string, start: number): number {
  const quote = css[start];
  let i = start + 1;
  while (i < css.length) {
    const c = css[i];
    if (c === "\\") i += 2;
    else if (c === quote) return i + 1;
    else if (c === "\n") return i;
    else i++;
  }
  return css.length;
}

const quoted = (address: string) => `"${address.replace(/["\\\n]/g, (c) => (c === "\n" ? "\\a " : "\\" + c))}"`;

/** The body of a string token, without its quotes and with its escapes of quotes and backslashes undone. */
const unquote = (token: string) => token.slice(1, token.endsWith(token[0]) && token.length > 1 ? -1 : undefined).replace(/\\(["'\\])/g, "$1");

/** Where a prelude (an at-rule's text before its "{" or ";") ends, strings and comments skipped. */
function preludeEnd(css: string, start: number): number {
  let i = start;
  while (i < css.length) {
    const c = css[i];
    if (c === "{" || c === ";") return i;
    if (c === "/" && css[i + 1] === "*") {
      const close = css.indexOf("*/", i + 2);
      i = close < 0 ? css.length : close + 2;
    } else if (c === '"' || c === "'") {
      i = stringEnd(css, i);
    } else if (c === "\\") {
      i += 2;
    } else {
      i++;
    }
  }
  return css.length;
}

/** Whether an at-keyword `name` (with its "@") stands at `i`, as a whole word. */
function atKeyword(css: string, i: number, name: string): boolean {
  return css.slice(i, i + name.length).toLowerCase() === name && !isIdentChar(css[i + name.length] ?? " ");
}

/**
 * The sheet's text with every @media condition replaced by "all" or "not
 * all" (`matches` decides) and, when `base` is given, every url() and
 * @import address made absolute against it.
 */
export function settleMediaRules(css: string, matches: (condition: string) => boolean, base: string | null): string {
  let out = "";
  let i = 0;
  /** True from an @import to its ";": a plain string there is an address. */
  let inImport = false;
  while (i < css.length) {
    const c = css[i];
    if (c === "/" && css[i + 1] === "*") {
      const close = css.indexOf("*/", i + 2);
      const end = close < 0 ? css.length : close + 2;
      out += css.slice(i, end);
      i = end;
    } else if (c === '"' || c === "'") {
      const end = stringEnd(css, i);
      const token = css.slice(i, end);
      out += inImport && base !== null ? quoted(absolute(unquote(token), base)) : token;
      i = end;
    } else if (c === "\\") {
      out += css.slice(i, i + 2);
      i += 2;
    } else if ((c === "u" || c === "U") && css.slice(i, i + 4).toLowerCase() === "url(" && !isIdentChar(css[i - 1] ?? " ")) {
      let j = i + 4;
      while (/\s/.test(css[j] ?? "")) j++;
      let address: string;
      let end: number;
      if (css[j] === '"' || css[j] === "'") {
        const close = stringEnd(css, j);
        address = unquote(css.slice(j, close));
        end = css.indexOf(")", close);
      } else {
        end = css.indexOf(")", j);
        address = css.slice(j, end < 0 ? css.length : end).trim();
      }
      end = end < 0 ? css.length : end + 1;
      out += base === null ? css.slice(i, end) : `url(${quoted(absolute(address, base))})`;
      i = end;
    } else if (c === "@" && atKeyword(css, i, "@media")) {
      const start = i + "@media".length;
      const end = preludeEnd(css, start);
      const condition = css.slice(start, end).replace(/\/\*[\s\S]*?\*\//g, " ").trim();
      out += `@media ${matches(condition) ? "all" : "not all"} `;
      i = end;
    } else if (c === "@" && atKeyword(css, i, "@import")) {
      inImport = true;
      out += "@import";
      i += "@import".length;
    } else {
      if (c === ";") inImport = false;
      out += c;
      i++;
    }
  }
  return out;
}

/** Whether the text has anything `settleMediaRules` would change besides addresses. */
export const hasMediaRules = (css: string): boolean => /@media\b/i.test(css);
