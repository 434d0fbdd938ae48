// @vitest-environment jsdom
// The text read aloud leaves ruby readings out, as search does: a word
// written with furigana is spoken as it reads, once, and the sentence's
// range still starts and ends on the base text around the readings.
import { describe, expect, it } from "vitest";
import { readFrameText, sentenceRange } from "../../../viewer/src/tts/frame_text";

function frameOf(body: string): Window {
  const doc = new DOMParser().parseFromString(
    `<html xmlns="http://www.w3.org/1999/xhtml" lang="ja"><head><title>t</title></head><body>${body}</body></html>`,
    "application/xhtml+xml",
  );
  return { document: doc, frameElement: null } as unknown as Window;
}

describe("read-aloud text of a chapter with ruby", () => {
  it("speaks the base text without its readings, and marks from the base text on", () => {
    const wnd = frameOf("<p>前置き。</p><p><ruby>漢<rp>(</rp><rt>かん</rt><rp>)</rp></ruby>字を<ruby>読<rt>よ</rt></ruby>む。次の文。</p>");
    const model = readFrameText(wnd, "c1.xhtml", "ja")!;
    expect(model.sentences.map((s) => s.text)).toEqual(["前置き。", "漢字を読む。", "次の文。"]);
    const range = sentenceRange(model, 1)!;
    expect([range.startContainer.textContent, range.startOffset]).toEqual(["漢", 0]);
    expect([range.endContainer.textContent, range.endOffset]).toEqual(["む。次の文。", 2]);
    const next = sentenceRange(model, 2)!;
    expect(next.toString()).toBe("次の文。");
  });
});
