// Turning the screens of a paginated chapter frame the way its text runs
// (../book/frame_axis). These are the moves the navigator's frames make on its
// requests (next, previous, a progression, an element, a text), done on the
// frame's scrolling element.
import {
  axisBox,
  axisOfWindow,
  distanceOfPoint,
  endRoom,
  nextLineShare,
  offsetOf,
  progressOf,
  screenHolding,
  type FrameAxis,
} from "../book/frame_axis";
import { distanceOfBox, firstBox, frameMetrics, frameScreensOf } from "../book/frame_screens";
import { contextSearch, frameTextOf, normalizeSpace, rangeOfSpan, RUBY_ANNOTATIONS } from "../paint/frame_text";

/** Shows the screen that starts at `distance`; answers whether the frame moved. */
export function showDistance(wnd: Window, distance: number, axis: FrameAxis = axisOfWindow(wnd)): boolean {
  const el = wnd.document.scrollingElement ?? wnd.document.documentElement;
  const before = el.scrollLeft;
  if (axis.vertical) makeEndRoom(wnd);
  el.scrollLeft = offsetOf(distance, axis);
  if (axis.vertical) showWholeLines(wnd);
  return el.scrollLeft !== before;
}

// Vertical text is turned a line at a time, not a screen width (../book/frame_axis
// `lineScreenStarts`), so two things are set on the chapter's root, in a style
// element of its own (the root's style attribute holds the navigator's layout
// variables, which other frames copy): room past the text's end, so that the
// last screen starts on its line too instead of flush with the end, and a clip
// of the far edge of the screen on view, where the next screen's first line
// would show its first part.
const SCREEN_STYLE_ID = "app-vertical-screens";
const endRooms = new WeakMap<Document, number>();
const clips = new WeakMap<Document, string>();

function writeScreenStyle(doc: Document): void {
  const room = endRooms.get(doc) ?? 0;
  const clip = clips.get(doc) ?? "none";
  const text = `:root:root{padding-block-end:${room}px !important;clip-path:${clip} !important;}`;
  let style = doc.getElementById(SCREEN_STYLE_ID);
  if (style?.textContent === text) return;
  if (!style) {
    style = doc.createElementNS("http://www.w3.org/1999/xhtml", "style");
    style.id = SCREEN_STYLE_ID;
    (doc.head ?? doc.documentElement).appendChild(style);
  }
  style.textContent = text;
}

function makeEndRoom(wnd: Window): void {
  const doc = wnd.document;
  const root = doc.documentElement;
  if (!root) return;
  const f = frameScreensOf(wnd);
  const box = root.getBoundingClientRect();
  // The text runs on past the root's box; the scroll range ends where the
  // text or the box ends, so it is the box that is made to reach far enough.
  const rootEnd = distanceOfPoint(f.axis.sign < 0 ? box.left : box.right, frameMetrics(wnd), f.axis);
  const had = endRooms.get(doc) ?? 0;
  const room = endRoom(f.starts, f.screen, rootEnd, had);
  if (room === had) return;
  endRooms.set(doc, room);
  writeScreenStyle(doc);
}

/** Gives a vertical chapter its room and its clip for the layout as it is now; nothing for other text. */
export function fitVerticalScreens(wnd: Window): void {
  if (!axisOfWindow(wnd).vertical) return;
  makeEndRoom(wnd);
  showWholeLines(wnd);
}

/** Hides what the screen on view shows of the line the next one starts with; nothing for text that is not vertical. */
export function showWholeLines(wnd: Window): void {
  const doc = wnd.document;
  const root = doc.documentElement;
  if (!root || !axisOfWindow(wnd).vertical) return;
  const f = frameScreensOf(wnd);
  const share = nextLineShare(f.starts, f.current, f.view, f.screen);
  let clip = "none";
  if (share > 0) {
    // The clip is set on the root's box, which scrolls with the text.
    const box = root.getBoundingClientRect();
    clip =
      f.axis.sign < 0
        ? `inset(0 0 0 ${Math.max(0, share - box.left)}px)`
        : `inset(0 ${Math.max(0, box.right - (wnd.innerWidth - share))}px 0 0)`;
  }
  if (clips.get(doc) === clip) return;
  clips.set(doc, clip);
  writeScreenStyle(doc);
}

