// @vitest-environment jsdom
// Step paths written from a range and resolved back, over small XHTML
// chapters parsed as the navigator's frames hold them (comments and CDATA
// inside text runs, white space between blocks, nested inline elements), and
// the paths that must not resolve. Then the painter's fall-back: a record
// whose path no longer fits is found by its quote, white space and all.
import { describe, expect, it } from "vitest";
import { stepPathOfRange, resolveStepPath, stepPathResolver } from "../../../viewer/src/highlights/step_path";
import { paintFrame, registerHighlightSource, type PaintedRecord } from "../../../viewer/src/paint/painter";

const chapter = (body: string) =>
  new DOMParser().parseFromString(
    `<?xml version="1.0" encoding="UTF-8"?><html xmlns="http://www.w3.org/1999/xhtml"><head><title>t</title></head><body>${body}</body></html>`,
    "application/xhtml+xml",
  );

/** The text node of `doc` holding `needle` (CDATA included), searched in document order. */
function nodeWith(doc: Document, needle: string): CharacterData {
  const walker = doc.createTreeWalker(doc.documentElement, 4 | 8);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) if ((n as CharacterData).data.includes(needle)) return n as CharacterData;
  throw new Error(`no text node with ${needle}`);
}

/** A range's text, CDATA included (jsdom's own toString leaves CDATA out; browsers do not). */
function textOf(range: Range): string {
  const doc = range.startContainer.ownerDocument!;
  const walker = doc.createTreeWalker(doc.documentElement, 4 | 8);
  let text = "";
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (!range.intersectsNode(n)) continue;
    const data = (n as CharacterData).data;
    const from = n === range.startContainer ? range.startOffset : 0;
    const to = n === range.endContainer ? range.endOffset : data.length;
    text += data.slice(from, to);
  }
  return text;
}

/** A range from the first character of `from` to the last of `to`, each in its own text node. */
function rangeOf(doc: Document, from: string, to: string): Range {
  const a = nodeWith(doc, from);
  const b = nodeWith(doc, to);
  const range = doc.createRange();
  range.setStart(a, a.data.indexOf(from));
  range.setEnd(b, b.data.indexOf(to) + to.length);
  return range;
}

