// @vitest-environment jsdom
// Ruby readings are left out of the text a search looks through and marks
// in, so a phrase written with furigana is found as it reads; highlights
// still see the text as before.
import { describe, expect, it } from "vitest";
import { bodyTextOf } from "../../../viewer/src/search/book_search";
import { frameTextOf, RUBY_ANNOTATIONS } from "../../../viewer/src/paint/frame_text";

const chapter = (body: string) =>
  `<?xml version="1.0" encoding="UTF-8"?><html xmlns="http://www.w3.org/1999/xhtml"><head><title>t</title></head><body>${body}</body></html>`;
const RUBY = "<p>智に働けば<ruby>角<rp>（</rp><rt>かど</rt><rp>）</rp></ruby>が立つ。<ruby>山路<rt>やまみち</rt></ruby>を登る</p>";

describe("text without ruby readings", () => {
  it("reads the phrase without its readings or their parentheses", () => {
    expect(bodyTextOf(chapter(RUBY), "application/xhtml+xml")).toBe("智に働けば角が立つ。山路を登る");
  });

  it("maps the phrase back to the chapter's own text nodes, readings between", () => {
    const doc = new DOMParser().parseFromString(chapter(RUBY), "application/xhtml+xml");
    const reading = frameTextOf(doc.body, RUBY_ANNOTATIONS);
    expect(reading.text).toBe("智に働けば角が立つ。山路を登る");
    expect(reading.nodes.map((n) => n.data)).toEqual(["智に働けば", "角", "が立つ。", "山路", "を登る"]);
    // Highlights keep reading the text as it always was.
    expect(frameTextOf(doc.body).text).toBe("智に働けば角（かど）が立つ。山路やまみちを登る");
  });
});
