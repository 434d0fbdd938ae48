// A chapter as a lenient reader shows it. The web view's XML parser shows
// nothing at all of an XHTML chapter that is not well-formed (an undeclared
// "&nbsp;", an unclosed "<br>", mismatched tags), and its layout holds the
// window for seconds on a chapter far larger or deeper than any book needs,
// or on one unbroken run of megabytes. Such a chapter is read here as HTML
// (named entities resolve, tags close as HTML parsers close them) and
// written out again as well-formed markup within bounds: past the element
// bound the rest goes on as plain text, cut at a size that lays out within a
// second, nested no deeper than the parser's depth limit, with a break
// opportunity in every overlong run; each reduction comes with a note that
// says so. A chapter with nothing in it that could be shown is told
// apart, for the caller to put a page of its own in its place. A chapter
// that needs none of this is left exactly as it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pubcore {

struct ChapterBounds {
    // What the window lays out in pages within a second. The cost is in
    // the elements (each is styled) far more than in the text: short
    // paragraphs held the window 0.9 s idle and 1.3 s busy at 256 KiB (some
    // 3,600 of them), 3 s at 512 KiB, 7 s at 1 MiB; 512 KiB of prose in
    // 1,200 paragraphs, cut 2,000 elements into 50 MB of short ones, and
    // 512 KiB in one paragraph each held it 0.1 to 0.3 s. Past the size
    // bound the chapter is cut. Past the element bound a long chapter (a
    // long one of a real book, a poem with a break a line) goes on to the
    // size bound as plain text, all in one element that keeps its lines
    // with `white-space: pre-line`: each block's text and each break begin
    // a line, indented as the page indents its paragraphs; pictures, links
    // and styling are left out, and a note where the plain text begins says
    // so. One element costs the window little whatever
    // its text: 1,900 short paragraphs (95 KiB) and 400 KiB more of them
    // as plain text (9,000 paragraphs) held it 0.3 s busy.
    size_t bytes = 512u << 10;
    size_t elements = 2000;
    // Characters in a row with no break opportunity (no white space, none
    // of the scripts that break lines without spaces): longer runs get an
    // invisible break opportunity. No word or address comes near it.
    size_t run = 1000;
};

// The sentences a reduced chapter ends with, in the reader's language.
struct ChapterNotes {
    std::string cut;   // the chapter went on past the size bound
    std::string deep;  // the chapter nested past the depth bound
    std::string plain; // the chapter went on past the element bound, as plain text
};

enum class ChapterForm {
    as_it_is,         // the bytes are fine as they are
    rewritten,        // `text` holds the chapter to hand on instead
    nothing_to_show,  // no text, no picture: nothing a page could show
};

struct ReadableChapter {
    ChapterForm form = ChapterForm::as_it_is;
    std::string text;
    bool cut = false;   // ended early at the size bound
    bool deep = false;  // ended early at the depth bound
    bool plain = false; // went on past the element bound as plain text
};

// `html`: the chapter is read as HTML (a text/html item), whose parser
// takes anything; only the bounds apply then, and the text written is
// HTML. Otherwise it is XHTML, written out as XHTML in UTF-8.
ReadableChapter readable_chapter(std::string_view bytes, bool html, const ChapterNotes& notes,
                                 const ChapterBounds& bounds = {});

}  // namespace pubcore