describe("step paths", () => {
  it.each([
    // body, first selected characters, last selected characters, path, selected text
    ["<p>Call me Ishmael.</p>", "ll", "me", "/4/2,/1:2,/1:7", "ll me"],
    ["<p>Some years ago</p><p>never mind how long</p>", "years", "never", "/4,/2/1:5,/4/1:5", "years agonever"],
    ["\n<h1>Title</h1>\n<p>Loomings</p>\n", "Loom", "ings", "/4/4,/1:0,/1:8", "Loomings"],
    // A comment neither takes an index nor splits the text around it.
    ["<p>Hello <!-- note --> world</p>", "wor", "ld", "/4/2,/1:7,/1:12", "world"],
    ["<p>one <![CDATA[two < three]]> four</p>", "two", "four", "/4/2,/1:4,/1:20", "two < three four"],
    // Nested inline elements: em is 2 in p, strong 2 in em, the text after em 3.
    ["<p>A <em>b <strong>c</strong> d</em> e</p>", "c", "c", "/4/2/2/2,/1:0,/1:1", "c"],
    ["<p>A <em>b <strong>c</strong> d</em> e</p>", " d", " e", "/4/2,/2/3:0,/3:2", " d e"],
    // A processing instruction is passed over like a comment; elements after
    // a run take one more, after an element two more.
    ["<div><?pi x?>x<span>y</span><b>z</b>w</div>", "z", "w", "/4/2,/4/1:0,/5:1", "zw"],
  ])("%s: %s..%s is %s", (body, from, to, path, text) => {
    const doc = chapter(body);
    const range = rangeOf(doc, from, to);
    expect(textOf(range)).toBe(text);
    expect(stepPathOfRange(range)).toBe(path);
    const back = resolveStepPath(doc, path);
    expect(back && textOf(back)).toBe(text);
    // Counted through the run, an offset at a node's end stays in that node:
    // the same place in the text, so it is the text that must agree.
    expect(stepPathOfRange(back!)).toBe(path);
  });

  it("writes a point between elements as the entry it stands before, and resolves it to that entry's start", () => {
    const doc = chapter("<p>first</p><!-- gap --><p>second</p>");
    const body = doc.querySelector("body")!;
    const range = doc.createRange();
    range.setStart(body, 1); // before the comment, so before the second paragraph's entry
    range.setEnd(nodeWith(doc, "second"), 3);
    expect(stepPathOfRange(range)).toBe("/4,/4,/4/1:3");
    expect(resolveStepPath(doc, "/4,/4,/4/1:3")?.toString()).toBe("sec");
  });

  it("accepts assertions and counts an offset past the run's end as its end", () => {
    const doc = chapter("<p id='x'>short</p>");
    expect(resolveStepPath(doc, "/4[body]/2[x],/1:1,/1:99")?.toString()).toBe("hort");
  });

  it.each([
    ["", "empty"],
    ["/4/2/1:3", "a single point is an empty range"],
    ["/4/2,/1:3,/1:3", "both ends in one place"],
    ["/4/2,/1:5,/1:2", "the end before the start"],
    ["/4/2,/1:3", "two pieces"],
    ["/4,/2/1:3,/4/1:5,/6", "four pieces"],
    ["/4/8,/1:0,/1:2", "no such child"],
    ["/4/2/1:2/2,/1:0,/1:1", "a step below a text run"],
    ["/4/2,,/1:3", "an empty start"],
    ["4/2,/1:0,/1:2", "a step without its slash"],
    ["/4/2,/1:x,/1:2", "an offset that is not a number"],
    ["/4/2,/1:0 ,/1:2", "a blank"],
  ])("%j does not resolve (%s)", (path) => {
    expect(resolveStepPath(chapter("<p>Call me Ishmael.</p>"), path)).toBeNull();
  });
});

describe("painting a record", () => {
  // The painter's view of a frame's window: its document and a stand-in for
  // the highlight registry, which jsdom lacks.
  class FakeHighlight {
    ranges: Range[];
    constructor(...ranges: Range[]) {
      this.ranges = ranges;
    }
  }
  function paint(doc: Document, records: PaintedRecord[]): string[][] {
    const registry = new Map<string, FakeHighlight>();
    registerHighlightSource({ recordsFor: () => records, stepPathResolver });
    paintFrame({ document: doc, CSS: { highlights: registry }, Highlight: FakeHighlight } as unknown as Window, "c.xhtml");
    return [0, 1, 2, 3].map((i) => registry.get(`hl-${i}`)?.ranges.map((r) => r.toString()) ?? []);
  }

  const doc = () =>
    chapter("<p>The whale,\n  the <i>white</i>   whale.</p><p>Another white whale.</p><p>One more white whale here.</p>");

  it("follows a path that fits, whatever the text says", () => {
    expect(paint(doc(), [{ text: "ignored", color: "#a9d4ff", cfi: "/4/2,/1:4,/1:9" }])[2]).toEqual(["whale"]);
  });

  it("finds the quote where the path no longer fits, with other white space than the document's", () => {
    const painted = paint(doc(), [
      { text: "whale, the white\twhale.", color: "#ffe08a", cfi: "/4/12,/1:0,/1:4" },
      { text: "white whale", color: "#f7b1d8", before: "One more", after: "here" },
      { text: "white whale", color: "#a8e6a1", before: "nowhere" },
      { text: "not in this chapter", color: "#ffe08a" },
      { text: "   ", color: "#ffe08a" },
    ]);
    expect(painted[0]).toEqual(["whale,\n  the white   whale."]);
    // With context, where the context fits; with context that fits nowhere, the first occurrence.
    expect(painted[3]).toEqual(["white whale"]);
    expect(painted[1]).toEqual(["white   whale"]);
  });

  it("paints a colour outside the palette in the first colour", () => {
    expect(paint(doc(), [{ text: "Another", color: "red" }])[0]).toEqual(["Another"]);
  });
});
