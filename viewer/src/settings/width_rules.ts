// The reader's width rules: text needs a window at least 320 px wide (the
// narrow-window notice covers narrower ones), two columns need 1,024 px, and
// the toolbar collapses into the overflow menu up to 1,023 px.

export type ViewMode = "2col" | "1col" | "scroll";

export const TEXT_MIN_WIDTH = 320;
export const TWO_COLUMNS_MIN_WIDTH = 1024;
export const NARROW_QUERY = "(max-width: 1023px)";

export function textFits(innerWidth: number): boolean {
  return innerWidth >= TEXT_MIN_WIDTH;
}

/**
 * Columns the navigator shows: two only in "2col" mode, paginated, from
 * 1,024 px, and never in vertical writing, which has no columns (a screen
 * of it is one page).
 */
export function columnsFor(mode: ViewMode, continuous: boolean, innerWidth: number, vertical = false): 1 | 2 {
  return mode === "2col" && !continuous && !vertical && innerWidth >= TWO_COLUMNS_MIN_WIDTH ? 2 : 1;
}

/** The view button to mark: the column count in force, or "scroll". */
export function markedViewButton(mode: ViewMode, continuous: boolean, columnCount: number | null | undefined): ViewMode {
  if (mode === "scroll" || continuous) return "scroll";
  return columnCount === 1 ? "1col" : "2col";
}
