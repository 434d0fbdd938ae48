// The PDF view is its own script module, loaded when the first PDF opens or,
// before that, once the page has been quiet for a while after start-up: the
// module is then loaded, pdf.js's worker started and run once through a
// small document of its own, so that the first PDF opened waits for none of
// them. Quiet means that timers have fired on time
// for that long: an opening or a page count keeps the page busy, and the
// readying waits for them rather than slowing them down.
import { registerMediaView } from "../book/media_views";

/** How long the page must have been quiet before the view is readied. */
export const WARM_UP_QUIET_MS = 3000;
const TICK_MS = 100;
/** A timer this late means the page had other work. */
const LATE_MS = 25;

const view = () => import("./pdf_view");
let asked = false;

registerMediaView("pdf", async (options) => {
  asked = true;
  return (await view()).initPdfViewer(options);
});

/** Calls `then` once timers have fired on time for `quietMs`; a page that is never that quiet is never readied ahead. */
function whenQuiet(quietMs: number, then: () => void): void {
  let last = performance.now();
  let quietSince = last;
  const tick = () => {
    const now = performance.now();
    if (now - last > TICK_MS + LATE_MS) quietSince = now;
    last = now;
    if (now - quietSince >= quietMs) then();
    else setTimeout(tick, TICK_MS);
  };
  setTimeout(tick, TICK_MS);
}

if (typeof window !== "undefined") {
  whenQuiet(WARM_UP_QUIET_MS, () => {
    if (asked) return;
    view()
      .then((m) => m.warmUp())
      .catch((e) => console.warn("pdf warm-up", e));
  });
}
