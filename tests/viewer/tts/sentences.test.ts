import { describe, expect, it } from "vitest";
import { MAX_SENTENCE, splitSentences } from "../../../viewer/src/tts/sentences";
import { locateSpan, normalizeWithBreaks } from "../../../viewer/src/tts/normalize";

const texts = (t: string) => splitSentences(t).map((s) => s.text);

describe("sentence splitting", () => {
  it.each([
    ["Dr. Kim went home. It rained.", ["Dr. Kim went home.", "It rained."]],
    ["It costs 3.50 dollars.", ["It costs 3.50 dollars."]],
    ["J. R. R. wrote books. Then he slept.", ["J. R. R. wrote books.", "Then he slept."]],
    ["See e.g. the map, etc. and Fig. 3 too.", ["See e.g. the map, etc. and Fig. 3 too."]],
    ["Mrs. Smith came at 10 a.m. today.", ["Mrs. Smith came at 10 a.m. today."]],
    ["Version 2.0.1 is out.End.Next", ["Version 2.0.1 is out.End.Next"]],
    ["好。然后", ["好。", "然后"]],
    ["日本語です！次へ？はい", ["日本語です！", "次へ？", "はい"]],
    // A strong terminator followed by more terminators: one run, and the scan moves past it.
    ["何だって！？本当か。", ["何だって！？", "本当か。"]],
    ["そうか。……それで", ["そうか。……", "それで"]],
    ["Fine!。 Next", ["Fine!。", "Next"]],
    ['He said "Really?!" and left.', ['He said "Really?!"', "and left."]],
    ["(Look!) Then go.", ["(Look!)", "Then go."]],
    ["그는 물었다. “정말?” 그녀가 답했다.", ["그는 물었다.", "“정말?”", "그녀가 답했다."]],
    ["「行くの？」と聞いた。", ["「行くの？」", "と聞いた。"]],
    ["Wait... what? No… fine‥ ok", ["Wait...", "what?", "No…", "fine‥", "ok"]],
    ["1. First item", ["1.", "First item"]],
    ["Line one\nLine two\r\nLine three", ["Line one", "Line two", "Line three"]],
    ["  padded  \n\n  ", ["padded"]],
    ["", []],
    ["\u200b \u2060\n", []],
  ])("%j", (text, expected) => {
    expect(texts(text)).toEqual(expected);
  });

  it("cuts a long run without punctuation at white space, at most 160 characters a piece", () => {
    const text = "abcd ".repeat(80).trim();
    const parts = texts(text);
    expect(parts.every((p) => p.length <= MAX_SENTENCE && p.length > 64)).toBe(true);
    expect(parts.join(" ")).toBe(text);
    expect(parts.every((p) => p.endsWith("abcd"))).toBe(true);
  });

  it("prefers a comma inside the window over white space", () => {
    const text = "a".repeat(90) + "," + " b".repeat(150);
    expect(texts(text)[0]).toBe("a".repeat(90) + ",");
  });

  it("cuts a run with neither at 160 characters, never inside a surrogate pair", () => {
    expect(texts("가".repeat(400)).map((p) => p.length)).toEqual([160, 160, 80]);
    const emoji = "x" + "😀".repeat(100);
    const parts = texts(emoji);
    expect(parts.join("")).toBe(emoji);
    expect(parts.every((p) => !/^[\udc00-\udfff]|[\ud800-\udbff]$/.test(p))).toBe(true);
  });

  it("keeps offsets into the text after trimming", () => {
    const text = "  One.   Two?  ";
    for (const s of splitSentences(text)) expect(text.slice(s.start, s.end)).toBe(s.text);
  });
});

describe("normalisation with block breaks", () => {
  it("puts a line feed between blocks with no white space, and maps it to the next character", () => {
    const n = normalizeWithBreaks("TitleText", [5]);
    expect(n.text).toBe("Title\nText");
    expect(n.map).toEqual([0, 1, 2, 3, 4, 5, 5, 6, 7, 8]);
  });

  it("turns a white-space run into a line feed only when a block boundary lies in it or at its end", () => {
    expect(normalizeWithBreaks("A.  \n B.", []).text).toBe("A. B.");
    expect(normalizeWithBreaks("A.  \n B.", [4]).text).toBe("A.\nB.");
    expect(normalizeWithBreaks("A.   B.", [5]).text).toBe("A.\nB.");
    const n = normalizeWithBreaks("\n  Hi \t there \n", [0, 14]);
    expect(n.text).toBe("Hi there");
    expect(n.map).toEqual([3, 4, 5, 8, 9, 10, 11, 12]);
  });

  it("locates a span among text pieces by their lengths", () => {
    // "ab" "cde" "" "f"
    const lengths = [2, 3, 0, 1];
    expect(locateSpan(lengths, 1, 4)).toEqual({ start: { index: 0, offset: 1 }, end: { index: 1, offset: 2 } });
    expect(locateSpan(lengths, 2, 5)).toEqual({ start: { index: 1, offset: 0 }, end: { index: 1, offset: 3 } });
    expect(locateSpan(lengths, 5, 6)).toEqual({ start: { index: 3, offset: 0 }, end: { index: 3, offset: 1 } });
    expect(locateSpan(lengths, 4, 9)).toBeNull();
  });
});
