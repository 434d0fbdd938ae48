// How the pages of a fixed-layout book pair into screens of two. A screen
// has two halves; the one reading starts from (left in a left-to-right
// book, right in a right-to-left one) is its first. A page goes on the side
// its book names; a page that names none takes the side after the one
// before it (the first half after a centre page), the first page the
// second half (the right in a left-to-right book), as a printed book opens
// on a page of its own. A page whose
// partner is not beside it stands alone on its own side, the other half
// left empty; a centre page has a screen to itself.

export type Side = "left" | "right" | "center";

export interface SpreadLayout {
  /** The items on each screen, in reading order. */
  screens: number[][];
  /** The screen each item is on. */
  screenOf: Int32Array;
  /** The side each item is drawn on. */
  sides: Side[];
}

const isSide = (s: unknown): s is Side => s === "left" || s === "right" || s === "center";

/** The side of every item: its own, else the one after the item before's. */
export function pageSides(declared: readonly unknown[], rtl: boolean): Side[] {
  const first: Side = rtl ? "right" : "left";
  const second: Side = rtl ? "left" : "right";
  const sides: Side[] = [];
  let before: Side | null = null;
  for (const d of declared) {
    const side: Side = isSide(d) ? d : before === second || before === "center" ? first : second;
    sides.push(side);
    before = side;
  }
  return sides;
}

/** The screens of items with these sides. */
export function spreadLayout(sides: readonly Side[], rtl: boolean): SpreadLayout {
  const first: Side = rtl ? "right" : "left";
  const screens: number[][] = [];
  const screenOf = new Int32Array(sides.length);
  // The screen still open for a second page: one whose first half is filled.
  let open: number[] | null = null;
  sides.forEach((side, i) => {
    if (side === "center" || side === first) {
      open = [i];
      screens.push(open);
      if (side === "center") open = null;
    } else if (open) {
      open.push(i);
      open = null;
    } else {
      screens.push([i]);
    }
    screenOf[i] = screens.length - 1;
  });
  return { screens, screenOf, sides: [...sides] };
}
