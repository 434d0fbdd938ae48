// Which way the continuous view runs, without a window: down for horizontal
// text, across for vertical text, and where a box lies along that way.
import { describe, expect, it } from "vitest";
import { alongFlow, distanceOf, flowOf } from "../../../viewer/src/book/flow";
import { heightsSignature } from "../../../viewer/src/scroll/geometry";

describe("the way the continuous view runs", () => {
  it.each([
    [{ sign: 1 as const, vertical: false }, "down"],
    [{ sign: -1 as const, vertical: false }, "down"],
    [{ sign: -1 as const, vertical: true }, "left"],
    [{ sign: 1 as const, vertical: true }, "right"],
  ])("a frame axis %j runs %s", (axis, flow) => {
    expect(flowOf(axis)).toBe(flow);
  });

  it.each([
    ["down", 0, 1500, 1500],
    ["left", -2048, 0, 2048],
    ["right", 2048, 0, 2048],
  ] as const)("%s: scroll left %i, top %i is %i from the book's start", (flow, left, top, distance) => {
    expect(distanceOf(flow, left, top)).toBe(distance);
  });

  // A view box from x 0 to 1000, y 50 to 650; a box from x 600 to 700, y 250 to 300.
  const view = { left: 0, right: 1000, top: 50, bottom: 650 };
  const box = { left: 600, right: 700, top: 250, bottom: 300 };
  it.each([
    ["down", { start: 200, end: 250 }],
    // Right to left, the view starts at its right edge.
    ["left", { start: 300, end: 400 }],
    ["right", { start: 600, end: 700 }],
  ] as const)("%s: the box lies %j past the view's start edge", (flow, along) => {
    expect(alongFlow(flow, box, view)).toEqual(along);
  });

  it("keeps the lengths of a view across apart from the heights of one down", () => {
    const root = "--USER__fontSize: 100%;";
    expect(heightsSignature(1024, 615, root, "left")).not.toBe(heightsSignature(1024, 615, root));
    expect(heightsSignature(1024, 615, root, "down")).toBe(heightsSignature(1024, 615, root));
  });
});
