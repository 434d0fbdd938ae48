// Chapters as a lenient reader reads them: what is well-formed and within
// bounds is left as it is; what is not is written out again as a chapter the
// strict XML reading takes, reduced to the bounds with a note that says so;
// what holds nothing to show is told apart.
#include <gtest/gtest.h>

#include <string>

#include "pubcore/readable_chapter.h"
#include "pubcore/xml.h"

using pubcore::ChapterForm;

namespace {

// The notes passed to every call; the cases look for "[cut]" where text was dropped to fit,
// "[deep]" where nesting was reduced and "[plain]" where the rest went on as plain text.
const pubcore::ChapterNotes kNotes{"[cut]", "[deep]", "[plain]"};

// Wraps body in a minimal XHTML document; a second argument replaces the XML declaration, as the
// cases do for an internal DTD subset or an ISO-8859-1 declaration.
std::string xhtml(const std::string& body, const std::string& prolog = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") {
    return prolog + "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title></head><body>" + body +
           "</body></html>";
}

// Builds n opening tags, the word "deep", then n closing tags, well-formed at any depth:
// nested("b", 2) gives "<b><b>deep</b></b>".
std::string nested(const std::string& tag, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += "<" + tag + ">";
    s += "deep";
    for (size_t i = 0; i < n; ++i) s += "</" + tag + ">";
    return s;
}

// Appends whole copies of unit until at least bytes are reached, so the result can overshoot by up
// to unit.size() - 1 bytes; the reserve covers that. For example, repeated("ab", 3) is "abab".
std::string repeated(const std::string& unit, size_t bytes) {
    std::string s;
    s.reserve(bytes + unit.size());
    while (s.size() < bytes) s += unit;
    return s;
}

// The longest run of characters below U+0E00 with no white space or break opportunity.
size_t longest_run(const std::string& s) {
    // Counts characters, not bytes: a zero-width space (E2 80 8B), a space, a newline or either
    // angle bracket ends a run, and UTF-8 continuation bytes add nothing. A tab does not end a
    // run, and tag names count as runs too. For "ab<xy>cde" the runs are 2, 2 and 3, so the result
    // is 3.
    size_t run = 0, longest = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (s.compare(i, 3, "\xE2\x80\x8B") == 0 || c == ' ' || c == '\n' || c == '<' || c == '>') {
            run = 0;
        } else if ((c & 0xC0) != 0x80) {
            longest = std::max(longest, ++run);
        }
    }
    return longest;
}

// Counts each '<' followed by a letter: start and empty-element tags count, but end tags,
// comments, declarations and processing instructions do not, so "<p>a<br/></p>" gives 2. The at +
// 1 check stops at a '<' in the last byte.
size_t start_tags(const std::string& s) {
    size_t n = 0;
    for (size_t at = s.find('<'); at != std::string::npos && at + 1 < s.size(); at = s.find('<', at + 1))
        if (std::isalpha(static_cast<unsigned char>(s[at + 1]))) ++n;
    return n;
}

// Joins before, the number and after for 1 through n, so a case can look for its last item by
// number: numbered("<p>", "</p>", 2) is "<p>1</p><p>2</p>".
std::string numbered(const std::string& before, const std::string& after, size_t n) {
    std::string s;
    for (size_t i = 1; i <= n; ++i) s += before + std::to_string(i) + after;
    return s;
}

}  // namespace

