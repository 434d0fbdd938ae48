// The positions a fixed-layout book is read with. The back end gives an
// item a position per kilobyte of its markup; a fixed-layout item is one
// page however long its markup is (a page of vector art runs to many
// kilobytes), and the navigator's page pool takes the place of a position
// in the list for the place of its page in the reading order: with several
// positions an item, it loads the pages near the wrong place and leaves the
// later ones blank. So such a book keeps the first position of each item,
// numbered from 1, which makes a position a page number.
import { EpubNavigator } from "@readium/navigator";
import { Layout, type Locator, type Publication } from "@readium/shared";

export function isFixedLayoutPublication(publication: Publication): boolean {
  return EpubNavigator.determineLayout(publication, false) === Layout.fixed;
}

/** The first position of every item (items follow each other in the list), renumbered 1…n. */
export function onePositionPerItem(positions: readonly Locator[]): Locator[] {
  const firsts = positions.filter((p, i) => i === 0 || positions[i - 1].href !== p.href);
  return firsts.map((p, i) => {
    const l = p.locations;
    const totalProgression = i / firsts.length;
    // Most books have one position an item already: no copy of each (a long book has tens of thousands).
    if (l?.position === i + 1 && !l.progression && l.totalProgression === totalProgression) return p;
    return p.copyWithLocations({ position: i + 1, progression: 0, totalProgression });
  });
}

/** The positions list the reader and its navigator work with. */
export function readingPositions(publication: Publication, positions: Locator[]): Locator[] {
  return isFixedLayoutPublication(publication) ? onePositionPerItem(positions) : positions;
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
