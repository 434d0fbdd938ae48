import { describe, expect, it } from "vitest";
import {
  bookStorageKeys,
  matchesQuery,
  sizeText,
  sortEntries,
  sortOrderFromStored,
} from "../../../viewer/src/library/rules";

describe("library search", () => {
  it.each([
    [{ title: "moby dick", author: null }, "  MOBY ", true],
    [{ title: "Moby Dick", author: "Herman Melville" }, "melville", true],
    [{ title: "Moby Dick", author: null }, "melville", false],
    // Decomposed jamo in the stored title match precomposed syllables typed by the reader.
    [{ title: "\u1112\u1161\u11AB\u1100\u1173\u11AF", author: null }, "한글", true],
    [{ title: "x", author: null }, "   ", true],
    [{ title: "ISTANBUL", author: null }, "istanbul", true],
  ])("%j against %j: %s", (entry, query, expected) => {
    expect(matchesQuery(entry, query)).toBe(expected);
  });
});

describe("library sort", () => {
  const e = (title: string, file: string, openedAt: number) => ({ title, file, openedAt });
  it("title order uses the Korean comparison, then the file name", () => {
    const sorted = sortEntries([e("하늘", "c", 0), e("가을", "z.epub", 0), e("가을", "a.epub", 0), e("나무", "b", 0)], "title");
    expect(sorted.map((x) => [x.title, x.file])).toEqual([
      ["가을", "a.epub"],
      ["가을", "z.epub"],
      ["나무", "b"],
      ["하늘", "c"],
    ]);
  });

  it("recent order is newest first, equal times by title", () => {
    const sorted = sortEntries([e("다", "1", 5), e("나", "2", 9), e("가", "3", 5)], "recent");
    expect(sorted.map((x) => x.title)).toEqual(["나", "가", "다"]);
  });

  it.each([
    ["title", "title"],
    ["recent", "recent"],
    ["TITLE", "recent"],
    [null, "recent"],
  ])("stored %j reads as %s", (stored, order) => {
    expect(sortOrderFromStored(stored)).toBe(order);
  });
});

describe("size text", () => {
  it.each([
    [0, "1 KB"],
    [1_048_575, "1024 KB"],
    [1_048_576, "1.0 MB"],
    [104_752_742, "99.9 MB"],
    [104_857_600, "100 MB"],
    [262_144_000, "250 MB"],
  ])("%d bytes is %s", (bytes, text) => {
    expect(sizeText(bytes)).toBe(text);
  });
});

describe("storage keys removed with a publication", () => {
  const keys = [
    "resume:urn:x",
    "scraps:urn:x",
    "highlights:urn:x",
    "screens:urn:x:abcd:1200x800",
    "screens:urn:x:",
    "resume:urn:xy",
    "screens:urn:xy:abcd",
    "zoom:urn:x",
    "pdf:urn:x",
    "library:sort",
  ];
  it("removes exactly the resume, scraps, highlights and screens keys of the identifier", () => {
    expect(bookStorageKeys(keys, "urn:x")).toEqual([
      "resume:urn:x",
      "scraps:urn:x",
      "highlights:urn:x",
      "screens:urn:x:abcd:1200x800",
      "screens:urn:x:",
    ]);
  });
  it("an empty identifier removes nothing", () => {
    expect(bookStorageKeys(["resume:", "screens::a"], "")).toEqual([]);
  });
});
