// WebKit leaves a removed highlight's paint on screen in frames that do not
// run left to right (right-to-left text, whose screens lie at negative
// scroll offsets, and vertical writing): the area it repaints when a
// highlight changes misses where the highlight was painted, so each sentence
// read aloud before stays marked until something repaints the whole frame.
// A brief change of the body's opacity does: it gives the body a layer of
// its own for two frames, painted afresh, and painted afresh again when the
// layer goes.
import { axisOfWindow } from "../book/frame_axis";

const pending = new WeakSet<Document>();

/** Repaints the whole frame when its text does not run left to right; does nothing otherwise. */
export function repaintAfterMarkChange(wnd: Window): void {
  let doc: Document;
  try {
    doc = wnd.document;
  } catch {
    return;
  }
  const body = doc.body;
  if (!body || pending.has(doc)) return;
  const axis = axisOfWindow(wnd);
  if (axis.sign > 0 && !axis.vertical) return;
  pending.add(doc);
  const own = body.style.getPropertyValue("opacity");
  const priority = body.style.getPropertyPriority("opacity");
  body.style.setProperty("opacity", "0.999", "important");
  wnd.requestAnimationFrame(() =>
    wnd.requestAnimationFrame(() => {
      if (own) body.style.setProperty("opacity", own, priority);
      else body.style.removeProperty("opacity");
      pending.delete(doc);
    }),
  );
}
