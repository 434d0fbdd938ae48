// The window being resized: the width rules apply at once; once the resizing
// has rested for 400 ms the reader goes back to the place it had when the
// resizing began, the view buttons follow the navigator and the page
// numbers are measured again for the new layout.
import { goLoop } from "../book/go_to";
import { currentLocator, readerState } from "../book/state";
import type { LocatorLike } from "../book/locator_like";
import { refreshPageDisplay } from "../pages/display";
import { measureCurrentItem, startBookMeasuring } from "../pages/measure";
import { applyColumnRule } from "./column_rule";
import { readingPlace } from "./reading_place";
import { relayoutIdle } from "./relayout_queue";
import { refreshViewButtons, refreshViewButtonsOverFrames } from "./view_buttons";

export const RESIZE_SETTLE_MS = 400;
const RESTORE_ATTEMPTS = 4;

let settle: ReturnType<typeof setTimeout> | null = null;
/** The place when the current run of resize events began, and the reader's move count then. */
let place: { at: LocatorLike | null; moves: number } | null = null;

async function afterResizing(start: { at: LocatorLike | null; moves: number } | null): Promise<void> {
  refreshViewButtonsOverFrames();
  const nav = readerState.navigator;
  if (readerState.continuous) {
    // The continuous view measures its items again at the new width and keeps its place.
    await relayoutIdle();
    if (settle === null) await readerState.continuous?.relayout();
    return;
  }
  if (!nav) return;
  await relayoutIdle();
  // A page the reader turned to meanwhile is the place now.
  const at = start && start.moves === readerState.moves ? start.at : null;
  if (at && readerState.navigator === nav && settle === null) await goLoop(at, RESTORE_ATTEMPTS);
  if (readerState.navigator !== nav || settle !== null) return;
  const href = currentLocator()?.href;
  if (!href) return;
  measureCurrentItem(href);
  refreshPageDisplay();
  refreshViewButtons();
  void startBookMeasuring();
}

function onResize(): void {
  if (settle === null) place = { at: readingPlace(), moves: readerState.moves };
  else clearTimeout(settle);
  applyColumnRule();
  settle = setTimeout(() => {
    settle = null;
    const start = place;
    place = null;
    void afterResizing(start);
  }, RESIZE_SETTLE_MS);
}

let installed = false;

export function installWindowResize(): void {
  if (installed) return;
  installed = true;
  window.addEventListener("resize", onResize);
}
