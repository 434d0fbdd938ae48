// Which way a paginated chapter frame turns its screens. Every chapter
// scrolls sideways, one screen width at a time: a horizontal one lays its
// columns out side by side, a vertical one (vertical-rl, vertical-lr) sets
// its lines one beside the other. The screens run to the right in
// left-to-right text and in vertical-lr, to the left in right-to-left text
// and in vertical-rl, where the scroll offset runs from 0 down to minus the
// scroll range. Everything below speaks of a distance from the chapter's
// start, never negative, so that the arithmetic is the same both ways.

export interface FrameAxis {
  /** +1 when the scroll offset grows with the distance from the start, −1 when it shrinks. */
  sign: 1 | -1;
  /** Vertical writing: no columns, the lines run on side by side (see `lineScreenStarts`). */
  vertical: boolean;
}

export const LTR_AXIS: FrameAxis = { sign: 1, vertical: false };

/**
 * The way of a writing mode and direction as computed styles give them.
 * The viewport scrolls in the writing mode of the body (it is propagated to
 * the root), so the body's computed values are the ones to ask.
 */
export function axisOfStyle(writingMode: string, direction: string): FrameAxis {
  const mode = writingMode.trim().toLowerCase();
  if (mode.endsWith("-rl") || mode === "tb-rl") return { sign: -1, vertical: true };
  if (mode.endsWith("-lr") || mode === "tb") return { sign: 1, vertical: true };
  return { sign: direction.trim().toLowerCase() === "rtl" ? -1 : 1, vertical: false };
}

/** The axis of a frame window's document; left to right when it cannot be told. */
export function axisOfWindow(wnd: Window): FrameAxis {
  try {
    const doc = wnd.document;
    const el = doc.body ?? doc.documentElement;
    if (!el) return LTR_AXIS;
    const style = wnd.getComputedStyle(el);
    return axisOfStyle(style.writingMode || style.getPropertyValue("-webkit-writing-mode"), style.direction);
  } catch {
    return LTR_AXIS;
  }
}

/** Where a frame's scrolling element stands along its axis. */
export interface AxisBox {
  /** Distance of the screen on view from the chapter's start (≥ 0). */
  distance: number;
  /** The chapter's whole length along the axis. */
  extent: number;
  /** One screen's length along the axis. */
  screen: number;
}

export interface ScrollMetrics {
  scrollLeft: number;
  scrollTop: number;
  scrollWidth: number;
  scrollHeight: number;
  innerWidth: number;
  innerHeight: number;
}

export function axisBox(m: ScrollMetrics, axis: FrameAxis): AxisBox {
  return { distance: Math.max(0, axis.sign * m.scrollLeft), extent: m.scrollWidth, screen: m.innerWidth };
}

/** Pixels of slack for widths that layout rounds to a pixel either way. */
const SLACK = 1;

/** How many screens a chapter of columns takes: a whole number, give or take what overflows its last column. */
export function screenCount(extent: number, screen: number): number {
  if (!(screen > 0) || !(extent > screen + SLACK)) return 1;
  return Math.max(1, Math.round(extent / screen));
}

/** The 0-based screen of columns a distance lies on. */
export function screenIndex(distance: number, extent: number, screen: number): number {
  const count = screenCount(extent, screen);
  if (count <= 1 || !(distance > 0)) return 0;
  return Math.min(count - 1, Math.round(distance / screen));
}

/** The start of screen `index` of columns, kept within the chapter. */
export function startOfScreen(index: number, extent: number, screen: number): number {
  const count = screenCount(extent, screen);
  return Math.min(Math.max(0, Math.round(index)), count - 1) * (screen > 0 ? screen : 0);
}

/** Where a line (or an image) lies, as distances from the chapter's start. */
export interface Span {
  start: number;
  end: number;
}

/**
 * Where each screen of vertical text starts. Vertical text has no columns:
 * its lines run on side by side, and a screen a whole screen width on from
 * the last would cut the line on its edge in two, half on either screen.
 * So each screen starts at the first line the screen before could not show
 * whole (a line wider than a screen is cut, as it must be). The last
 * screen may be shorter than the others: the browser shows it flush with
 * the chapter's end. Past the last line or picture there is no screen.
 */
