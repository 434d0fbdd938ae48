/*
 * Checks dtbook_to_xhtml, which turns a DTBook document into one XHTML page. The page has a fixed
 * header with the given title escaped, and the book element becomes body. DTBook elements map to
 * HTML ones with dtb- classes, headings are ranked by level nesting, and only some attributes are
 * kept. Entities resolve without anything being fetched, and bad input gives fixed errors. body_of
 * strips the known header and footer, so most cases compare only the body.
 */
#include <gtest/gtest.h>

#include "pubcore/dtbook.h"

namespace {

using pubcore::dtbook_to_xhtml;

// Every output starts with these bytes, and the title follows.
constexpr std::string_view kHeader =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>";

// book_attrs is pasted right after <book, so it must start with a space.
std::string dtbook(std::string_view book_content, std::string_view book_attrs = "") {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<dtbook xmlns=\"http://www.daisy.org/z3986/2005/dtbook/\" version=\"2005-2\">"
           "<head><meta name=\"dc:Title\" content=\"x\"/></head><book" +
           std::string(book_attrs) + ">" + std::string(book_content) + "</book></dtbook>";
}

// The converted content between <body> and </body>.
std::string body_of(std::string_view book_content) {
    auto out = dtbook_to_xhtml(dtbook(book_content), "T");
    EXPECT_TRUE(out.ok()) << out.error();
    if (!out.ok()) return {};
    const std::string prefix = std::string(kHeader) + "T</title></head><body>";
    EXPECT_EQ(out->substr(0, prefix.size()), prefix);
    const std::string suffix = "</body></html>";
    // The length guard keeps the size subtraction below from wrapping around and substr from
    // throwing on a short output.
    if (out->size() < prefix.size() + suffix.size()) return {};
    EXPECT_EQ(out->substr(out->size() - suffix.size()), suffix);
    return out->substr(prefix.size(), out->size() - prefix.size() - suffix.size());
}

// Wraps inner in that many copies of the element; nest("level", 2, "<hd>x</hd>") gives
// <level><level><hd>x</hd></level></level>.
std::string nest(std::string_view name, int times, std::string_view inner) {
    std::string s(inner);
    for (int i = 0; i < times; ++i) s = "<" + std::string(name) + ">" + s + "</" + std::string(name) + ">";
    return s;
}

}  // namespace

// Covers most rules at once. The passed title replaces dc:Title, and the dtbook head is dropped.
// book keeps id, and its xml:lang becomes lang, but class is lost. Comments and smilref vanish.
// pagenum becomes a span without page. img loses its text and width. Newlines between the matter
// sections stay as text.
TEST(Dtbook, WholeDocumentByteForByte) {
    const std::string input =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<!DOCTYPE dtbook PUBLIC \"-//NISO//DTD dtbook 2005-2//EN\" "
        "\"http://www.daisy.org/z3986/2005/dtbook-2005-2.dtd\">\n"
        "<dtbook xmlns=\"http://www.daisy.org/z3986/2005/dtbook/\" version=\"2005-2\">\n"
        "<head><meta name=\"dc:Title\" content=\"Book\"/></head>\n"
        "<book id=\"b1\" xml:lang=\"en\" class=\"x\">\n"
        "<frontmatter><doctitle>Don't &amp; do</doctitle></frontmatter>\n"
        "<bodymatter><level1 id=\"c1\"><hd>Chapter</hd>"
        "<p smilref=\"a.smil#t1\">One <em>two</em><!-- gone --><pagenum id=\"p1\" page=\"normal\">3</pagenum></p>"
        "<list type=\"ol\"><li>a</li></list><imggroup><img src=\"i.png\" alt=\"say &quot;hi&quot;\" "
        "width=\"10\">ignored</img><caption>Cap</caption></imggroup><poem><line>l<br/></line></poem>"
        "</level1></bodymatter>\n"
        "</book></dtbook>\n";
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>A &amp; B &lt;1&gt;</title></head>"
        "<body id=\"b1\" lang=\"en\">\n"
        "<section class=\"dtb-frontmatter\"><h1 class=\"dtb-doctitle\">Don't &amp; do</h1></section>\n"
        "<section class=\"dtb-bodymatter\"><section id=\"c1\" class=\"dtb-level1\"><h1 class=\"dtb-hd\">Chapter</h1>"
        "<p>One <em>two</em><span id=\"p1\" class=\"dtb-pagenum\">3</span></p>"
        "<ol class=\"dtb-list\"><li>a</li></ol><figure class=\"dtb-imggroup\">"
        "<img src=\"i.png\" alt=\"say &quot;hi&quot;\"/><figcaption class=\"dtb-caption\">Cap</figcaption></figure>"
        "<div class=\"dtb-poem\"><p class=\"dtb-line\">l<br/></p></div>"
        "</section></section>\n"
        "</body></html>";
    auto out = dtbook_to_xhtml(input, "A & B <1>");
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(*out, expected);
}

