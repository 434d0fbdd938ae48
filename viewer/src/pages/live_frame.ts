// Reading the navigator's visible frame: which reading-order item it shows,
// how many screens that item takes in the present look and which screen is
// on view. Changing the look (font, line height, columns, scrolling, window
// size, or the layout variables the navigator writes on the frame's root,
// which may reach the frame only after its settings have changed)
// invalidates every count. A frame still loading fonts or images is read
// too, but what it shows then stands only for an item not counted yet.
import { continuousActiveOrPending, readerState, visibleFrame } from "../book/state";
import { axisOfWindow } from "../book/frame_axis";
import { frameScreensOf } from "../book/frame_screens";
import { frameScreens } from "./counts";
import { forgetCounts, navigatorScrolls, pageModel } from "./model";
import { cacheSignature, layoutSignature, lookSignature } from "./signature";
import { readStoredCounts } from "./stored_counts";
import { cutHash, endsWithSegment } from "../book/hrefs";

/**
 * The item a frame shows: the first reading-order href that ends the frame's
 * base address path after a "/"; else the given href's place in the list.
 */
export function itemOfFrame(baseHref: string | null, givenHref: string | undefined, readingOrder: readonly string[]): number {
  if (baseHref) {
    try {
      const path = decodeURIComponent(new URL(baseHref).pathname);
      const found = readingOrder.findIndex((h) => endsWithSegment(path, cutHash(h)));
      if (found >= 0) return found;
    } catch {
      // A base that does not parse leaves the given href to decide.
    }
  }
  return givenHref === undefined ? -1 : readingOrder.indexOf(cutHash(givenHref));
}

/** The layout signature of the navigator's present settings and the window's size. */
export function currentLayoutSignature(): string {
  let settings = {};
  try {
    settings = readerState.navigator?.settings ?? {};
  } catch {
    // A navigator being torn down has no settings; the empty fields say so.
  }
  return layoutSignature(settings, window.innerWidth, window.innerHeight);
}

/** What a count in this frame window depends on: the layout, the frame's size and the layout variables on its root. */
export function lookOfFrame(wnd: Window, width = wnd.innerWidth, height = wnd.innerHeight): string {
  const cache = cacheSignature(currentLayoutSignature(), width, height);
  return lookSignature(cache, wnd.document.documentElement.getAttribute("style") ?? "");
}

/** Whether a document has what its layout depends on: its fonts loaded and every image done. */
export function documentSettled(doc: Document): boolean {
  return doc.fonts.status === "loaded" && [...doc.images].every((img) => img.complete);
}

/**
 * Screens of a laid-out frame window, in the navigator's scroll setting.
 * Vertical text has screens of its own making, each starting at a line.
 */
export function windowScreens(wnd: Window): { count: number; current: number } {
  const scrolls = navigatorScrolls();
  if (!scrolls && axisOfWindow(wnd).vertical) {
    const f = frameScreensOf(wnd);
    return { count: f.starts.length, current: f.current };
  }
  const doc = wnd.document;
  const el = doc.scrollingElement ?? doc.documentElement;
  return frameScreens(
    {
      scrollWidth: el.scrollWidth,
      scrollHeight: el.scrollHeight,
      scrollLeft: el.scrollLeft,
      scrollTop: el.scrollTop,
      innerWidth: wnd.innerWidth,
      innerHeight: wnd.innerHeight,
    },
    scrolls,
  );
}

export interface LiveReading {
  /** A look the counts were taken in has changed: every count is missing again. */
  changed: boolean;
  /** The document read, when there was one. */
  doc: Document | null;
  /** Whether that document still loaded fonts or images. */
  unsettled: boolean;
}

/**
 * Measures the item on view from the live frame; `href` is the navigator's,
 * used when the frame's base says nothing. The first reading after an
 * opening only notes the look: the opening starts the whole-book count
 * itself, and a second run 700 ms later would only throw the first one's
 * work away.
 */
export function readLiveFrame(href?: string): LiveReading {
  const nothing: LiveReading = { changed: false, doc: null, unsettled: false };
  if (!readerState.navigator || continuousActiveOrPending()) return nothing;
  const wnd = visibleFrame(readerState.navHost)?.contentWindow;
  if (!wnd || !(wnd.innerWidth > 0)) return nothing;
  let doc: Document;
  let look: string;
  let base: string | null;
  try {
    doc = wnd.document;
    look = lookOfFrame(wnd);
    base = doc.querySelector("base")?.getAttribute("href") ?? null;
  } catch {
    return nothing;
  }
  const changed = look !== pageModel.look && pageModel.look !== "";
  if (look !== pageModel.look) {
    forgetCounts(look);
    // A look counted before (at an earlier opening) has its counts at once,
    // so that what is shown meanwhile (the resume prompt's page, the total)
    // never rests on estimates the cache could have replaced.
    readStoredCounts(pageModel.counts, look, pageModel.provisional);
  }
  const item = itemOfFrame(base, href, readerState.readingOrder);
  if (item < 0 || item >= pageModel.counts.length) return { changed, doc, unsettled: false };
  const screens = windowScreens(wnd);
  const unsettled = !documentSettled(doc);
  if (!unsettled || pageModel.counts[item] === null || pageModel.provisional.has(item)) {
    pageModel.counts[item] = screens.count;
    if (unsettled) pageModel.provisional.add(item);
    else pageModel.provisional.delete(item);
  }
  pageModel.currentItem = item;
  pageModel.currentScreen = Math.min(screens.current, (pageModel.counts[item] ?? 1) - 1);
  return { changed, doc, unsettled };
}
