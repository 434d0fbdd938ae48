// @vitest-environment jsdom
// The stand-in of an item whose frame has not painted: its text paragraph
// by paragraph, headings at their level, each block's text once, and it
// never changes the height of its block.
import { describe, expect, it } from "vitest";
import { buildStandIn, standInParagraphs } from "../../../viewer/src/scroll/stand_in";

const XHTML = "application/xhtml+xml";
const chapter = (body: string) =>
  `<?xml version="1.0" encoding="UTF-8"?><html xmlns="http://www.w3.org/1999/xhtml"><head><title>Title</title><style>p{}</style></head><body>${body}</body></html>`;

describe("stand-in paragraphs", () => {
  it.each([
    {
      name: "headings keep their level, paragraphs and list items are paragraphs, white space is tidied",
      body: "<h1>Chapter 1</h1><p>Call me\n   Ishmael.</p><ul><li>one</li></ul><h3>Aside</h3>",
      want: [{ tag: "h1", text: "Chapter 1" }, { tag: "p", text: "Call me Ishmael." }, { tag: "p", text: "one" }, { tag: "h3", text: "Aside" }],
    },
    {
      name: "blocks inside another stand for it, each once",
      body: "<blockquote><p>inner</p><p>more</p></blockquote><li><p>item</p></li>",
      want: [{ tag: "p", text: "inner" }, { tag: "p", text: "more" }, { tag: "p", text: "item" }],
    },
    {
      name: "empty blocks are left out",
      body: "<p> </p><p>text</p>",
      want: [{ tag: "p", text: "text" }],
    },
    {
      name: "text outside any paragraph stands as one, without the head's",
      body: "<div>loose <span>words</span></div>",
      want: [{ tag: "p", text: "loose words" }],
    },
    {
      name: "ruby readings, scripts and styles in the body are not text on the line",
      body: "<p><ruby>漢<rp>(</rp><rt>かん</rt><rp>)</rp></ruby>字を読む。<script>var x = 1;</script><style>p{}</style></p>",
      want: [{ tag: "p", text: "漢字を読む。" }],
    },
    { name: "no text, no stand-in", body: "<div><img src='a.png'/></div>", want: [] },
  ])("$name", ({ body, want }) => {
    expect(standInParagraphs(chapter(body), XHTML)).toEqual(want);
  });

  it("a resource that does not parse has no stand-in; an HTML one parses as HTML", () => {
    expect(standInParagraphs("<html><body><p>unclosed", XHTML)).toEqual([]);
    expect(standInParagraphs("<html><body><p>unclosed", "text/html")).toEqual([{ tag: "p", text: "unclosed" }]);
  });

  it("lies over its block, clipped to it, out of the way of the pointer and of assistive technology", () => {
    const el = buildStandIn([{ tag: "h1", text: "Chapter 1" }, { tag: "p", text: "Call me Ishmael." }], {
      root: "background-color:rgb(255, 255, 255);",
      body: "padding-left:10px;",
      tags: { p: "text-indent:20px;" },
    });
    expect(el.style.position).toBe("absolute");
    expect(el.style.overflow).toBe("hidden");
    expect(el.style.pointerEvents).toBe("none");
    expect(el.getAttribute("aria-hidden")).toBe("true");
    expect(el.style.backgroundColor).toBe("rgb(255, 255, 255)");
    const [h1, p] = [...el.firstElementChild!.children] as HTMLElement[];
    expect([h1.localName, h1.textContent, h1.style.textIndent]).toEqual(["h1", "Chapter 1", ""]);
    expect([p.localName, p.textContent, p.style.textIndent]).toEqual(["p", "Call me Ishmael.", "20px"]);
  });
});
