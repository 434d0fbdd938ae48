// Applying the width rules to the window as it is: the narrow-window notice,
// and the column count submitted to the navigator when it differs from the
// last one submitted.
import { continuousActiveOrPending, readerState } from "../book/state";
import { submitPreferences } from "./relayout_queue";
import { viewState } from "./view_state";
import { columnsFor, textFits } from "./width_rules";

export function applyColumnRule(): void {
  const width = window.innerWidth;
  const notice = document.getElementById("too-narrow");
  if (notice) notice.hidden = textFits(width);
  const continuous = continuousActiveOrPending();
  const columns = columnsFor(viewState.mode, continuous, width, readerState.verticalWriting);
  if (readerState.navigator && !continuous && columns !== viewState.submittedColumns) {
    viewState.submittedColumns = columns;
    void submitPreferences({ columnCount: columns });
  }
}
