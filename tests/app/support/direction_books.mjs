// Books that do not run left to right, written for the real-window tests: a
// vertical-rl Japanese chapter (with ruby readings) and a right-to-left
// Hebrew chapter, each one chapter of several screens at 800 x 600; a
// vertical manual of many sections with figures and notes; a vertical novel
// of many chapters made of the corpus's kusamakura.
import { join } from "node:path";
import { crc32, deflateSync } from "node:zlib";
import { execFileSync } from "node:child_process";
import { corpusBook } from "./driver.mjs";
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

// A tiny grey PNG of the given size, as a book's figures are.
function greyPng(width, height) {
  const chunk = (kind, data) => {
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    out.write(kind, 4, "latin1");
    data.copy(out, 8);
    out.writeUInt32BE(crc32(Buffer.concat([Buffer.from(kind, "latin1"), data])), 8 + data.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 0, 0, 0, 0], 8);
  const rows = Buffer.alloc((width + 1) * height, 0xa0);
  for (let y = 0; y < height; y++) rows[y * (width + 1)] = 0;
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk("IHDR", header), chunk("IDAT", deflateSync(rows)), chunk("IEND", Buffer.alloc(0))]);
}

// Paragraphs of each item of the vertical manual: most a few screens, some
// a single line, a few very long, as the sections of a typesetting manual run.
export const manualLengths = (items) => Array.from({ length: items }, (_, i) => [1, 6, 14, 3, 40, 9, 2, 22, 120, 5][i % 10] + (i % 7));

/**
 * A vertical-rl Japanese manual of `items` sections: headings, paragraphs
 * with ruby and links to the next section, a note set as a table, and a
 * figure (a PNG with its size) every few sections, all in one style sheet.
 */
export function writeVerticalManual(file, { items = 160, identifier = "urn:test:vertical-manual" } = {}) {
  const css = `${VERTICAL_CSS}
body { padding: 2em 1em 2em 70px; margin: 0; font-family: sans-serif; }
h3 { font: 120% sans-serif; color: #005A9C; }
table.note td { border: 1px solid #999; padding: .2em; }
div.figure { margin: 1em 0; } div.caption { font-size: 80%; }`;
  const figures = Array.from({ length: Math.ceil(items / 4) }, (_, k) => ({ href: `image/fig${k + 1}.png`, type: "image/png", text: greyPng(120 + (k % 5) * 40, 100 + (k % 3) * 60) }));
  const chapters = manualLengths(items).map((paras, i) => {
    const body = [`<h3 id="s${i + 1}">${i + 1}. <span class="heading">第${i + 1}節の見出し</span></h3>`];
    for (let p = 0; p < paras; p++) {
      body.push(`<p>${japaneseParagraph(p + 1).slice(3, -4)}<a href="c${Math.min(items, i + 2)}.xhtml">次の節</a>を参照する．</p>`);
      if (p === 1) body.push(`<table class="note"><tr><td><p>注${i + 1}）</p></td><td><p>この節の注はJIS X 4051の規定による．</p></td></tr></table>`);
      if (p === 2 && i % 4 === 0) {
        const k = i / 4;
        body.push(`<div class="figure"><img alt="図 ${k + 1}" width="${120 + (k % 5) * 40}" height="${100 + (k % 3) * 60}" src="image/fig${k + 1}.png"/><div class="caption">図 ${k + 1}</div></div>`);
      }
    }
    return body.join("");
  });
  return writeEpub(file, {
    title: "縦組の手引き", language: "ja", identifier, direction: "rtl", dirOn: "none",
    files: [{ href: "manual.css", type: "text/css", text: css }, ...figures],
    head: '<link rel="stylesheet" type="text/css" href="manual.css"/>',
    chapters,
  });
}

/**
 * A vertical novel of `chapters` chapters made of the corpus's
 * kusamakura-preview.epub: its two chapters in turn, with its style sheet
 * and font, one contents entry per chapter. Null when the corpus book is
 * not there.
 */
export function writeVerticalNovel(file, { chapters = 13, identifier = "urn:test:vertical-novel" } = {}) {
  const { path, skip } = corpusBook("kusamakura-preview.epub");
  if (skip) return null;
  const read = (p) => execFileSync("unzip", ["-p", path, p]);
  const chapter = (name) => read(`EPUB/xhtml/${name}.xhtml`).toString().replace(/\.\.\/(css|images)\//g, "$1/");
  const texts = [chapter("一"), chapter("二")];
  const list = Array.from({ length: chapters }, (_, i) => ({ document: texts[i % 2] }));
  return writeEpub(file, {
    title: "草枕", language: "ja", identifier, direction: "rtl", dirOn: "none",
    files: [{ href: "css/vertical.css", type: "text/css", text: read("EPUB/css/vertical.css") },
      { href: "fonts/foobar.ttf", type: "application/vnd.ms-opentype", text: read("EPUB/fonts/foobar.ttf") }],
    chapters: list, toc: list.map((_, i) => ({ title: `第${i + 1}章`, href: `c${i + 1}.xhtml` })),
  });
}
