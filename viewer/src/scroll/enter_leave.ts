// The reader's side of the continuous view: entering it keeps the place the
// navigator showed (or goes to the resume point), hides the navigator off
// screen and turns the page hooks into scrolling; leaving it takes the place
// back to the navigator and has the page numbers measured again. Both run
// inside the relayout queue, one after the other.
import { paintFrame, registerFrameSource } from "../paint/painter";
import { isFixedLayout, pageModel } from "../pages/model";
import { readStoredHeights, writeStoredHeights } from "../pages/stored_counts";
import { continuousViewHooks, resumeHooks } from "../book/feature_hooks";
import { goLoop } from "../book/go_to";
import { setPage } from "../chrome/page_display";
import { currentLocator, readerState, visibleFrame, type ContinuousView } from "../book/state";
import { setStatus } from "../chrome/status";
import { createContinuousView, type ContinuousScrollView, type PositionReport } from "./view";
import { flowOf, type Flow } from "../book/flow";
import { axisOfWindow } from "../book/frame_axis";

let shown: ContinuousScrollView | null = null;

registerFrameSource(() => shown?.frames() ?? []);

function onPosition(report: PositionReport): void {
  if (!report.settled) {
    setPage(null);
    return;
  }
  setPage(report.page, report.total);
  resumeHooks.placeShown();
}

function readerFacing(view: ContinuousScrollView): ContinuousView {
  return {
    hooks: {
      next: () => view.step(1),
      prev: () => view.step(-1),
      goto: (n) => view.goToPage(n),
      first: () => view.first(),
      last: () => view.last(),
    },
    current: () => view.currentLocator(),
    goTo: (href, progression, fragment) => view.goToLocator(href, progression, fragment),
    relayout: () => view.relayout(),
    runsLeft: view.flow === "left",
    destroy: () => {
      view.destroy();
      if (shown === view) shown = null;
    },
  };
}

function takeWaitingGo(): typeof readerState.continuousGo {
  const go = readerState.continuousGo;
  readerState.continuousGo = null;
  return go;
}

/** `resume`: start at the resume point while its prompt is still waiting (a book just opened). */
export async function enterContinuousView(options: { resume?: boolean } = {}): Promise<void> {
  const nav = readerState.navigator;
  const pub = readerState.publication;
  const host = readerState.navHost;
  const container = document.getElementById("reader-container");
  if (readerState.continuous || !nav || !pub || !host || !container) {
    readerState.continuousPending = false;
    const go = takeWaitingGo();
    if (go) readerState.continuous?.goTo(go.href, go.progression, go.fragment);
    return;
  }
  setStatus("로딩중");
  const remembered = options.resume && resumeHooks.pending() ? null : currentLocator();
  setPage(null);
  host.classList.add("offscreen");
  // A book of vertical text runs across the view, the way its lines follow
  // each other; the pages of a fixed-layout book stand one under another.
  const styleWindow = visibleFrame(host)?.contentWindow;
  const fixedLayout = isFixedLayout();
  const flow: Flow = fixedLayout ? "down" : readerState.verticalWriting ? "left" : styleWindow ? flowOf(axisOfWindow(styleWindow)) : "down";
  const view = await createContinuousView({
    container,
    pub,
    hrefs: readerState.readingOrder,
    flow,
    fixedLayout,
    styleDoc: () => visibleFrame(host)?.contentDocument,
    decorate: paintFrame,
    onPosition,
    storedHeights: { read: readStoredHeights, write: writeStoredHeights },
  });
  // Another publication was opened meanwhile: this view belongs to none.
  if (readerState.navigator !== nav || readerState.continuous) {
    view.destroy();
    return;
  }
  shown = view;
  readerState.continuous = readerFacing(view);
  readerState.continuousPending = false;
  // A contents entry (or any go) picked while the heights were measured wins over the place the view was entered at.
  const go = takeWaitingGo();
  if (go) view.goToLocator(go.href, go.progression, go.fragment);
  else if (remembered) view.goToLocator(remembered.href, remembered.locations?.progression ?? 0);
  else await resumeHooks.returnToResumePoint();
  setStatus("완료");
}

/** Retries of the navigator's go after leaving, as for any go to a locator. */
const LEAVE_GO_ATTEMPTS = 20;

export async function leaveContinuousView(): Promise<void> {
  readerState.continuousPending = false;
  readerState.continuousGo = null;
  const cont = readerState.continuous;
  if (!cont) return;
  const at = cont.current();
  readerState.continuous = null;
  await cont.destroy();
  readerState.navHost?.classList.remove("offscreen");
  // The page counts are measured again for the paginated layout.
  pageModel.look = "";
  if (at) await goLoop({ href: at.href, type: "application/xhtml+xml", locations: { progression: at.progression } }, LEAVE_GO_ATTEMPTS);
}

/** The view-mode buttons reach the continuous view through these. */
export function installContinuousView(): void {
  continuousViewHooks.enter = enterContinuousView;
  continuousViewHooks.leave = leaveContinuousView;
}
