// Telling which reading-order item an address names. These run over every
// item of the reading order at every page turn, several times (each frame
// the navigator loads, the live frame's reading): in a book of 50,000 pages
// a text made for each item was tens of MiB for the collector at every
// turn, so they compare the texts as they are.

/** The href without its "#" part: the same text when it has none. */
export function cutHash(href: string): string {
  const cut = href.indexOf("#");
  return cut < 0 ? href : href.slice(0, cut);
}

/** Whether `path` ends with "/" then `tail`. */
export function endsWithSegment(path: string, tail: string): boolean {
  const at = path.length - tail.length - 1;
  return at >= 0 && path.charCodeAt(at) === 0x2f && path.endsWith(tail);
}