// Rank is the count of enclosing lower-case level elements, at least 1 and capped at 6. A bare
// bodymatter hd is h1, two levels give h2, and seven give h6.
TEST(Dtbook, HeadingRankFollowsLevelNesting) {
    struct Case {
        std::string content;
        std::string expected;
    };
    const Case cases[] = {
        {"<bodymatter><hd>x</hd></bodymatter>", "<section class=\"dtb-bodymatter\"><h1 class=\"dtb-hd\">x</h1></section>"},
        {nest("level", 2, "<hd>x</hd>"),
         "<section class=\"dtb-level\"><section class=\"dtb-level\"><h2 class=\"dtb-hd\">x</h2></section></section>"},
        {nest("level1", 7, "<bridgehead>x</bridgehead>"),
         [] {
             std::string open, close;
             for (int i = 0; i < 7; ++i) {
                 open += "<section class=\"dtb-level1\">";
                 close += "</section>";
             }
             return open + "<h6 class=\"dtb-bridgehead\">x</h6>" + close;
         }()},
        // The rank counts nesting, not the number in the name.
        {"<level2><hd>x</hd></level2>", "<section class=\"dtb-level2\"><h1 class=\"dtb-hd\">x</h1></section>"},
        // Not a level element: too short, or capitalised.
        {"<leve><hd>x</hd></leve>", "<div class=\"dtb-leve\"><h1 class=\"dtb-hd\">x</h1></div>"},
        {"<Level1><hd>x</hd></Level1>", "<div class=\"dtb-Level1\"><h1 class=\"dtb-hd\">x</h1></div>"},
    };
    for (const auto& c : cases) EXPECT_EQ(body_of(c.content), c.expected) << c.content;
}

// A list without type ol becomes ul, and noteref becomes a link keeping href but not idref. lang
// beats xml:lang, while xml:lang alone becomes lang written after id. td keeps only colspan and
// rowspan, and head and meta inside book are dropped. Text and attributes are re-escaped without
// touching quotes, and CDATA becomes escaped text. A foreign prefix is ignored and the local name
// mapped.
TEST(Dtbook, ElementMapAndKeptAttributes) {
    struct Case {
        std::string content;
        std::string expected;
    };
    const Case cases[] = {
        {"<list type=\"pl\"><li>a</li></list>", "<ul class=\"dtb-list\"><li>a</li></ul>"},
        {"<list><li>a</li></list>", "<ul class=\"dtb-list\"><li>a</li></ul>"},
        {"<noteref id=\"n\" idref=\"#f\" href=\"#f\">1</noteref>",
         "<a id=\"n\" href=\"#f\" class=\"dtb-noteref\">1</a>"},
        {"<br/>", "<br/>"},
        {"<hr class=\"x\"/>", "<hr/>"},
        {"<p>a<q>b</q><strong>c</strong></p>", "<p>a<q>b</q><strong>c</strong></p>"},
        {"<sent>s</sent><w>w</w>", "<span class=\"dtb-sent\">s</span><span class=\"dtb-w\">w</span>"},
        {"<note id=\"f\"><p>n</p></note>", "<aside id=\"f\" class=\"dtb-note\"><p>n</p></aside>"},
        {"<byline>b</byline>", "<p class=\"dtb-byline\">b</p>"},
        {"<table><tr><td colspan=\"2\" rowspan=\"3\" width=\"1\">c</td></tr></table>",
         "<table><tr><td colspan=\"2\" rowspan=\"3\">c</td></tr></table>"},
        {"<p lang=\"fr\" xml:lang=\"de\">x</p>", "<p lang=\"fr\">x</p>"},
        {"<p xml:lang=\"de\" id=\"i\">x</p>", "<p id=\"i\" lang=\"de\">x</p>"},
        {"<head><p>hidden</p></head><meta/><p>shown</p>", "<p>shown</p>"},
        {"<p>1 &lt; 2 &amp;&amp; 3 &gt; 2 \"q\" 'a'</p>", "<p>1 &lt; 2 &amp;&amp; 3 &gt; 2 \"q\" 'a'</p>"},
        {"<p id=\"a&amp;b\" alt=\"it's &lt;\">x</p>", "<p id=\"a&amp;b\" alt=\"it's &lt;\">x</p>"},
        {"<p><![CDATA[<raw>]]></p>", "<p>&lt;raw&gt;</p>"},
        {"<x:epigraph xmlns:x=\"urn:other\">e</x:epigraph>", "<div class=\"dtb-epigraph\">e</div>"},
    };
    for (const auto& c : cases) EXPECT_EQ(body_of(c.content), c.expected) << c.content;
}

