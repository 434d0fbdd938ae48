// Where a link clicked in a continuous-view frame leads: nowhere (addresses
// with a scheme of their own: the web, mail, phone), an element of the same
// frame, or another reading-order item (with an optional element in it).

export type LinkTarget =
  | { kind: "none" }
  | { kind: "element"; id: string }
  | { kind: "item"; index: number; id?: string };

const SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:/;

const decoded = (text: string) => {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
};

const cutHash = (href: string) => {
  const cut = href.indexOf("#");
  return cut < 0 ? href : href.slice(0, cut);
};

/** `href` as written in the link, `base` the frame document's base address, `hrefs` the reading-order list. */
export function linkTarget(href: string, base: string, hrefs: readonly string[]): LinkTarget {
  if (SCHEME.test(href) && !href.toLowerCase().startsWith("blob:")) return { kind: "none" };
  if (href.startsWith("#")) return href.length > 1 ? { kind: "element", id: decoded(href.slice(1)) } : { kind: "none" };
  let url: URL;
  try {
    url = new URL(href, base);
  } catch {
    return { kind: "none" };
  }
  const path = decoded(url.pathname);
  const id = url.hash.length > 1 ? decoded(url.hash.slice(1)) : undefined;
  // The reading order keeps an href as the package wrote it, encoded or not: both sides are compared decoded.
  const index = hrefs.findIndex((h) => {
    const item = decoded(cutHash(h));
    return item !== "" && path.endsWith("/" + item);
  });
  if (index >= 0) return id === undefined ? { kind: "item", index } : { kind: "item", index, id };
  return id === undefined ? { kind: "none" } : { kind: "element", id };
}
