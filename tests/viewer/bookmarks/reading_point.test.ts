import { describe, expect, it } from "vitest";
import {
  itemOfHref,
  pageOfPoint,
  pageOfPointMeasured,
  parseResumePoint,
  parseScraps,
  readingPointOf,
  resumePromptText,
  scrapAt,
  scrapPageText,
  sortByPosition,
  worthOffering,
} from "../../../viewer/src/bookmarks/reading_point";

const order = ["text/ch1.xhtml", "text/ch2.xhtml", "text/ch3.xhtml"];

describe("offering the resume point", () => {
  it.each([
    [{ href: "text/ch1.xhtml", position: 1, progression: 0.005 }, false],
    [{ href: "text/ch1.xhtml", progression: 0 }, false],
    [{ href: "text/ch2.xhtml", position: 1, progression: 0.005 }, true],
    [{ href: "text/ch1.xhtml", position: 2, progression: 0.005 }, true],
    [{ href: "text/ch1.xhtml", position: 1, progression: 0.02 }, true],
  ])("%j offered: %s", (point, offered) => {
    expect(worthOffering(parseResumePoint(JSON.stringify(point))!, order[0])).toBe(offered);
  });

  it.each([
    [JSON.stringify({ href: "a.xhtml", progression: 0.4, position: 7, type: "text/html", at: 5 }),
      { href: "a.xhtml", progression: 0.4, position: 7, type: "text/html", at: 5 }],
    [JSON.stringify({ href: "a.xhtml", progression: "0.4", position: null, type: 3 }), { href: "a.xhtml", progression: 0 }],
    [JSON.stringify({ href: "" }), null],
    [JSON.stringify([{ href: "a.xhtml" }]), null],
    ["{", null],
    [null, null],
  ])("stored %s reads as %j", (text, point) => {
    expect(parseResumePoint(text)).toEqual(point);
  });
});

describe("scraps", () => {
  it("reads only a list, keeps points with an href and sorts by position", () => {
    const text = JSON.stringify([
      { href: "b", position: 9, progression: 0.5, at: 2 },
      "junk",
      { position: 3 },
      { href: "a", progression: 0.1, at: 1 },
      { href: "c", position: 4, at: 3, type: "text/html" },
    ]);
    const scraps = sortByPosition(parseScraps(text));
    expect(scraps.map((s) => [s.href, s.position, s.type])).toEqual([
      ["a", undefined, "application/xhtml+xml"],
      ["c", 4, "text/html"],
      ["b", 9, "application/xhtml+xml"],
    ]);
    expect(parseScraps(JSON.stringify({ href: "a" }))).toEqual([]);
    expect(parseScraps("nope")).toEqual([]);
  });

  it("finds the scrap at the same href and position, two missing positions being equal", () => {
    const scraps = parseScraps(JSON.stringify([{ href: "a", at: 1 }, { href: "b", position: 4, at: 2 }]));
    expect(scrapAt(scraps, { href: "b", locations: { position: 4 } })).toBe(1);
    expect(scrapAt(scraps, { href: "a", locations: { progression: 0.3 } })).toBe(0);
    expect(scrapAt(scraps, { href: "b", locations: { position: 5 } })).toBe(-1);
    expect(scrapAt(scraps, null)).toBe(-1);
  });

  it("takes a reading point from a locator", () => {
    expect(readingPointOf({ href: "a", locations: { progression: 0.25, position: 3 } }, 99)).toEqual({
      href: "a", type: "application/xhtml+xml", progression: 0.25, position: 3, at: 99,
    });
    expect(readingPointOf({ href: "a", type: "text/html" }, 1)).toEqual({ href: "a", type: "text/html", progression: 0, at: 1 });
    expect(readingPointOf(null, 1)).toBeNull();
  });
});

describe("page number of a reading point", () => {
  const counting = { readingOrder: order, counts: [10, 4, 6], estimates: [10, 4, 6], someKnown: true, pagesPerScreen: 2 };
  it.each([
    [{ href: "text/ch1.xhtml", progression: 0 }, 1],
    [{ href: "text/ch2.xhtml", progression: 0.5 }, 25],
    [{ href: "ch3.xhtml#sec", progression: 1 }, 39],
    [{ href: "OEBPS/text/ch2.xhtml", progression: 0 }, 21],
    [{ href: "gone.xhtml", progression: 0 }, null],
  ])("%j is page %s", (point, page) => {
    expect(pageOfPoint(point, counting)).toBe(page);
  });

  it("is not computable before any count is measured", () => {
    expect(pageOfPoint({ href: order[0], progression: 0 }, { ...counting, someKnown: false })).toBeNull();
    expect(itemOfHref("text/ch2.xhtml#x", order)).toBe(1);
  });

  // The resume prompt's number is sure once its item and those before it are
  // measured; the items after it do not move it.
  it.each([
    [[10, 4, null], "text/ch2.xhtml", true, "마지막으로 읽던 25쪽 근처에서 이어볼까요?"],
    [[null, 4, 6], "text/ch2.xhtml", false, "마지막으로 읽던 ≈25쪽 근처에서 이어볼까요?"],
    [[10, null, 6], "text/ch2.xhtml#x", false, "마지막으로 읽던 ≈25쪽 근처에서 이어볼까요?"],
    [[10, 4, 6], "gone.xhtml", false, null],
  ])("with counts %j the page of %s is measured: %s", (counts, href, measured, text) => {
    const point = { href, progression: 0.5 };
    const mixed = { ...counting, counts };
    expect(pageOfPointMeasured(point, mixed)).toBe(measured);
    const page = pageOfPoint(point, mixed);
    expect(page === null ? null : resumePromptText(page, measured)).toBe(text);
  });

  it.each([
    [12, 340, true, "12 / 340쪽"],
    [12, 340, false, "≈12 / 340쪽"],
    [null, 340, true, "쪽 계산 중…"],
  ])("page %s of %i (all known %s) reads %s", (page, total, known, text) => {
    expect(scrapPageText(page, total, known)).toBe(text);
  });
});
