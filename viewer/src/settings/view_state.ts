// The view settings kept for the page's lifetime (never stored): the view
// mode last chosen and the column count last submitted to the navigator.
import type { ViewMode } from "./width_rules";

export const viewState = {
  mode: "2col" as ViewMode,
  /** 0 until the column rule submits for the current navigator. */
  submittedColumns: 0,
};

/** A new navigator starts from its construction preferences: the next column rule always submits. */
export function navigatorCreated(): void {
  viewState.submittedColumns = 0;
}
