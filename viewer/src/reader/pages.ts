// What the reader does with whole-book page numbers: after every move it
// reads the live frame, shows the page and keeps the resume point and the
// bookmark button current; after opening it takes the first count, then has
// the whole book counted.
import type { LocatorLike } from "../book/locator_like";
import { scheduleResumeSave } from "../bookmarks/resume_save";
import { refreshBookmarkButton } from "../bookmarks/scraps";
import { refreshPageDisplay } from "../pages/display";
import { measureCurrentItem, startBookMeasuring } from "../pages/measure";
import { someCountsKnown } from "../pages/model";
import { continuousActiveOrPending, readerState, visibleFrame } from "../book/state";
import { noteShownPlace, type ShownText } from "../book/kept_place";
import { firstShownQuote } from "./column_paging";
import { hideStrayFrames } from "./stray_frames";
import { releaseHiddenFrameFocus } from "./frame_focus";

export { goToEnd, goToPage, lastPageNumber } from "../pages/display";

export const FIRST_COUNT_RETRY_MS = 400;
const FIRST_COUNT_TRIES = 10;

/** The navigator's locator, or null while it has none to give. */
function navigatorLocator(): LocatorLike | null {
  try {
    return (readerState.navigator?.currentLocator as unknown as LocatorLike | undefined) ?? null;
  } catch {
    return null;
  }
}

/** Measures the item of the locator and shows the page. */
export function showLocatorPage(locator: LocatorLike | null): void {
  measureCurrentItem(locator?.href);
  refreshPageDisplay();
}

/** Notes the first character on screen as the reader's place (see book/kept_place). */
function noteFirstShown(locator: LocatorLike | null): void {
  const wnd = visibleFrame(readerState.navHost)?.contentWindow;
  if (!locator?.href || !wnd) return;
  let text: ShownText | null = null;
  try {
    text = firstShownQuote(wnd);
  } catch {
    text = null;
  }
  noteShownPlace({ href: locator.href, type: locator.type, locations: { ...(locator.locations ?? {}) } }, text);
}

/**
 * A move of the navigator has answered: the frame it ended on is read, the
 * page shown and the resume point kept, whether or not the navigator
 * reported the position (it does not report a place it reported before,
 * may report before its frame is shown, and in a fixed-layout book reports
 * only pages it shows for the first time); a frame left behind gives the
 * keyboard back.
 */
export function afterNavigatorMove(): void {
  if (!readerState.navigator || continuousActiveOrPending()) return;
  hideStrayFrames();
  afterPositionChange(navigatorLocator());
  releaseHiddenFrameFocus();
}

/** The navigator reported a new position while it is the active view. */
export function afterPositionChange(locator: LocatorLike | null): void {
  showLocatorPage(locator);
  noteFirstShown(locator);
  scheduleResumeSave();
  refreshBookmarkButton();
}

/** Reads the first frame until it yields a count (10 tries, 400 ms apart), then counts the whole book. */
export function firstCount(tries = FIRST_COUNT_TRIES): void {
  const nav = readerState.navigator;
  if (!nav) return;
  showLocatorPage(navigatorLocator());
  if (someCountsKnown()) {
    void startBookMeasuring();
    return;
  }
  if (tries > 1) {
    setTimeout(() => {
      if (readerState.navigator === nav) firstCount(tries - 1);
    }, FIRST_COUNT_RETRY_MS);
  }
}
