// While a change of look lays the book out again, the navigator's frames are
// not shown: between the new styles and the place restored to the reader,
// the frame passes through layouts nobody should read (columns at the old
// offset, text cut at a column's edge, a screen before the reader's). The
// frames stay laid out and measurable, only transparent, and show again once
// the batch has gone back to the reader's place and the frame has settled;
// after a few seconds they show in any case, so that no failure leaves the
// reader without text. Only the reader's own changes of type (size, family,
// line height) are veiled: a change of colours moves no text, and the
// column count that an opening or a resize submits follows a layout the
// reader is already watching change.
import { settleDocument } from "../book/document_settle";
import { continuousActiveOrPending, readerState, visibleFrame } from "../book/state";

export const VEIL_CLASS = "relaying-out";
/** The longest the frames stay hidden, whatever happens meanwhile. */
export const VEIL_LIMIT_MS = 3000;

let generation = 0;
let limit: ReturnType<typeof setTimeout> | null = null;

function unveil(): void {
  if (limit !== null) clearTimeout(limit);
  limit = null;
  readerState.navHost?.classList.remove(VEIL_CLASS);
}

/** Hides the paginated frames until the next `unveilWhenSettled` (or the limit). */
export function veilFrames(): void {
  const host = readerState.navHost;
  if (!host || continuousActiveOrPending()) return;
  generation++;
  host.classList.add(VEIL_CLASS);
  if (limit !== null) clearTimeout(limit);
  limit = setTimeout(unveil, VEIL_LIMIT_MS);
}

const frames = (wnd: Window, n: number) =>
  new Promise<void>((resolve) => {
    const step = (left: number) => (left <= 0 ? resolve() : wnd.requestAnimationFrame(() => step(left - 1)));
    step(n);
  });

/** Shows the frames again once the visible one has its fonts and images and has painted; a newer veil keeps them hidden. */
export async function unveilWhenSettled(): Promise<void> {
  const host = readerState.navHost;
  if (!host?.classList.contains(VEIL_CLASS)) return;
  const mine = generation;
  const wnd = visibleFrame(host)?.contentWindow;
  try {
    if (wnd) {
      await settleDocument(wnd.document);
      await frames(wnd, 2);
    }
  } catch {
    // A frame that went away meanwhile has nothing left to wait for.
  }
  if (mine === generation) unveil();
}
