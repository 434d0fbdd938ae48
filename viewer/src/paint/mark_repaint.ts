// WebKit leaves a removed highlight's paint on screen: the area it repaints
// when a highlight changes misses where the highlight was painted, in
// paginated frames (whose columns lie at scroll offsets, negative ones in
// right-to-left text), in vertical writing and in the continuous view's
// frames alike, so a sentence read aloud before stays marked beside the one
// being read until something repaints the whole frame. A brief change of
// the body's opacity does: it gives the body a layer of its own for two
// frames, painted afresh, and painted afresh again when the layer goes.

const pending = new WeakSet<Document>();

/** Repaints the whole frame once a mark in it has changed. */
export function repaintAfterMarkChange(wnd: Window): void {
  let doc: Document;
  try {
    doc = wnd.document;
  } catch {
    return;
  }
  const body = doc.body;
  if (!body || pending.has(doc)) return;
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
