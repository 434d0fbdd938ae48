// Swipes on a view's own element (the image sequence, the PDF pages): a
// quick, mostly horizontal touch stroke turns a page in the reading direction.
import { swipeDirection } from "./input_rules";

/** Passive touch listeners on an element: a quick horizontal swipe calls back with −1 or +1. */
export function attachSwipe(el: HTMLElement, callback: (dir: -1 | 1) => void, rtl: () => boolean): () => void {
  let start: { x: number; y: number; t: number } | null = null;
  const onStart = (e: TouchEvent) => {
    const t = e.changedTouches[0];
    start = t ? { x: t.clientX, y: t.clientY, t: e.timeStamp } : null;
  };
  const onEnd = (e: TouchEvent) => {
    const t = e.changedTouches[0];
    if (!start || !t) return;
    const dir = swipeDirection(t.clientX - start.x, t.clientY - start.y, e.timeStamp - start.t, rtl());
    start = null;
    if (dir !== 0) callback(dir);
  };
  el.addEventListener("touchstart", onStart, { passive: true });
  el.addEventListener("touchend", onEnd, { passive: true });
  return () => {
    el.removeEventListener("touchstart", onStart);
    el.removeEventListener("touchend", onEnd);
  };
}
