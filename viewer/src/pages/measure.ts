// When the counts are taken: the live frame at every move, the whole book
// after opening, after a resize or relayout, and 700 ms after the live frame
// saw the layout change (a later change restarts the wait).
import { measureWholeBook } from "./book_run";
import { readLiveFrame } from "./live_frame";

export const LAYOUT_SETTLE_MS = 700;

let scheduled: ReturnType<typeof setTimeout> | null = null;

export function scheduleBookMeasuring(ms = LAYOUT_SETTLE_MS): void {
  if (scheduled !== null) clearTimeout(scheduled);
  scheduled = setTimeout(() => {
    scheduled = null;
    void startBookMeasuring();
  }, ms);
}

export function startBookMeasuring(): Promise<void> {
  return measureWholeBook().catch((e) => console.warn("page count", e));
}

/** Reads the live frame for the item on view; a changed layout schedules a new whole-book count. */
export function measureCurrentItem(href?: string): void {
  if (readLiveFrame(href)) scheduleBookMeasuring();
}
