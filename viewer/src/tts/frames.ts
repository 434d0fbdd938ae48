// Which book frame the player reads, and how far a sentence lies from the
// screen shown, in the paged navigator (in screens of its chapter, whichever
// way its text runs) and in the continuous view.
import { frameHref as readingOrderHref } from "../paint/painter";
import { screensToTarget } from "../book/frame_screens";
import { alongFlow, flowOfView } from "../book/flow";
import { frameShown, navigatorCurrentFrames } from "../book/navigator_frames";
import { laidOut, scrollDistance } from "./page_distance";

export interface ShownFrame {
  window: Window;
  element: HTMLIFrameElement;
  continuous: boolean;
}

/**
 * The frame whose text is read: the first item of the continuous view that
 * reaches past its start edge (its top, or the right edge of a view of
 * vertical-rl text), else the navigator frame the reader sees. That is the
 * one the navigator shows as its current frame; should another chapter's
 * frame be on screen beside it, left behind by a move, the current one
 * still counts (and failing a current one, the frame on top: the last shown).
 */
export function frameToRead(): ShownFrame | null {
  const scroller = document.querySelector<HTMLElement>(".cont-scroll");
  if (scroller) {
    const flow = flowOfView(scroller);
    const box = scroller.getBoundingClientRect();
    for (const frame of scroller.querySelectorAll<HTMLIFrameElement>(".cont-item iframe")) {
      if (alongFlow(flow, frame.getBoundingClientRect(), box).end > 1 && frame.contentWindow) {
        return { window: frame.contentWindow, element: frame, continuous: true };
      }
    }
    return null;
  }
  const shown = [...document.querySelectorAll<HTMLIFrameElement>("#reader-container iframe")].filter(
    (frame) => frameShown(frame) && frame.contentWindow,
  );
  const current = navigatorCurrentFrames();
  const frame = shown.find((f) => current.includes(f)) ?? shown[shown.length - 1];
  return frame?.contentWindow ? { window: frame.contentWindow, element: frame, continuous: false } : null;
}

/** The reading-order href the frame shows, else its document's base address, else empty. */
export function frameHref(wnd: Window): string {
  try {
    const doc = wnd.document;
    return readingOrderHref(doc) ?? doc.baseURI ?? "";
  } catch {
    return "";
  }
}

/** Screens between the range and the one shown; null when the range is not laid out. */
export function rangePageDistance(range: Range, wnd: Window): number | null {
  const rect = range.getClientRects()[0];
  if (!laidOut(rect)) return null;
  const scroller = document.querySelector<HTMLElement>(".cont-scroll");
  let frameEl: Element | null = null;
  try {
    frameEl = wnd.frameElement;
  } catch {
    frameEl = null;
  }
  if (scroller && frameEl && scroller.contains(frameEl)) {
    const box = scroller.getBoundingClientRect();
    const flow = flowOfView(scroller);
    if (flow === "down") return scrollDistance(frameEl.getBoundingClientRect().top, rect.top, box.top, box.height);
    // Across a view of vertical text: where the range begins along it, in view widths.
    const f = frameEl.getBoundingClientRect();
    const inView = { left: f.left + rect.left, right: f.left + rect.right, top: f.top + rect.top, bottom: f.top + rect.top + rect.height };
    return scrollDistance(0, alongFlow(flow, inView, box).start, 0, box.width);
  }
  // The screens paging turns through, along the chapter's own axis: the
  // player turns the page exactly when paging would show the sentence.
  return screensToTarget(wnd, range);
}
