// What the reader typed into the page field, as a page number: whole
// numbers only, in ASCII or full-width digits (as an East Asian input
// method types them), with blanks around them allowed. Anything else
// ("3.7", "1e2", "-2", letters) is no page. A whole number outside the book
// is still a page asked for: going there brings it within the book (0 to the
// first page, past the end to the last), as the field always did.

const FULL_WIDTH_ZERO = 0xff10;

export function typedPageNumber(text: string): number | null {
  const digits = text
    .trim()
    .replace(/[\uff10-\uff19]/g, (d) => String(d.charCodeAt(0) - FULL_WIDTH_ZERO));
  if (!/^[0-9]+$/.test(digits)) return null;
  return Number(digits);
}