// The book's id and lang carry over to body; its class does not.
TEST(Dtbook, BookAttributesKeptWithoutClass) {
    auto out = dtbook_to_xhtml(dtbook("<p>x</p>", " id=\"b\" lang=\"en\" class=\"c\""), "T");
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_NE(out->find("<body id=\"b\" lang=\"en\"><p>x</p></body>"), std::string::npos) << *out;
}

TEST(Dtbook, NamedEntitiesOfXhtmlResolveAndNothingIsFetched) {
    // A DTBook with an HTML named entity, a DOCTYPE naming a remote DTD and
    // an internal subset: it converts without reading anything outside.
    const std::string input =
        "<?xml version=\"1.0\"?><!DOCTYPE dtbook PUBLIC \"-//NISO//DTD dtbook 2005-2//EN\" "
        "\"http://www.daisy.org/z3986/2005/dtbook-2005-2.dtd\" [<!ENTITY me \"Me\">]>"
        "<dtbook><book><p>a&nbsp;b &me;</p></book></dtbook>";
    auto out = dtbook_to_xhtml(input, "T");
    ASSERT_TRUE(out.ok()) << out.error();
    // The literal is split because \xA0b would be read as one longer hex escape; the bytes are the
    // UTF-8 no-break space that &nbsp; resolves to.
    EXPECT_NE(out->find("<p>a\xC2\xA0" "b Me</p>"), std::string::npos) << *out;
}

// An entity declared with SYSTEM and a file URL is not expanded; conversion fails with the
// parse-error prefix instead.
TEST(Dtbook, ExternalEntitiesAreNeverRead) {
    const std::string input =
        "<?xml version=\"1.0\"?><!DOCTYPE dtbook [<!ENTITY secret SYSTEM \"file:///etc/hostname\">]>"
        "<dtbook><book><p>&secret;</p></book></dtbook>";
    auto out = dtbook_to_xhtml(input, "T");
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().rfind("dtbook 파싱 실패: ", 0), 0u) << out.error();
}

TEST(Dtbook, Errors) {
    auto malformed = dtbook_to_xhtml("<dtbook><book><p></book>", "T");
    ASSERT_FALSE(malformed.ok());
    EXPECT_EQ(malformed.error().rfind("dtbook 파싱 실패: ", 0), 0u) << malformed.error();
    // The parser's own message follows the prefix, so the error is longer than the prefix alone.
    EXPECT_GT(malformed.error().size(), std::string("dtbook 파싱 실패: ").size());

    // Book with a capital B is not the book element, so this input has none.
    auto no_book = dtbook_to_xhtml("<dtbook><head/><Book/></dtbook>", "T");
    ASSERT_FALSE(no_book.ok());
    EXPECT_EQ(no_book.error(), "dtbook에 book 요소 없음");
}

// Only &, < and > are escaped, and existing entity text is escaped again rather than kept.
TEST(Dtbook, XmlEscapeLeavesQuotes) {
    EXPECT_EQ(pubcore::xml_escape("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d\"e'f");
    EXPECT_EQ(pubcore::xml_escape("&lt;"), "&amp;lt;");
}
