// The way a paginated chapter turns, without a window: which way each
// writing mode and direction scrolls, the screens a chapter takes (a whole
// number of columns, or vertical lines packed whole into screens), the
// screen a distance lies on, and the distance of a point on screen in
// right-to-left text, whose scroll offsets are negative.
import { describe, expect, it } from "vitest";
import {
  axisBox,
  axisOfStyle,
  distanceOfPoint,
  endRoom,
  lineScreenStarts,
  nextLineShare,
  progressOf,
  screenAmong,
  screenCount,
  screenIndex,
  screensFromView,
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

describe("screens of a chapter of columns", () => {
  it.each([
    [3840, 1280, 3],
    [3850, 1280, 3],
    [1280, 1280, 1],
    [600, 1280, 1],
  ])("%i px at %i px a screen is %i screens", (extent, screen, count) => {
    expect(screenCount(extent, screen)).toBe(count);
  });

  it.each([
    [0, 3840, 1280, 0],
    [1280, 3840, 1280, 1],
    [2560, 3840, 1280, 2],
    [2570, 3850, 1280, 2],
  ])("distance %i of %i at %i a screen is screen %i", (distance, extent, screen, index) => {
    expect(screenIndex(distance, extent, screen)).toBe(index);
  });

  it("starts every screen a whole screen on, within the chapter", () => {
    expect(startOfScreen(3, 3840, 1280)).toBe(2560);
    expect(startOfScreen(-1, 3840, 1280)).toBe(0);
  });
});

describe("screens of vertical text", () => {
  // Lines 30 px wide, side by side from the chapter's start, in a 100 px screen.
  const lines = (n: number, width = 30) => Array.from({ length: n }, (_, i) => ({ start: i * width, end: (i + 1) * width }));

  it.each([
    ["lines that fit three to a screen", lines(10), 300, [0, 90, 180, 270]],
    ["lines that end on the screen's edge", lines(8, 25), 200, [0, 100]],
    ["a chapter shorter than a screen", lines(2), 60, [0]],
    ["no lines at all", [], 250, [0, 100, 200]],
    ["a picture wider than a screen", [{ start: 0, end: 30 }, { start: 30, end: 180 }, { start: 180, end: 210 }], 210, [0, 30, 130]],
    // Room a frame gave its last screen earlier (the text was longer then) widens the range, but shows nothing.
    ["lines followed by room past the text", lines(10), 470, [0, 90, 180, 270]],
  ])("%s start at %j", (_, spans, extent, starts) => {
    expect(lineScreenStarts(spans, extent, 100)).toEqual(starts);
  });

  it("finds the screen on view, the end of the scroll range being the last", () => {
    const starts = [0, 90, 180, 270];
    expect([0, 88, 90, 178, 180, 199].map((d) => screenAmong(starts, d, 300, 100))).toEqual([0, 0, 1, 1, 2, 3]);
    expect(screenAmong([0], 0, 60, 100)).toBe(0);
  });
});

describe("whole lines on every screen of vertical text", () => {
  // Screens of 100 px starting at lines 0, 90, 180 and 270 of a chapter whose text ends at 300.
  const starts = [0, 90, 180, 270];
  it.each([
    ["a root that ends with the text", starts, 300, 0, 70],
    ["a root short of the text (the text overflows it)", starts, 120, 0, 250],
    ["room already given, and enough", starts, 370, 70, 70],
    ["room given for a longer chapter, taken back", starts, 400, 100, 70],
    ["a last screen that ends with the text", [0, 100, 200], 300, 0, 0],
    ["a chapter of one screen", [0], 60, 0, 0],
    ["a root whose end is unknown", starts, Number.NaN, 0, 0],
  ])("%s", (_, s, rootEnd, room, want) => {
    expect(endRoom(s, 100, rootEnd, room)).toBe(want);
  });

  it.each([
    ["a screen whose last line runs past its edge", 0, 0, 10],
    ["a screen that ends between lines", 1, 90, 10],
    ["the last screen", 3, 270, 0],
    ["a screen shown short of its start", 2, 175, 5],
  ])("%s", (_, current, view, hidden) => {
    expect(nextLineShare([0, 90, 180, 270], current, view, 100)).toBe(hidden);
  });
});

describe("how many screens on a point lies", () => {
  const columns = [0, 800, 1600, 2400];
  // Lines packed whole into 100 px screens; the last (from 270) is shown flush with the chapter's end, from 200.
  const lines = [0, 90, 180, 270];
  it.each([
    ["a column before the screen on view", columns, 1, 800, 800, 790, -1],
    ["a column at the start of the screen on view", columns, 1, 800, 800, 800, 0],
    ["a column two screens on", columns, 1, 800, 800, 2450, 2],
    ["a column past the chapter's last screen", columns, 3, 2400, 800, 4000, 0],
    ["a line cut at the edge of the screen on view", lines, 1, 90, 100, 185, 1],
    ["a line on the flush last screen, before its own start", lines, 3, 200, 100, 230, 0],
    ["a line before the flush last screen", lines, 3, 200, 100, 150, -2],
  ])("%s", (_, starts, current, view, screen, distance, screens) => {
    expect(screensFromView(starts, current, view, screen, distance)).toBe(screens);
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
