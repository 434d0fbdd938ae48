// What the reader does with the mouse and the keys inside the continuous
// view: dragging with the primary mouse button scrolls (and a drag never
// follows a link), the page-turn keys scroll by a screen, and links lead
// within the book only. A view that runs across (vertical text) is dragged
// sideways, and a mouse wheel turned over it scrolls it along its way.
import { keyAction, type KeyAction } from "../book/input_rules";
import { linkTarget, type LinkTarget } from "./link_target";

/** A drag of more than this many pixels is no click. */
export const DRAG_CLICK_PX = 4;

/**
 * Dragging `el` with the primary mouse button scrolls `scroller` (sideways
 * when `across`); answers the detach. The pointer is captured only once the
 * drag has gone past the click distance: a captured pointer's click lands
 * on the capturing element, so a press on a link that barely moves must
 * stay uncaptured to follow it.
 */
export function attachDragScroll(el: Element, scroller: HTMLElement, across = false): () => void {
  let drag: { id: number; y: number; captured: boolean } | null = null;
  let moved = 0;
  const end = () => {
    if (!drag) return;
    const { id, captured } = drag;
    drag = null;
    if (!captured) return;
    try {
      el.releasePointerCapture(id);
    } catch {
      // The capture has already gone.
    }
  };
  const onDown = (e: Event) => {
    const p = e as PointerEvent;
    if (p.pointerType !== "mouse" || p.button !== 0) return;
    drag = { id: p.pointerId, y: across ? p.screenX : p.screenY, captured: false };
    moved = 0;
  };
  const onMove = (e: Event) => {
    const p = e as PointerEvent;
    if (!drag || p.pointerId !== drag.id) return;
    if ((p.buttons & 1) === 0) {
      end();
      return;
    }
    const now = across ? p.screenX : p.screenY;
    const dy = now - drag.y;
    drag.y = now;
    if (across) scroller.scrollLeft -= dy;
    else scroller.scrollTop -= dy;
    moved += Math.abs(dy);
    if (!drag.captured && moved > DRAG_CLICK_PX) {
      drag.captured = true;
      try {
        el.setPointerCapture(drag.id);
      } catch {
        // The drag goes on inside the element without a capture.
      }
    }
  };
  const onClick = (e: Event) => {
    if (moved <= DRAG_CLICK_PX) return;
    moved = 0;
    e.stopPropagation();
    e.preventDefault();
  };
  const listeners: [string, (e: Event) => void, boolean][] = [
    ["pointerdown", onDown, false],
    ["pointermove", onMove, false],
    ["pointerup", end, false],
    ["pointercancel", end, false],
    ["lostpointercapture", end, false],
    ["click", onClick, true],
  ];
  for (const [type, fn, capture] of listeners) el.addEventListener(type, fn, capture);
  return () => {
    for (const [type, fn, capture] of listeners) el.removeEventListener(type, fn, capture);
  };
}

/** The page-turn keys in a frame's window; flipped only in a view that runs right to left. */
export function attachKeys(wnd: Window, onAction: (action: KeyAction) => void, flipped = false): void {
  wnd.addEventListener("keydown", (e) => {
    const action = keyAction(e.key, flipped);
    if (!action) return;
    e.preventDefault();
    onAction(action);
  });
}

const XLINK_NS = "http://www.w3.org/1999/xlink";

/** Where the link a click starts in leads (an HTML or SVG `a`, an image map's `area`), or null when it is in none. */
function clickedHref(start: Element | null): string | null {
  const link = start && typeof start.closest === "function" ? start.closest("a, area") : null;
  if (!link) return null;
  return link.getAttribute("href") ?? link.getAttributeNS(XLINK_NS, "href");
}

/**
 * Every link click in the frame's document is the page's: `onTarget` gets
 * where it leads. None is left to the frame, whatever its target: the frame
 * would leave its chapter (or send another frame, or the page, away).
 */
export function attachLinks(doc: Document, hrefs: readonly string[], onTarget: (target: LinkTarget) => void): void {
  doc.addEventListener("click", (e) => {
    const href = clickedHref(e.target as Element | null);
    if (href === null) return;
    e.preventDefault();
    onTarget(linkTarget(href, doc.baseURI, hrefs));
  });
}

/** Pixels of a wheel event's line and page steps. */
const WHEEL_LINE_PX = 40;

/**
 * The wheel's up and down over a view that runs across: the browser scrolls
 * a view only the way it can scroll, and an across view cannot go down, so
 * the wheel's turn forward is a move along the view (`onAlong` gets the
 * distance, + towards the book's end). Sideways wheels and touchpads scroll
 * the view themselves.
 */
export function attachWheel(target: EventTarget, viewport: () => number, onAlong: (delta: number) => void): void {
  target.addEventListener(
    "wheel",
    (e) => {
      const w = e as WheelEvent;
      if (w.ctrlKey || Math.abs(w.deltaY) <= Math.abs(w.deltaX)) return;
      w.preventDefault();
      const unit = w.deltaMode === 1 ? WHEEL_LINE_PX : w.deltaMode === 2 ? viewport() : 1;
      onAlong(w.deltaY * unit);
    },
    { passive: false },
  );
}
