// The page field takes whole page numbers only, full-width digits as digits.
import { describe, expect, it } from "vitest";
import { typedPageNumber } from "../../../viewer/src/chrome/page_entry";

describe("typed page number", () => {
  it.each([
    ["4", 4],
    [" 12 ", 12],
    ["007", 7],
    ["４５", 45],
    ["\u3000１２\u3000", 12],
    ["1２", 12],
    ["3.7", null],
    ["1e2", null],
    ["3.0", null],
    ["+3", null],
    ["-2", null],
    ["0", 0],
    ["０", 0],
    ["0x10", null],
    ["", null],
    ["   ", null],
    ["abc", null],
    ["4쪽", null],
    ["٤", null],
    ["Infinity", null],
  ])("%j is %j", (text, page) => {
    expect(typedPageNumber(text)).toBe(page);
  });
});
