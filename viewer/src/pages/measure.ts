// When the counts are taken: the live frame at every move, the whole book
// after opening, after a resize or relayout, and 700 ms after the live frame
// saw the look change (a later change restarts the wait). The live frame is
// read again when its look changes under it (the navigator writes a
// relayout's variables on the frame's root a moment after its settings
// change, and nothing moves then) and once a frame read while it still
// loaded fonts or images has them.
import { settleDocument } from "../book/document_settle";
import { readerState, visibleFrame } from "../book/state";
import { measureWholeBook } from "./book_run";
import { refreshPageDisplay } from "./display";
import { readLiveFrame } from "./live_frame";

export const LAYOUT_SETTLE_MS = 700;
/** A quiet spell after the frame's root style last changed: a relayout writes several variables one by one. */
const LOOK_QUIET_MS = 100;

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

const shownDocument = (): Document | null => {
  try {
    return visibleFrame(readerState.navHost)?.contentDocument ?? null;
  } catch {
    return null;
  }
};

/** Reads the live frame again and shows the page, when `doc` is still the one on view. */
function readAgain(doc: Document): void {
  if (shownDocument() !== doc) return;
  measureCurrentItem();
  refreshPageDisplay();
}

const watched = new WeakSet<Document>();

/** Reads the frame again whenever the layout variables on its root change. */
function watchLook(doc: Document): void {
  if (watched.has(doc)) return;
  watched.add(doc);
  let quiet: ReturnType<typeof setTimeout> | null = null;
  const observer = new MutationObserver(() => {
    if (quiet !== null) clearTimeout(quiet);
    quiet = setTimeout(() => {
      quiet = null;
      readAgain(doc);
    }, LOOK_QUIET_MS);
  });
  observer.observe(doc.documentElement, { attributes: true, attributeFilter: ["style"] });
}

const awaited = new WeakSet<Document>();

/** Reads the frame again once its fonts and images are in (2 s at most for the images), once per document. */
function readWhenSettled(doc: Document): void {
  if (awaited.has(doc)) return;
  awaited.add(doc);
  void settleDocument(doc).then(() => readAgain(doc));
}

/** Reads the live frame for the item on view; a changed look schedules a new whole-book count. */
export function measureCurrentItem(href?: string): void {
  const reading = readLiveFrame(href);
  if (reading.changed) scheduleBookMeasuring();
  if (!reading.doc) return;
  watchLook(reading.doc);
  if (reading.unsettled) readWhenSettled(reading.doc);
}
