// Reading the navigator's visible frame: which reading-order item it shows,
// how many screens that item takes in the present layout and which screen is
// on view. Changing the layout (font, line height, columns, scrolling, window
// size) invalidates every count.
import { continuousActiveOrPending, readerState, visibleFrame } from "../book/state";
import { axisOfWindow } from "../book/frame_axis";
import { frameScreensOf } from "../book/frame_screens";
import { frameScreens } from "./counts";
import { navigatorScrolls, pageModel } from "./model";
import { layoutSignature } from "./signature";

const cutHash = (href: string) => {
  const cut = href.indexOf("#");
  return cut < 0 ? href : href.slice(0, cut);
};

/**
 * The item a frame shows: the first reading-order href that ends the frame's
 * base address path after a "/"; else the given href's place in the list.
 */
export function itemOfFrame(baseHref: string | null, givenHref: string | undefined, readingOrder: readonly string[]): number {
  if (baseHref) {
    try {
      const path = decodeURIComponent(new URL(baseHref).pathname);
      const found = readingOrder.findIndex((h) => path.endsWith("/" + cutHash(h)));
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

/**
 * Measures the item on view from the live frame; `href` is the navigator's,
 * used when the frame's base says nothing. Answers whether a layout that the
 * counts were taken in has changed (every count is then missing again). The
 * first reading after an opening only notes the layout: the opening starts
 * the whole-book count itself, and a second run 700 ms later would only
 * throw the first one's work away.
 */
export function readLiveFrame(href?: string): boolean {
  if (!readerState.navigator || continuousActiveOrPending()) return false;
  const signature = currentLayoutSignature();
  const changed = signature !== pageModel.layoutSignature && pageModel.layoutSignature !== "";
  if (signature !== pageModel.layoutSignature) {
    pageModel.layoutSignature = signature;
    pageModel.counts = pageModel.counts.map(() => null);
    pageModel.countedLook = "";
  }
  const frame = visibleFrame(readerState.navHost);
  const wnd = frame?.contentWindow;
  if (!wnd || !(wnd.innerWidth > 0)) return changed;
  let base: string | null = null;
  try {
    base = wnd.document.querySelector("base")?.getAttribute("href") ?? null;
  } catch {
    return changed;
  }
  const item = itemOfFrame(base, href, readerState.readingOrder);
  if (item < 0 || item >= pageModel.counts.length) return changed;
  const screens = windowScreens(wnd);
  pageModel.counts[item] = screens.count;
  pageModel.currentItem = item;
  pageModel.currentScreen = screens.current;
  return changed;
}
