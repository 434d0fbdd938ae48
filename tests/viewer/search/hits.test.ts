import { describe, expect, it } from "vitest";
import { hitsInItem, snippetAround, snippetParts } from "../../../viewer/src/search/hits";
import { contextSearch, lowerSameLength, normalizeWithMap, occurrences } from "../../../viewer/src/paint/frame_text";
import { hrefOfBase } from "../../../viewer/src/paint/painter";

describe("snippets", () => {
  const text = "0123456789".repeat(10);
  it.each([
    // hit start, end, expected snippet: a cut inside a word shows "…"
    [50, 55, "…" + text.slice(20, 85) + "…"],
    [5, 8, text.slice(0, 38) + "…"],
    [90, 100, "…" + text.slice(60, 100)],
  ])("a hit at %i..%i shows 30 characters either side, cut at the text's ends", (start, end, snippet) => {
    expect(snippetAround(text, start, end)).toBe(snippet);
  });

  it.each([
    // text, expected snippet of its "whale": "…" only where a cut splits a word, in any script
    ["x".repeat(9) + " " + "y".repeat(30) + "whale" + "z".repeat(29) + ", and more", "y".repeat(30) + "whale" + "z".repeat(29) + ","],
    ["x".repeat(9) + "y".repeat(31) + "whale" + "z".repeat(30) + "zz", "…" + "y".repeat(30) + "whale" + "z".repeat(30) + "…"],
    ["바다의 고래와 " + "큰".repeat(40) + "whale", "…" + "큰".repeat(30) + "whale"],
  ])("%j", (t, snippet) => {
    const at = t.indexOf("whale");
    expect(snippetAround(t, at, at + 5)).toBe(snippet);
  });

  it("shows line breaks and tabs as single blanks", () => {
    expect(snippetAround("Call me\n\n\tIshmael. Some  years", 8, 15)).toBe("Call me Ishmael. Some years");
  });

  it("marks the first occurrence of the query, compared in lower case", () => {
    expect(snippetParts("the White Whale and the whale", " whale ")).toEqual({ before: "the White ", mark: "Whale", after: " and the whale" });
    expect(snippetParts("no hit here", "whale")).toBeNull();
    expect(snippetParts("anything", "  ")).toBeNull();
  });
});

describe("hits in an item", () => {
  it("finds non-overlapping hits in lower case and places each at a position by its share of the text", () => {
    const text = "Aaaa bbbb AAAA cccc aaaa"; // 24 characters over positions 11..14
    const hits = hitsInItem(text, "aa", [11, 12, 13, 14], 100);
    expect(hits.map((h) => h.position)).toEqual([11, 11, 12, 13, 14, 14]);
    expect(hitsInItem(text, "aa", [11, 12, 13, 14], 4)).toHaveLength(4);
    expect(hitsInItem(text, "aa", [], 10).map((h) => h.position)).toEqual([0, 0, 0, 0, 0, 0]);
    expect(hitsInItem(text, "", [1], 10)).toEqual([]);
  });

  it("quotes each hit as written, with 32 characters either side, and its share of the text", () => {
    const text = "x".repeat(40) + "The Whale" + "y".repeat(40);
    const [hit] = hitsInItem(text, "whale", [1, 2], 10);
    expect(hit.quote).toEqual({ highlight: "Whale", before: "x".repeat(28) + "The ", after: "y".repeat(32) });
    expect(hit.progression).toBeCloseTo(44 / 89);
    expect(hitsInItem("whale", "whale", [1], 1)[0].quote).toEqual({ highlight: "whale", before: "", after: "" });
  });

  it("keeps offsets of the original text where lower case would change the length", () => {
    const text = "İstanbul whale";
    expect(lowerSameLength(text)).toHaveLength(text.length);
    expect(hitsInItem(text, "whale", [1], 10)[0].snippet).toBe("İstanbul whale");
  });
});

describe("frame text", () => {
  it("collapses white space and maps every character back to the raw text", () => {
    expect(normalizeWithMap("  a \n b  c ")).toEqual({ text: "a b c", map: [2, 3, 6, 7, 9] });
    expect(normalizeWithMap("\t \n")).toEqual({ text: "", map: [] });
  });

  it("finds at most the asked number of occurrences, without overlap", () => {
    expect(occurrences("aaaa", "aa", 50)).toEqual([0, 2]);
    expect(occurrences("Whale whale WHALE", "whale", 2)).toEqual([0, 6]);
    expect(occurrences("x", "", 5)).toEqual([]);
  });

  it.each([
    ["the cat and the cat sat", "cat", undefined, undefined, 4],
    ["the cat and the cat sat", "cat", "the", "sat", 16],
    ["the cat and the cat sat", "cat", "and  the", undefined, 16],
    ["the cat and the cat sat", "cat", "nothing", undefined, 4],
    ["the cat", "dog", undefined, undefined, -1],
    ["aaa", "aa", "a", undefined, 1],
  ])("in %j the quote %j (before %j, after %j) is at %i", (text, quote, before, after, at) => {
    expect(contextSearch(text, quote, before, after)).toBe(at);
  });

  it.each([
    ["blob:app://localhost/x", null],
    ["epub://localhost/t/OPS/ch2.xhtml?x=1#top", "OPS/ch2.xhtml"],
    ["epub://localhost/t/OPS/ch1.xhtml", "OPS/ch1.xhtml"],
    // A base address is percent-encoded; a reading-order href need not be.
    ["epub://localhost/t/EPUB/xhtml/%E4%B8%80.xhtml", "EPUB/xhtml/一.xhtml"],
    ["epub://localhost/t/EPUB/xhtml/%E4%BA%8C.xhtml", null],
  ])("a frame based at %s shows %s", (base, href) => {
    expect(hrefOfBase(base, ["OPS/ch1.xhtml#a", "OPS/ch2.xhtml", "EPUB/xhtml/一.xhtml"])).toBe(href);
  });
});