/** The share of the chapter before the screen on view, and up to its end. */
export function frameProgress(wnd: Window): { start: number; end: number } {
  return progressOf(axisBox(frameMetrics(wnd), axisOfWindow(wnd)));
}

export type Step = "next" | "prev" | "first" | "last" | "current";

/** Moves one screen on or back, to either end, or onto the start of the screen on view; answers whether it moved. */
export function stepScreen(wnd: Window, step: Step): boolean {
  const f = frameScreensOf(wnd);
  const last = f.starts.length - 1;
  const to = step === "next" ? f.current + 1 : step === "prev" ? f.current - 1 : step === "first" ? 0 : step === "last" ? last : f.current;
  if (to < 0 || to > last) return false;
  return showDistance(wnd, f.starts[to], f.axis);
}

/** Shows the screen at a progression of the chapter (0 … 1): the screen that holds that share of its length. */
export function showProgression(wnd: Window, progression: number): void {
  const f = frameScreensOf(wnd);
  showDistance(wnd, f.starts[screenHolding(f.starts, f.extent * progression)], f.axis);
}

/** The start of the screen that holds a box given in viewport coordinates. */
export function screenOfRect(wnd: Window, rect: { left: number; right: number }): number {
  const f = frameScreensOf(wnd);
  return f.starts[screenHolding(f.starts, distanceOfBox(wnd, rect, f.axis))];
}

/** Shows the screen where an element or a range begins; false when it takes no room. */
export function showTarget(wnd: Window, target: Element | Range): boolean {
  const box = firstBox(target);
  if (!box) return false;
  showDistance(wnd, screenOfRect(wnd, box));
  return true;
}

export interface TextQuote {
  highlight?: string;
  before?: string;
  after?: string;
}

/**
 * The range of a quoted text in a chapter, placed by its context. The text a
 * search found has no ruby readings in it, so a quote that is not found in
 * the text as shown is looked for again with the readings left out.
 */
export function rangeOfQuote(doc: Document, quote: TextQuote): Range | null {
  const q = normalizeSpace(quote.highlight ?? "");
  if (q === "" || !doc.body) return null;
  for (const skip of [[], RUBY_ANNOTATIONS]) {
    const ft = frameTextOf(doc.body, skip);
    const at = contextSearch(ft.text, q, quote.before, quote.after);
    if (at >= 0) return rangeOfSpan(ft, at, at + q.length);
  }
  return null;
}

const QUOTE_LENGTH = 16;
const CONTEXT_LENGTH = 32;

/**
 * The first character on the screen on view, as a quote with its context:
 * the reader's place that a change of the look must keep on screen. Screens
 * follow the text's order, so the first character whose box lies at or past
 * the screen's start is found by halving the text.
 */
export function firstShownQuote(wnd: Window): TextQuote | null {
  const doc = wnd.document;
  if (!doc.body) return null;
  const axis = axisOfWindow(wnd);
  const m = frameMetrics(wnd);
  const from = axisBox(m, axis).distance;
  const ft = frameTextOf(doc.body);
  const distanceOf = (i: number): number | null => {
    const box = ft.text[i] === " " ? null : rangeOfSpan(ft, i, i + 1)?.getClientRects()[0];
    return box ? distanceOfPoint((box.left + box.right) / 2, m, axis) : null;
  };
  // The first character at or after i that takes room on the page, or -1.
  const shownAt = (i: number): number => {
    for (let j = i; j < ft.text.length; j++) if (distanceOf(j) !== null) return j;
    return -1;
  };
  let lo = 0;
  let hi = ft.text.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    const j = shownAt(mid);
    const d = j < 0 ? null : distanceOf(j);
    if (d === null || d >= from) hi = mid;
    else lo = j + 1;
  }
  const at = shownAt(lo);
  if (at < 0) return null;
  return {
    highlight: ft.text.slice(at, at + QUOTE_LENGTH),
    before: ft.text.slice(Math.max(0, at - CONTEXT_LENGTH), at),
    after: ft.text.slice(at + QUOTE_LENGTH, at + QUOTE_LENGTH + CONTEXT_LENGTH),
  };
}
