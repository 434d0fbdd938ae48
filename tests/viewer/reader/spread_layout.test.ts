import { describe, expect, it } from "vitest";
import { pageSides, spreadLayout } from "../../../viewer/src/reader/spread_layout";

// Sides as a book writes them: L, R, C, or - for none.
const read = (s: string) => [...s].map((c) => ({ L: "left", R: "right", C: "center" })[c as "L" | "R" | "C"]);

describe("spread screens", () => {
  // Screens as item numbers from 1, "|" between screens.
  const screensOf = (sides: string, rtl: boolean) =>
    spreadLayout(pageSides(read(sides), rtl), rtl).screens.map((s) => s.map((i) => i + 1).join(",")).join("|");

  it.each([
    // A left-to-right book pairs a left page with the right one after it.
    ["LRLR", false, "1,2|3,4"],
    // The first page on the right stands alone on its side, then pairs.
    ["RLRLR", false, "1|2,3|4,5"],
    // A right-to-left book reads from the right: its left page alone first.
    ["LRLRL", true, "1|2,3|4,5"],
    ["RLRL", true, "1,2|3,4"],
    // Two pages on one side: each stands alone; so does a page left over.
    ["LRRLRL", false, "1,2|3|4,5|6"],
    ["LRLRRLR", true, "1|2,3|4|5,6|7"],
    // A centre page has a screen of its own and breaks a pair.
    ["LCR", false, "1|2|3"],
    ["RCL", true, "1|2|3"],
    // Pages that name no side take the one after the page before; the first the second half.
    ["----", false, "1|2,3|4"],
    ["----", true, "1|2,3|4"],
    ["L---", false, "1,2|3,4"],
    ["R--C-", true, "1,2|3|4|5"],
    ["", false, ""],
  ])("%s (right to left: %s) makes the screens %s", (sides, rtl, want) => {
    expect(screensOf(sides, rtl)).toBe(want);
  });

  it("names the screen of every item and the side it is drawn on", () => {
    const layout = spreadLayout(pageSides(read("R--C-"), false), false);
    expect([...layout.screenOf]).toEqual([0, 1, 1, 2, 3]);
    expect(layout.sides).toEqual(["right", "left", "right", "center", "left"]);
  });
});
