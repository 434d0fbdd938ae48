// The width rules: two columns only in "2col" mode, paginated, from 1,024 px;
// text from 320 px; the marked view button shows the column count in force.
import { describe, expect, it } from "vitest";
import { columnsFor, markedViewButton, textFits, type ViewMode } from "../../../viewer/src/settings/width_rules";

describe("width rules", () => {
  it("gives two columns only from 1,024 px in two-page mode without the continuous view", () => {
    const cases: [ViewMode, boolean, number, 1 | 2][] = [
      ["2col", false, 1023, 1],
      ["2col", false, 1024, 2],
      ["2col", false, 400, 1],
      ["2col", true, 1600, 1],
      ["1col", false, 1600, 1],
      ["scroll", false, 1600, 1],
    ];
    for (const [mode, continuous, width, columns] of cases) expect(columnsFor(mode, continuous, width), `${mode} ${continuous} ${width}`).toBe(columns);
  });

  it("gives vertical writing one column, a page a screen, at any width", () => {
    expect(columnsFor("2col", false, 1600, true)).toBe(1);
  });

  it("shows text from 320 px on", () => {
    expect(textFits(319)).toBe(false);
    expect(textFits(320)).toBe(true);
  });

  it("marks the button of the column count in force", () => {
    expect(markedViewButton("2col", false, 1)).toBe("1col"); // "한쪽" below 1,024 px
    expect(markedViewButton("2col", false, 2)).toBe("2col");
    expect(markedViewButton("1col", false, 2)).toBe("2col");
    expect(markedViewButton("2col", true, 1)).toBe("scroll");
    expect(markedViewButton("scroll", false, 1)).toBe("scroll");
    expect(markedViewButton("2col", false, undefined)).toBe("2col");
  });
});