export function lineScreenStarts(spans: readonly Span[], extent: number, screen: number): number[] {
  const starts = [0];
  if (!(screen > 0)) return starts;
  const sorted = [...spans].filter((s) => s.end > s.start).sort((a, b) => a.start - b.start);
  // Screens end with the last line or picture: the room past it (the room a
  // frame gives its last screen, which widens the scroll range) is no
  // screen of its own. Counted as one, it would ask for room for itself and
  // keep the blank screen it makes, for good.
  const end = sorted.length > 0 ? Math.min(extent, Math.max(...sorted.map((s) => s.end))) : extent;
  for (let at = 0; at + screen < end - SLACK; ) {
    const edge = at + screen;
    let next = edge;
    for (const span of sorted) {
      if (span.start >= edge) break;
      if (span.start > at + SLACK && span.end > edge + SLACK && span.start < next) next = span.start;
    }
    starts.push(next);
    at = next;
  }
  return starts;
}

/** The screen a distance lies on, among screens starting at `starts`; the end of the scroll range is the last. */
export function screenAmong(starts: readonly number[], distance: number, extent: number, screen: number): number {
  if (starts.length <= 1) return 0;
  if (distance >= extent - screen - SLACK) return starts.length - 1;
  let index = 0;
  while (index + 1 < starts.length && starts[index + 1] <= distance + SLACK) index++;
  return index;
}

/** The screen that holds a distance from the chapter's start, among screens starting at `starts`. */
export function screenHolding(starts: readonly number[], distance: number): number {
  let index = 0;
  while (index + 1 < starts.length && starts[index + 1] <= distance + SLACK) index++;
  return index;
}

/**
 * How many screens on from the one on view (`current`, shown from `view` on)
 * a point at `distance` lies: negative before it, 0 on it, positive after it.
 * The last screen of vertical text, shown flush with the chapter's end, also
 * shows the end of the screen before it: a point there is on view.
 */
export function screensFromView(starts: readonly number[], current: number, view: number, screen: number, distance: number): number {
  const index = screenHolding(starts, distance);
  if (index < current && distance >= view - SLACK && distance < view + screen) return 0;
  return index - current;
}

/** The share of the chapter before the screen on view and up to its end, as the navigator reports them. */
export function progressOf(box: AxisBox): { start: number; end: number } {
  if (!(box.extent > 0)) return { start: 0, end: 1 };
  const clamp = (v: number) => Math.min(1, Math.max(0, v));
  return { start: clamp(box.distance / box.extent), end: clamp((box.distance + box.screen) / box.extent) };
}

/** The distance from the chapter's start of a point at `x` in the frame's viewport (a box's centre, say). */
export function distanceOfPoint(x: number, m: ScrollMetrics, axis: FrameAxis): number {
  const docX = m.scrollLeft + x;
  // Right to left, the first screen spans document x from 0 to the screen's
  // width and the chapter goes on to the left of it.
  return axis.sign > 0 ? docX : m.innerWidth - docX;
}

/** The scroll left that shows the screen starting at a distance. */
export function offsetOf(distance: number, axis: FrameAxis): number {
  return axis.sign * distance;
}

/**
 * The room a vertical chapter's root needs past its end (`room` is what it
 * has now, `rootEnd` the distance of its far edge, room included) for its
 * box to reach the end of the last screen. A screen can start no later than
 * the scroll range allows, and flush with the text's end the last screen
 * would show most of the one before again; with that room it starts where
 * the screens before left off.
 */
export function endRoom(starts: readonly number[], screen: number, rootEnd: number, room: number): number {
  if (starts.length <= 1 || !(screen > 0) || !Number.isFinite(rootEnd)) return 0;
  return Math.max(0, Math.ceil(starts[starts.length - 1] + screen - (rootEnd - room)));
}

/**
 * How much of the screen on view, measured from its far edge, holds the
 * first part of the line the next screen starts with. Hiding it shows whole
 * lines only: that line is shown whole on the next screen.
 */
export function nextLineShare(starts: readonly number[], current: number, view: number, screen: number): number {
  const next = starts[current + 1];
  if (next === undefined || !(screen > 0)) return 0;
  return Math.min(screen, Math.max(0, view + screen - next));
}