TEST(ReadableChapter, EachShapeIsLeftRewrittenOrToldEmpty) {
    const size_t bound = pubcore::ChapterBounds{}.bytes;
    struct Case {
        std::string what, bytes;
        ChapterForm form;
        std::vector<std::string> shows;  // in the text written
        bool cut = false, deep = false;
    };
    // The first four cases are expected back as they are, the one with a declared entity included.
    // The short paragraphs, pictures and poem lines must go on as plain text, and the malformed
    // and Latin-1 ones must be written out well-formed in UTF-8. Only the huge cases set cut and
    // only the deeply nested ones set deep.
    const std::vector<Case> cases = {
        {"well-formed", xhtml("<p>Call me Ishmael.</p>"), ChapterForm::as_it_is, {}},
        {"a declared entity", xhtml("<p>&me;</p>", "<!DOCTYPE html [<!ENTITY me \"Moby\">]>"), ChapterForm::as_it_is, {}},
        {"long text in a script that breaks without spaces", xhtml("<p>" + repeated("吾輩は猫である。", 15000) + "</p>"),
         ChapterForm::as_it_is, {}},
        {"400 KB of prose in 1,000 paragraphs", xhtml(repeated("<p>" + repeated("Call me Ishmael, some years ago. ", 396) + "</p>", 400u << 10)),
         ChapterForm::as_it_is, {}},
        {"3,000 short paragraphs", xhtml(repeated("<p>A short one.</p>", 3000 * 18)), ChapterForm::rewritten,
         {"<p>A short one.</p>", "[plain]", "A short one.\nA short one.</div>"}},
        {"5,000 short paragraphs", xhtml(numbered("<p>Paragraph ", ".</p>\n", 5000)), ChapterForm::rewritten,
         {"<p>Paragraph 1.</p>", "[plain]", "Paragraph 4999.\nParagraph 5000.</div>"}},
        {"3,000 pictures", xhtml(numbered("<p><img src=\"", ".png\" alt=\"\"/></p>", 3000)), ChapterForm::rewritten,
         {"<img src=\"1.png\"", "[plain]"}},
        {"a poem of 3,000 lines in spans, one break a line",
         xhtml("<p>" + numbered("<span class=\"l\">Line\n  ", "</span><br/>", 3000) + "</p><p>Last <i>stanza</i></p>"),
         ChapterForm::rewritten, {"[plain]", "Line 2999\nLine 3000\nLast stanza</div>"}},
        {"an undeclared entity and an unclosed tag", xhtml("<p>An&nbsp;undeclared entity and an unclosed<br> tag</p>"),
         ChapterForm::rewritten, {"An\xC2\xA0undeclared", "unclosed<br/> tag"}},
        {"mismatched tags", xhtml("<p>unclosed paragraph <b>bold</p><p>next</p>"), ChapterForm::rewritten,
         {"<b>bold</b>", "next"}},
        {"an undeclared prefix", xhtml("<section epub:type=\"chapter\"><p>x &mdash; y</p></section>"),
         ChapterForm::rewritten, {"x \xE2\x80\x94 y"}},
        {"an HTML name beside a namespaced picture",
         xhtml("<p>A&nbsp;B</p><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"><rect width=\"4\" height=\"4\"/></svg>"),
         ChapterForm::rewritten, {"<svg xmlns=\"http://www.w3.org/2000/svg\"", "<rect "}},
        {"in Latin-1", xhtml("<p>caf\xE9&nbsp;<br></p>", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"),
         ChapterForm::rewritten, {"caf\xC3\xA9"}},
        {"eleven bytes of garbage", std::string("\x89\x00\xFE\x13\x37\x00\xDE\xAD\xBE\xEF\x07", 11),
         ChapterForm::nothing_to_show, {}},
        {"no byte at all", "", ChapterForm::nothing_to_show, {}},
        {"white space", "\xEF\xBB\xBF \n\t ", ChapterForm::nothing_to_show, {}},
        {"malformed, with no text", "<html><body><p></body>", ChapterForm::nothing_to_show, {}},
        {"one word of 5 MB", xhtml("<h1>Word</h1><p>" + std::string(5u << 20, 'x') + "</p>"), ChapterForm::rewritten,
         {"<h1>Word</h1>", "\xE2\x80\x8B", "[cut]"}, true},
        {"50 MB on one line", xhtml("<h1>Line</h1>" + repeated("<p>All work and no play makes Jack a dull boy.</p>", 50u << 20)),
         ChapterForm::rewritten, {"<h1>Line</h1>", "[plain]", "[cut]"}, true},
        {"100,000 nested div", xhtml("<h1>Divs</h1>" + nested("div", 100000)), ChapterForm::rewritten,
         {"<h1>Divs</h1>", "[deep]"}, false, true},
        {"100,000 nested span", xhtml("<h1>Spans</h1><p>" + nested("span", 100000) + "</p>"), ChapterForm::rewritten,
         {"<h1>Spans</h1>", "[deep]"}, false, true},
        {"nothing but 100,000 nested span", xhtml(nested("span", 100000)), ChapterForm::rewritten, {"[deep]"}, false, true},
        {"a million nested div", xhtml("<h1>Million</h1>" + nested("div", 1000000)), ChapterForm::rewritten,
         {"<h1>Million</h1>", "[deep]"}, false, true},
    };
    for (const auto& c : cases) {
        // false marks the chapter as not HTML; the next test passes true.
        auto r = pubcore::readable_chapter(c.bytes, false, kNotes);
        // ASSERT ends the whole test at the first case whose form differs, so the cases after it
        // go unchecked.
        ASSERT_EQ(r.form, c.form) << c.what;
        EXPECT_EQ(r.cut, c.cut) << c.what;
        EXPECT_EQ(r.deep, c.deep) << c.what;
        if (r.form != ChapterForm::rewritten) continue;
        // What is written is a chapter the strict reading takes as it is.
        auto strict = pubcore::check_xml_as_is(r.text);
        EXPECT_TRUE(strict.ok()) << c.what << ": " << (strict.ok() ? "" : strict.error()) << "\n" << r.text.substr(0, 600);
        // Three bounds of a default ChapterBounds apply: size in bytes, start tags as start_tags
        // counts them, and the longest unbroken run as longest_run counts it.
        EXPECT_LE(r.text.size(), bound) << c.what;
        EXPECT_LE(start_tags(r.text), pubcore::ChapterBounds{}.elements) << c.what;
        EXPECT_LE(longest_run(r.text), pubcore::ChapterBounds{}.run) << c.what;
        for (const auto& s : c.shows) EXPECT_NE(r.text.find(s), std::string::npos) << c.what << ": no " << s;
        // Written out again, it stays as it is.
        EXPECT_EQ(pubcore::readable_chapter(r.text, false, kNotes).form, ChapterForm::as_it_is) << c.what;
    }
}

TEST(ReadableChapter, AnHtmlChapterIsHeldOnlyToTheBoundsAndStaysHtml) {
    // Neither the bare <br> nor &nbsp; would pass the strict XML reading, yet with the HTML flag
    // set the chapter comes back as it is.
    const std::string unclosed = "<!DOCTYPE html><html><body><p>unclosed &nbsp;<br></body></html>";
    EXPECT_EQ(pubcore::readable_chapter(unclosed, true, kNotes).form, ChapterForm::as_it_is);
    // Two MB of one word is expected to exceed the bounds, so the HTML chapter is rewritten and
    // marked cut.
    auto big = pubcore::readable_chapter("<!DOCTYPE html><html><body><style>p > b { color: red }</style><p>" +
                                             std::string(2u << 20, 'x') + "</p></body></html>",
                                         true, kNotes);
    ASSERT_EQ(big.form, ChapterForm::rewritten);
    EXPECT_TRUE(big.cut);
    EXPECT_TRUE(big.text.starts_with("<!DOCTYPE html>"));
    // A style sheet is HTML's raw text: written as it is, not escaped.
    EXPECT_NE(big.text.find("p > b { color: red }"), std::string::npos);
    // The cut note ends the paragraph that was cut, just before its end tag.
    EXPECT_NE(big.text.find("[cut]</p>"), std::string::npos);
}

TEST(ReadableChapter, PastTheElementBoundEveryParagraphGoesOnWholeAsPlainText) {
    // Five thousand paragraphs, each holding a b element, make ten thousand start tags in the
    // body, which is expected to pass the element bound; nothing is cut.
    auto r = pubcore::readable_chapter(xhtml(numbered("<p>Paragraph <b>", "</b>.</p>", 5000)), false, kNotes);
    ASSERT_EQ(r.form, ChapterForm::rewritten);
    EXPECT_TRUE(r.plain);
    EXPECT_FALSE(r.cut);
    std::string shown;
    bool in_tag = false;
    for (char c : r.text) {
        // Keeps only the characters outside tags, so each "Paragraph i." must read whole once its
        // b tags are gone, never split between plain text and markup.
        if (c == '<' || c == '>') in_tag = c == '<';
        else if (!in_tag) shown.push_back(c);
    }
    // The plain text begins with a paragraph, never inside one.
    for (size_t i = 1; i <= 5000; ++i)
        ASSERT_NE(shown.find("Paragraph " + std::to_string(i) + "."), std::string::npos) << "no paragraph " << i;
}
