// The view-mode buttons: two pages, one page, or the continuous scroll view.
// Entering and leaving the continuous view go through the relayout queue
// like every preference, with {relayout: false}: they lay that view out
// themselves.
import { setPage } from "../chrome/page_display";
import { continuousViewHooks } from "../book/feature_hooks";
import { readerState } from "../book/state";
import { recordUsage } from "../shell/usage";
import { applyColumnRule } from "./column_rule";
import { queueRelayout, submitPreferences } from "./relayout_queue";
import { viewState } from "./view_state";
import type { ViewMode } from "./width_rules";

const isViewMode = (v: unknown): v is ViewMode => v === "2col" || v === "1col" || v === "scroll";

function markViewButton(mode: ViewMode): void {
  for (const b of document.querySelectorAll<HTMLElement>(".vs-opt[data-view]")) {
    b.classList.toggle("active", b.dataset.view === mode);
  }
}

/**
 * Shows the open book in the continuous view. A book opened while "scroll"
 * is chosen (`resume`) starts at its resume point, since the prompt that
 * offers it waits for the paginated page numbers.
 */
export function showContinuous(options: { resume?: boolean } = {}): void {
  readerState.continuousPending = true;
  setPage(null);
  void submitPreferences({ scroll: true }, { relayout: false });
  applyColumnRule();
  void queueRelayout(() => continuousViewHooks.enter(options), { relayout: false });
}

export function chooseViewMode(mode: ViewMode): void {
  recordUsage("view_change", { mode });
  viewState.mode = mode;
  markViewButton(mode);
  if (mode === "scroll") {
    showContinuous();
    return;
  }
  void queueRelayout(() => continuousViewHooks.leave(), { relayout: false });
  void submitPreferences({ scroll: false });
  viewState.submittedColumns = 0;
  applyColumnRule();
}

let installed = false;

export function installViewMode(): void {
  if (installed) return;
  installed = true;
  for (const b of document.querySelectorAll<HTMLElement>(".vs-opt[data-view]")) {
    b.addEventListener("click", () => {
      if (isViewMode(b.dataset.view)) chooseViewMode(b.dataset.view);
    });
  }
}
