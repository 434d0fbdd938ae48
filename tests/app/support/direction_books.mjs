// Books that do not run left to right, written for the real-window tests: a
// vertical-rl Japanese chapter (with ruby readings) and a right-to-left
// Hebrew chapter, each one chapter of several screens at 800 x 600.
import { join } from "node:path";
import { writeEpub } from "./fixture_epub.mjs";

// Short sentences, so that a system voice gets through a screen quickly.
export const japaneseParagraph = (i) => `<p>これは第${i}段の文です。<ruby>縦<rp>（</rp><rt>たて</rt><rp>）</rp></ruby>に書かれた第${i}段の行が右から左へ進みます。</p>`;
export const hebrewParagraph = (i) => `<p>זהו משפט ${i}. הטקסט ${i} נכתב מימין לשמאל.</p>`;
const VERTICAL_CSS = "html { writing-mode: vertical-rl; -epub-writing-mode: vertical-rl; -webkit-writing-mode: vertical-rl; }";

export function writeVerticalBook(dir) {
  return writeEpub(join(dir, "vertical.epub"), {
    title: "縦書き", language: "ja", identifier: "urn:test:vertical-read-aloud", direction: "rtl", dirOn: "none",
    files: [{ href: "vertical.css", type: "text/css", text: VERTICAL_CSS }],
    head: '<link rel="stylesheet" type="text/css" href="vertical.css"/>',
    chapters: [Array.from({ length: 60 }, (_, i) => japaneseParagraph(i + 1)).join("")],
  });
}

export function writeRightToLeftBook(dir) {
  return writeEpub(join(dir, "rtl.epub"), {
    title: "ספר", language: "he", identifier: "urn:test:rtl-read-aloud", direction: "rtl", dirOn: "html",
    chapters: [Array.from({ length: 90 }, (_, i) => hebrewParagraph(i + 1)).join("")],
  });
}
