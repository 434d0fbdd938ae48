// The zoom controller's rules: stored modes, level steps with their slack,
// width fit, the zoom field's text, pinch settling and double taps.
import { describe, expect, it } from "vitest";
import {
  clampFactor,
  doubleTapMode,
  isDoubleTap,
  levelDown,
  levelUp,
  modeFactor,
  parseZoomMode,
  parseZoomPercent,
  settlePinch,
  widthFitFactor,
} from "../../../viewer/src/media/zoom_rules";

describe("zoom levels", () => {
  it("steps up 1 → 1.25 → 1.5 → 2 → 3 → 4 and stops at 4; down to 0.5 and stops", () => {
    const up: number[] = [];
    for (let f = 1, i = 0; i < 6; i++) up.push((f = levelUp(f)));
    expect(up).toEqual([1.25, 1.5, 2, 3, 4, 4]);
    const down: number[] = [];
    for (let f = 1, i = 0; i < 3; i++) down.push((f = levelDown(f)));
    expect(down).toEqual([0.75, 0.5, 0.5]);
  });

  it("steps from a factor between levels, with 0.005 of slack at a level", () => {
    expect([levelUp(1.3), levelDown(1.3)]).toEqual([1.5, 1.25]);
    expect([levelUp(1.496), levelDown(1.504)]).toEqual([2, 1.25]);
    expect([levelUp(4.5), levelDown(0.2)]).toEqual([4, 0.5]);
  });

  it("clamps every factor to 0.5 … 4, and a non-finite one to 1", () => {
    expect([clampFactor(0.1), clampFactor(2.5), clampFactor(9), clampFactor(Number.NaN), clampFactor(Infinity)]).toEqual([0.5, 2.5, 4, 1, 1]);
  });
});

describe("zoom modes", () => {
  it("reads a stored mode, falling back to page", () => {
    const cases: Array<[string | null, unknown]> = [
      [null, "page"], ["page", "page"], ["width", "width"], ["1.5", 1.5], ["0.5", 0.5], ["4", 4],
      ["4.5", "page"], ["0.25", "page"], ["", "page"], ["Width", "page"], ["big", "page"],
    ];
    for (const [text, mode] of cases) expect(parseZoomMode(text), String(text)).toBe(mode);
  });

  it("gives the factor of a mode: 1 without content, the width fit, a clamped number", () => {
    const wrap = { width: 800, height: 500 };
    const tall = { width: 400, height: 1000 }; // page fit is by height: 0.5; by width 2
    expect(modeFactor("width", wrap, null)).toBe(1);
    expect(modeFactor("page", wrap, tall)).toBe(1);
    expect(modeFactor("width", wrap, tall)).toBe(4);
    expect(modeFactor("width", wrap, { width: 1000, height: 400 })).toBe(1);
    expect(modeFactor(9, wrap, tall)).toBe(4);
    expect(widthFitFactor({ width: 800, height: 600 }, { width: 400, height: 600 })).toBe(2);
    expect(widthFitFactor({ width: 0, height: 600 }, tall)).toBe(1);
  });

  it("reads the zoom field: percent signs and blanks go, text is invalid, numbers are clamped", () => {
    const cases: Array<[string, number | null]> = [
      ["150", 1.5], ["150 %", 1.5], [" 75% ", 0.75], ["900", 4], ["10", 0.5], ["abc", null], ["", null], ["%", null],
    ];
    for (const [text, f] of cases) expect(parseZoomPercent(text), text).toBe(f);
  });

  it("settles a pinch on the nearest 0.05", () => {
    expect([settlePinch(1.33), settlePinch(1.374), settlePinch(0.3), settlePinch(7)]).toEqual([1.35, 1.35, 0.5, 4]);
  });
});

describe("double tap", () => {
  const at = (x: number, y: number, t: number) => ({ x, y, t });
  it("needs a close, quick second click in the middle half", () => {
    const first = at(400, 300, 1000);
    expect(isDoubleTap(first, at(410, 305, 1300), 410, 800)).toBe(true);
    expect(isDoubleTap(null, at(410, 305, 1300), 410, 800)).toBe(false);
    expect(isDoubleTap(first, at(410, 305, 1400), 410, 800)).toBe(false); // too late
    expect(isDoubleTap(first, at(430, 300, 1100), 430, 800)).toBe(false); // 30 px away
    expect(isDoubleTap(at(100, 300, 1000), at(100, 300, 1100), 100, 800)).toBe(false); // outer quarter
    expect(isDoubleTap(at(200, 300, 1000), at(200, 300, 1100), 200, 800)).toBe(false); // exactly a quarter
  });

  it("zooms to 2× from page fit and returns to page fit from anything else", () => {
    expect([doubleTapMode(1), doubleTapMode(1.004), doubleTapMode(1.25), doubleTapMode(0.5)]).toEqual([2, 2, "page", "page"]);
  });
});
