// The positions a fixed-layout book is read with. The back end gives an
// item a position per kilobyte of its markup; a fixed-layout item is one
// page however long its markup is (a page of vector art runs to many
// kilobytes), and the navigator's page pool takes the place of a position
// in the list for the place of its page in the reading order: with several
// positions an item, it loads the pages near the wrong place and leaves the
// later ones blank. So such a book has a position for each item, numbered
// from 1, which makes a position a page number. They are made from the
// reading order instead of read from the back end's list: for a book of
// 50,000 pages that list is 7 MB, and parsing it into the toolkit's
// locators held some 100 MiB in the web process at once.
import { EpubNavigator } from "@readium/navigator";
import { Layout, Locator, LocatorLocations, type Publication } from "@readium/shared";

export function isFixedLayoutPublication(publication: Publication): boolean {
  return EpubNavigator.determineLayout(publication, false) === Layout.fixed;
}

/**
 * A position at the start of every item, numbered 1…n, with the item's href
 * and media type. The toolkit reads no position without a media type from
 * a list, so an item without one gets none here either.
 */
export function onePositionPerItem(publication: Publication): Locator[] {
  const items = publication.readingOrder.items.filter((l) => l.href && l.type);
  return items.map(
    (l, i) =>
      new Locator({
        href: l.href,
        type: l.type as string,
        locations: new LocatorLocations({ position: i + 1, progression: 0, totalProgression: i / items.length }),
      }),
  );
}

/** The positions list the reader and its navigator work with. */
export function readingPositions(publication: Publication): Promise<Locator[]> {
  return isFixedLayoutPublication(publication) ? Promise.resolve(onePositionPerItem(publication)) : publication.positionsFromManifest();
}

/**
 * The width of the pages on view in their own unscaled pixels (a spread's
 * two pages side by side), or 0 when there are none: a fixed-layout page
 * reports a tap's x in those pixels, the second page of a spread counting on
 * from the first, however small it is drawn.
 */
export function shownPagesWidth(nav: EpubNavigator): number {
  let width = 0;
  try {
    for (const frame of nav._cframes) width += frame?.iframe.contentWindow?.innerWidth ?? 0;
  } catch {
    return 0;
  }
  return width;
}

/** The left and right edges, in the window, of the pages on view together; null when there are none. */
export function shownPagesBox(nav: EpubNavigator): [number, number] | null {
  let left = Infinity;
  let right = -Infinity;
  try {
    for (const frame of nav._cframes) {
      const box = frame?.iframe.getBoundingClientRect();
      if (!box || box.width === 0) continue;
      left = Math.min(left, box.left);
      right = Math.max(right, box.right);
    }
  } catch {
    return null;
  }
  return right > left ? [left, right] : null;
}
