// Tables of contents from navigation documents and NCX files.
#include <gtest/gtest.h>

#include "pubcore/toc.h"

using nlohmann::json;
using pubcore::parse_nav_toc;
using pubcore::parse_ncx;

namespace {

// Wraps body in an XHTML document that declares the epub prefix, so epub:type attributes parse in
// their namespace.
std::string nav_doc(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE html>\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">"
           "<head><title>t</title></head><body>" +
           body + "</body></html>";
}

// Wraps nav_map in an NCX document, after a head and a document title.
std::string ncx_doc(const std::string& nav_map) {
    return "<?xml version=\"1.0\"?><ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\">"
           "<head/><docTitle><text>Book</text></docTitle><navMap>" +
           nav_map + "</navMap></ncx>";
}

}  // namespace

TEST(NavToc, PicksTocNavAndJoinsTargets) {
    // The landmarks nav comes first and is passed over for the one typed "toc", whose list sits
    // inside a div behind a heading.
    auto toc = parse_nav_toc(nav_doc(R"(
        <nav epub:type="landmarks"><ol><li><a href="cover.xhtml">Cover</a></li></ol></nav>
        <nav epub:type="toc"><h1>Contents</h1><div><ol>
          <li><a href="../Text/ch1.xhtml#sec2">Chapter <em>One</em></a></li>
          <li><a href="#intro">Intro</a></li>
          <li><a href="">Empty</a></li>
          <li><a href="/abs.xhtml">  </a></li>
        </ol></div></nav>)"),
                             "OEBPS/Nav");
    ASSERT_TRUE(toc);
    // Titles join all text below the anchor and are trimmed. Hrefs resolve against "OEBPS/Nav", so
    // "../Text/" climbs to "OEBPS/Text/" and "/abs.xhtml" lands under the base, while "#intro" and
    // "" stay as written.
    json want = json::array({
        {{"title", "Chapter One"}, {"href", "OEBPS/Text/ch1.xhtml#sec2"}},
        {{"title", "Intro"}, {"href", "#intro"}},
        {{"title", "Empty"}, {"href", ""}},
        {{"title", ""}, {"href", "OEBPS/Nav/abs.xhtml"}},
    });
    EXPECT_EQ(*toc, want);
    // Keys come out sorted.
    EXPECT_EQ((*toc)[0].dump(), R"({"href":"OEBPS/Text/ch1.xhtml#sec2","title":"Chapter One"})");
}

TEST(NavToc, TypeWithFurtherTokensDoesNotCountAndUntypedNavIsUsed) {
    auto toc = parse_nav_toc(nav_doc(R"(
        <nav epub:type="toc landmarks"><ol><li><a href="a.xhtml">A</a></li></ol></nav>
        <nav><ol><li><a href="b.xhtml">B</a></li></ol></nav>)"),
                             "");
    ASSERT_TRUE(toc);
    EXPECT_EQ((*toc)[0]["href"], "a.xhtml");  // no exact "toc": the first nav
}

TEST(NavToc, HeadingsNestingAndLabelChoice) {
    // A li labelled by a span with a nested list, or by an anchor without href with one, becomes a
    // heading with children and no href. A li with an anchor takes the anchor's text over a
    // span's. A span alone, an href-less anchor alone and bare text are dropped.
    auto toc = parse_nav_toc(nav_doc(R"(<nav epub:type="toc"><ol>
        <li><span>Part I</span><ol><li><a href="p1c1.xhtml">One</a></li></ol></li>
        <li><span>Lonely heading</span></li>
        <li><span>Span first</span><a href="both.xhtml">Anchor wins</a></li>
        <li><a>No href</a><ol><li><a href="deep.xhtml">Deep</a></li></ol></li>
        <li><a>No href, no list</a></li>
        <li>bare text</li>
      </ol></nav>)"),
                             "T");
    ASSERT_TRUE(toc);
    json want = json::array({
        {{"title", "Part I"}, {"children", json::array({{{"title", "One"}, {"href", "T/p1c1.xhtml"}}})}},
        {{"title", "Anchor wins"}, {"href", "T/both.xhtml"}},
        {{"title", "No href"}, {"children", json::array({{{"title", "Deep"}, {"href", "T/deep.xhtml"}}})}},
    });
    EXPECT_EQ(*toc, want);
}

TEST(NavToc, NothingUsableGivesNone) {
    // These cases hold only labels without targets, a ul where an ol is read, no nav at all, a
    // document that is not well-formed, and no text at all.
    const char* cases[] = {
        "<html><body><nav><ol><li><span>x</span></li><li><a>y</a></li></ol></nav></body></html>",
        "<html><body><nav><ul><li><a href='a.xhtml'>a</a></li></ul></nav></body></html>",
        "<html><body><p>no nav</p></body></html>",
        "<html><body><nav><ol><li><a href='a.xhtml'>a</a></li></ol></nav>",  // not well-formed
        "",
    };
    for (const char* text : cases) EXPECT_FALSE(parse_nav_toc(text, "")) << text;
}

TEST(Ncx, NestedPointsLabelsAndTargets) {
    // Labels are trimmed and src resolves against "OEBPS": "../up.xhtml" climbs out of it to
    // "up.xhtml", and "#frag" stays as written. A point without a label gets title "", a labelled
    // point with only children gets no href, and the one with neither target nor children is
    // dropped.
    auto toc = parse_ncx(ncx_doc(R"(
        <navPoint id="a" playOrder="1"><navLabel><text> Chapter 1 </text></navLabel><content src="Text/c1.xhtml#s"/>
          <navPoint id="a1"><navLabel><text>1.1</text></navLabel><content src="../up.xhtml"/>
            <navPoint id="a11"><navLabel><text>1.1.1</text></navLabel><content src="#frag"/></navPoint>
          </navPoint>
        </navPoint>
        <navPoint id="b"><navLabel><text>Group</text></navLabel>
          <navPoint id="b1"><content src="b1.xhtml"/></navPoint>
        </navPoint>
        <navPoint id="c"><navLabel><text>Nothing</text></navLabel></navPoint>)"),
                         "OEBPS");
    ASSERT_TRUE(toc);
    json want = json::array({
        {{"title", "Chapter 1"},
         {"href", "OEBPS/Text/c1.xhtml#s"},
         {"children", json::array({{{"title", "1.1"},
                                    {"href", "up.xhtml"},
                                    {"children", json::array({{{"title", "1.1.1"}, {"href", "#frag"}}})}}})}},
        {{"title", "Group"}, {"children", json::array({{{"title", ""}, {"href", "OEBPS/b1.xhtml"}}})}},
    });
    EXPECT_EQ(*toc, want);
}

TEST(Ncx, NoUsableMapGivesNone) {
    EXPECT_FALSE(parse_ncx(ncx_doc(""), ""));
    EXPECT_FALSE(parse_ncx("<ncx><head/></ncx>", ""));
    // Truncated markup fails to parse, which also gives no table.
    EXPECT_FALSE(parse_ncx("<ncx><navMap><navPoint>", ""));
}

TEST(Ncx, DeepNestingKeepsItsShape) {
    std::string map;
    const int depth = 40;
    for (int i = 0; i < depth; ++i)
        map += "<navPoint><navLabel><text>L" + std::to_string(i) + "</text></navLabel><content src=\"c" +
               std::to_string(i) + ".xhtml\"/>";
    for (int i = 0; i < depth; ++i) map += "</navPoint>";
    auto toc = parse_ncx(ncx_doc(map), "");
    ASSERT_TRUE(toc);
    const json* e = &(*toc)[0];
    // Steps down 39 levels through the first child each time; the 40th, "L39", is a leaf.
    for (int i = 0; i < depth - 1; ++i) {
        ASSERT_TRUE(e->contains("children")) << i;
        e = &(*e)["children"][0];
    }
    EXPECT_EQ((*e)["title"], "L39");
    EXPECT_FALSE(e->contains("children"));
}

TEST(Ncx, HostileNestingEndsWithoutATable) {
    // Far deeper than any real table: the parser's depth bound refuses it,
    // so there is no table and no runaway recursion.
    std::string map;
    const int depth = 100000;
    map.reserve(depth * 40);
    for (int i = 0; i < depth; ++i) map += "<navPoint><content src=\"c.xhtml\"/>";
    for (int i = 0; i < depth; ++i) map += "</navPoint>";
    EXPECT_FALSE(parse_ncx(ncx_doc(map), ""));
    // The same depth again as nested ol and li, two elements a level, in a well-formed navigation
    // document.
    std::string ol;
    for (int i = 0; i < depth; ++i) ol += "<ol><li><a href=\"a.xhtml\">a</a>";
    for (int i = 0; i < depth; ++i) ol += "</li></ol>";
    EXPECT_FALSE(parse_nav_toc(nav_doc("<nav>" + ol + "</nav>"), ""));
}
