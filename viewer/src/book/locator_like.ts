// The locator the page passes around: an href with its locations (progression,
// position, fragments), as the navigator's own locators carry them.

export interface LocatorLike {
  href: string;
  type?: string;
  locations?: { progression?: number; position?: number; fragments?: string[]; [key: string]: unknown };
  [key: string]: unknown;
}

/** Builds a locator for an href; text after a "#" in the href moves into the fragments. */
export function hrefLocator(href: string, fragment?: string): LocatorLike {
  const cut = href.indexOf("#");
  const bare = cut < 0 ? href : href.slice(0, cut);
  const inHref = cut < 0 ? "" : href.slice(cut + 1);
  const chosen = fragment ?? (inHref !== "" ? inHref : undefined);
  const locations: LocatorLike["locations"] = { progression: 0 };
  if (chosen !== undefined) locations.fragments = [chosen];
  return { href: bare, type: "application/xhtml+xml", locations };
}
