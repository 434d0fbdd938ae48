// Page numbers of the open book. Until whole-book page counting is in place a
// page is a position of the positions list, so page n goes to position n.
import { goToPosition } from "./go_to";
import { readerState } from "./state";
import { setPage } from "./page_display";
import type { LocatorLike } from "../startup/anchors";

export function lastPageNumber(): number {
  return readerState.positions.length;
}

export function goToPage(n: number): Promise<void> {
  return goToPosition(n);
}

/** Shows the navigator's place in the page field. */
export function showLocatorPage(locator: LocatorLike | null): void {
  const position = locator?.locations?.position;
  const total = lastPageNumber();
  setPage(typeof position === "number" && total > 0 ? Math.min(position, total) : null, total);
}
