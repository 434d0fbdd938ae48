// The screens of a paginated chapter frame as laid out now: for a chapter
// of columns, whole screen widths; for vertical text, screens that start at
// line boundaries (./frame_axis `lineScreenStarts`), found from the boxes of
// its lines and images. The boxes are read again only when the layout has
// changed (size, scroll width, the navigator's settings on the root).
// Also where a range or an element begins among those screens: paging shows
// a target's screen by it, and read-aloud turns on when its sentence lies
// past the screen on view.
import {
  axisBox,
  axisOfWindow,
  distanceOfPoint,
  lineScreenStarts,
  screenAmong,
  screenCount,
  screenIndex,
  screensFromView,
  startOfScreen,
  type FrameAxis,
  type ScrollMetrics,
  type Span,
} from "./frame_axis";

export interface FrameScreens {
  axis: FrameAxis;
  /** Distance of each screen's start from the chapter's start. */
  starts: number[];
  /** The screen on view. */
  current: number;
  /** Where the screen on view starts: the start of `current`, or short of it when the last screen is shown flush with the chapter's end. */
  view: number;
  extent: number;
  screen: number;
}

export function frameMetrics(wnd: Window): ScrollMetrics {
  const el = wnd.document.scrollingElement ?? wnd.document.documentElement;
  return {
    scrollLeft: el.scrollLeft,
    scrollTop: el.scrollTop,
    scrollWidth: el.scrollWidth,
    scrollHeight: el.scrollHeight,
    innerWidth: wnd.innerWidth,
    innerHeight: wnd.innerHeight,
  };
}

/** The spans of a document's lines of text and of its images, along the way its screens turn. */
function lineSpans(wnd: Window, m: ScrollMetrics, axis: FrameAxis): Span[] {
  const doc = wnd.document;
  const spans: Span[] = [];
  const add = (r: DOMRect) => {
    if (r.width <= 0 || r.height <= 0) return;
    const left = m.scrollLeft + r.left;
    const right = m.scrollLeft + r.right;
    spans.push(axis.sign > 0 ? { start: left, end: right } : { start: m.innerWidth - right, end: m.innerWidth - left });
  };
  if (!doc.body) return spans;
  const walker = doc.createTreeWalker(doc.body, 4 /* NodeFilter.SHOW_TEXT */);
  const range = doc.createRange();
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if ((n as Text).data.trim() === "") continue;
    range.selectNodeContents(n);
    for (const r of range.getClientRects()) add(r);
  }
  for (const el of doc.body.querySelectorAll("img, svg, video, canvas")) add(el.getBoundingClientRect());
  // A ruby's reading sits beside its line: the two are one line, which a
  // screen shows together. A ruby within one line spans both.
  for (const ruby of doc.body.querySelectorAll("ruby")) {
    const own = [...ruby.getClientRects()].filter((r) => r.width > 0 && r.height > 0);
    if (own.length !== 1) continue;
    const boxes = [own[0], ...[...ruby.querySelectorAll("rt")].flatMap((rt) => [...rt.getClientRects()])].filter((r) => r.width > 0 && r.height > 0);
    const left = Math.min(...boxes.map((r) => r.left));
    const right = Math.max(...boxes.map((r) => r.right));
    add(new DOMRect(left, own[0].top, right - left, own[0].height));
  }
  return spans;
}

const cache = new WeakMap<Document, { key: string; starts: number[] }>();

/** The screen starts of a vertical chapter, from the cache while its layout holds. */
function verticalStarts(wnd: Window, m: ScrollMetrics, axis: FrameAxis, extent: number, screen: number): number[] {
  const doc = wnd.document;
  const key = `${extent}|${screen}|${doc.documentElement.getAttribute("style") ?? ""}`;
  const known = cache.get(doc);
  if (known && known.key === key) return known.starts;
  const starts = lineScreenStarts(lineSpans(wnd, m, axis), extent, screen);
  cache.set(doc, { key, starts });
  return starts;
}

/** The screens of a paginated frame window and the one on view. */
export function frameScreensOf(wnd: Window): FrameScreens {
  const axis = axisOfWindow(wnd);
  const m = frameMetrics(wnd);
  const box = axisBox(m, axis);
  if (axis.vertical) {
    const starts = verticalStarts(wnd, m, axis, box.extent, box.screen);
    const current = screenAmong(starts, box.distance, box.extent, box.screen);
    return { axis, starts, current, view: box.distance, extent: box.extent, screen: box.screen };
  }
  const count = screenCount(box.extent, box.screen);
  const starts = Array.from({ length: count }, (_, i) => startOfScreen(i, box.extent, box.screen));
  const current = screenIndex(box.distance, box.extent, box.screen);
  return { axis, starts, current, view: box.distance, extent: box.extent, screen: box.screen };
}

const isRange = (target: Element | Range): target is Range => typeof (target as Range).cloneRange === "function";

/**
 * The box where an element or a range begins, even when it runs on to the
 * next screen: a range's first character (a range's boxes can include the
 * end of the line before it), an element's first box.
 */
export function firstBox(target: Element | Range): DOMRect | null {
  let boxes: DOMRectList;
  // Not `instanceof`: an element of a chapter frame belongs to that frame's
  // window, and is no instance of the page's own Element.
  if (!isRange(target)) boxes = target.getClientRects();
  else {
    const first = target.cloneRange();
    const node = first.startContainer;
    if (node.nodeType === 3 && first.startOffset < (node as Text).length) first.setEnd(node, first.startOffset + 1);
    boxes = first.getClientRects();
  }
  for (const r of boxes) if (r.width > 0 && r.height > 0) return r;
  const whole = target.getBoundingClientRect();
  return whole.width > 0 || whole.height > 0 ? whole : null;
}

/** The distance from the chapter's start of a box given in the frame's viewport coordinates: its middle along the axis. */
export function distanceOfBox(wnd: Window, box: { left: number; right: number }, axis: FrameAxis): number {
  return Math.max(0, distanceOfPoint((box.left + box.right) / 2, frameMetrics(wnd), axis));
}

/**
 * How many screens on from the one on view an element or a range begins,
 * counted in the screens paging turns through: negative before it, 0 on it,
 * positive after it; null when it takes no room.
 */
export function screensToTarget(wnd: Window, target: Element | Range): number | null {
  const box = firstBox(target);
  if (!box) return null;
  const f = frameScreensOf(wnd);
  return screensFromView(f.starts, f.current, f.view, f.screen, distanceOfBox(wnd, box, f.axis));
}
