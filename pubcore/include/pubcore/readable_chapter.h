// A chapter as a lenient reader shows it. The web view's XML parser shows
// nothing at all of an XHTML chapter that is not well-formed (an undeclared
// "&nbsp;", an unclosed "<br>", mismatched tags), and its layout holds the
// window for seconds on a chapter far larger or deeper than any book needs,
// or on one unbroken run of megabytes. Such a chapter is read here as HTML
// (named entities resolve, tags close as HTML parsers close them) and
// written out again as well-formed markup within bounds: cut at a size that
// lays out within a second, nested no deeper than the parser's depth limit,
// with a break opportunity in every overlong run; a cut ends with a note
// that says so. A chapter with nothing in it that could be shown is told
// apart, for the caller to put a page of its own in its place. A chapter
// that needs none of this is left exactly as it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pubcore {

struct ChapterBounds {
    // Bytes of the document handed on. Laid out in pages by the reader, a
    // dense chapter (short paragraphs) of 256 KiB held the window for 0.9 s
    // on an idle machine and 1.3 s on a busy one, 512 KiB for 3 s, 1 MiB
    // for 7 s: half of the largest size within a second leaves room for a
    // busy machine and a slower one.
    size_t bytes = 128u << 10;
    // Characters in a row with no break opportunity (no white space, none
    // of the scripts that break lines without spaces): longer runs get an
    // invisible break opportunity. No word or address comes near it.
    size_t run = 1000;
};

// The sentences a reduced chapter ends with, in the reader's language.
struct ChapterNotes {
    std::string cut;   // the chapter went on past the size bound
    std::string deep;  // the chapter nested past the depth bound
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
};

// `html`: the chapter is read as HTML (a text/html item), whose parser
// takes anything; only the bounds apply then, and the text written is
// HTML. Otherwise it is XHTML, written out as XHTML in UTF-8.
ReadableChapter readable_chapter(std::string_view bytes, bool html, const ChapterNotes& notes,
                                 const ChapterBounds& bounds = {});

}  // namespace pubcore
