// Which way the continuous view runs through a book: down the screen for
// horizontal text, across it for vertical text, the way its lines follow
// each other (to the left in vertical-rl, to the right in vertical-lr). Its
// items then stand side by side, each as tall as the view. The view's
// element carries its way in `data-flow`.
import type { FrameAxis } from "./frame_axis";

export type Flow = "down" | "left" | "right";

export function flowOf(axis: FrameAxis): Flow {
  if (!axis.vertical) return "down";
  return axis.sign < 0 ? "left" : "right";
}

/** The way a continuous view's element runs; down when it does not say. */
export function flowOfView(el: HTMLElement): Flow {
  const flow = el.dataset.flow;
  return flow === "left" || flow === "right" ? flow : "down";
}

/** The distance from the book's start of a scroll position; right to left, the offset runs from 0 down to minus the range. */
export function distanceOf(flow: Flow, scrollLeft: number, scrollTop: number): number {
  return flow === "down" ? scrollTop : flow === "left" ? -scrollLeft : scrollLeft;
}

export interface Box {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

/** Where a box begins and ends past the start edge of the view's box, along the way the view runs. */
export function alongFlow(flow: Flow, box: Box, view: Box): { start: number; end: number } {
  if (flow === "down") return { start: box.top - view.top, end: box.bottom - view.top };
  if (flow === "left") return { start: view.right - box.right, end: view.right - box.left };
  return { start: box.left - view.left, end: box.right - view.left };
}
