// The way a paginated chapter turns, without a window: which way each
// writing mode and direction scrolls, the screens a chapter takes (a whole
// number of columns, or vertical lines that run on into a part of a
// screen), the screen a distance lies on, and the distance of a point on
// screen in right-to-left text, whose scroll offsets are negative.
import { describe, expect, it } from "vitest";
import {
  axisBox,
  axisOfStyle,
  distanceOfPoint,
  progressOf,
  screenCount,
  screenIndex,
  startOfScreen,
} from "../../../viewer/src/book/frame_axis";
import { readiumCssVariant } from "../../../viewer/src/reader/readium_css_variant";

describe("the way a chapter turns", () => {
  it.each([
    ["horizontal-tb", "ltr", 1, false],
    ["horizontal-tb", "rtl", -1, false],
    ["vertical-rl", "ltr", -1, true],
    ["vertical-rl", "rtl", -1, true],
    ["vertical-lr", "ltr", 1, true],
    ["sideways-rl", "ltr", -1, true],
    ["", "", 1, false],
  ])("%s %s scrolls with sign %i (vertical %s)", (mode, direction, sign, vertical) => {
    expect(axisOfStyle(mode, direction)).toEqual({ sign, vertical });
  });

  it("reads a right-to-left offset as a distance from the chapter's start", () => {
    const m = { scrollLeft: -1600, scrollTop: 0, scrollWidth: 4000, scrollHeight: 600, innerWidth: 800, innerHeight: 600 };
    expect(axisBox(m, { sign: -1, vertical: false })).toEqual({ distance: 1600, extent: 4000, screen: 800 });
    expect(progressOf(axisBox(m, { sign: -1, vertical: false }))).toEqual({ start: 0.4, end: 0.6 });
    // A ltr reading of the same negative offset is the chapter's start.
    expect(axisBox(m, { sign: 1, vertical: false }).distance).toBe(0);
  });

  it.each([
    // The third screen (offset −1600) runs from 1600 at its right edge to 2400 at its left one.
    [{ sign: -1 as const }, -1600, 600, 1800],
    [{ sign: -1 as const }, -1600, 200, 2200],
    [{ sign: -1 as const }, 0, 799.5, 0.5],
    [{ sign: 1 as const }, 1600, 200, 1800],
  ])("a point of %j at offset %i, x %i, lies %i from the start", (axis, offset, x, distance) => {
    const m = { scrollLeft: offset, scrollTop: 0, scrollWidth: 4000, scrollHeight: 600, innerWidth: 800, innerHeight: 600 };
    expect(distanceOfPoint(x, m, { ...axis, vertical: false })).toBeCloseTo(distance);
  });
});

describe("screens of a chapter", () => {
  it.each([
    // columns: whole screens, rounded
    [3840, 1280, false, 3],
    [3850, 1280, false, 3],
    [1280, 1280, false, 1],
    [600, 1280, false, 1],
    // vertical lines run on: any part of a screen is one more
    [7423, 1024, true, 8],
    [3072, 1024, true, 3],
    [3073, 1024, true, 3],
    [3100, 1024, true, 4],
    [1000, 1024, true, 1],
  ])("%i px at %i px a screen (vertical %s) is %i screens", (extent, screen, runsOn, count) => {
    expect(screenCount(extent, screen, runsOn)).toBe(count);
  });

  it.each([
    [0, 3840, 1280, false, 0],
    [1280, 3840, 1280, false, 1],
    [2560, 3840, 1280, false, 2],
    [2570, 3850, 1280, false, 2],
    // the last vertical screen is held flush with the end, 255 px short of a whole one
    [6144, 7423, 1024, true, 6],
    [6399, 7423, 1024, true, 7],
    [6398, 7423, 1024, true, 7],
  ])("distance %i of %i at %i a screen (vertical %s) is screen %i", (distance, extent, screen, runsOn, index) => {
    expect(screenIndex(distance, extent, screen, runsOn)).toBe(index);
  });

  it("starts every screen a whole screen on, within the chapter", () => {
    expect(startOfScreen(7, 7423, 1024, true)).toBe(7168);
    expect(startOfScreen(9, 7423, 1024, true)).toBe(7168);
    expect(startOfScreen(3, 3840, 1280, false)).toBe(2560);
    expect(startOfScreen(-1, 3840, 1280, false)).toBe(0);
  });
});

describe("Readium CSS's set for a publication", () => {
  it.each([
    ["rtl", ["ja"], "vertical"],
    ["rtl", ["ja-JP"], "vertical"],
    ["rtl", ["zh-Hant"], "vertical"],
    ["rtl", ["en", "ko"], "vertical"],
    ["rtl", ["ar"], "default"],
    ["ltr", ["ja"], "default"],
    [undefined, ["ja"], "default"],
    ["rtl", undefined, "default"],
  ])("%s %j gets the %s set", (progression, languages, variant) => {
    expect(readiumCssVariant(progression, languages)).toBe(variant);
  });
});
