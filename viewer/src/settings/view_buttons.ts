// The view-mode buttons of the settings panel show the column count in
// force: in "2col" mode below 1,024 px "한쪽" is marked.
import { continuousActiveOrPending, readerState } from "../book/state";
import { viewState } from "./view_state";
import { markedViewButton } from "./width_rules";

function navigatorColumns(): number | null | undefined {
  try {
    return readerState.navigator?.settings.columnCount;
  } catch {
    return undefined;
  }
}

export function refreshViewButtons(): void {
  const mark = markedViewButton(viewState.mode, continuousActiveOrPending(), navigatorColumns());
  for (const b of document.querySelectorAll<HTMLElement>(".vs-opt[data-view]")) {
    b.classList.toggle("active", b.dataset.view === mark);
  }
}

/** Follows the navigator's column count over the next frames until it changes (at most 41 refreshes). */
export function refreshViewButtonsOverFrames(frames = 40): void {
  const start = navigatorColumns();
  let left = frames;
  const step = () => {
    refreshViewButtons();
    if (navigatorColumns() !== start || left-- <= 0) return;
    requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
}
