// The EPUB reader on small hand-made containers.
#include <gtest/gtest.h>

#include <memory>

#include "pubcore/epub.h"
#include "pubcore/book.h"
#include "support/fixtures.h"

using nlohmann::json;
using testsupport::TempDir;
using testsupport::ZipFixtureEntry;

namespace {

// Builds a container.xml with one rootfile; the default points at OEBPS/content.opf, which
// package_fixture relies on.
std::string container_xml(const std::string& full_path = "OEBPS/content.opf") {
    return R"(<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">)"
           R"(<rootfiles><rootfile full-path=")" +
           full_path + R"(" media-type="application/oebps-package+xml"/></rootfiles></container>)";
}

// spine_attrs is pasted directly after "<spine", so it must begin with a space, e.g. R"(
// toc="ncx")".
std::string opf(const std::string& metadata, const std::string& manifest, const std::string& spine,
                const std::string& spine_attrs = "") {
    return R"(<?xml version="1.0" encoding="UTF-8"?>)"
           R"(<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="uid">)"
           R"(<metadata xmlns:dc="http://purl.org/dc/elements/1.1/">)" +
           metadata + "</metadata><manifest>" + manifest + "</manifest><spine" + spine_attrs + ">" + spine +
           "</spine></package>";
}

// Minimal metadata whose identifier id matches the package's unique-identifier="uid".
const std::string kMeta = "<dc:title>Book</dc:title><dc:language>ko</dc:language><dc:identifier id=\"uid\">urn:b</dc:identifier>";

std::string xhtml(const std::string& body = "<p>text</p>") {
    return "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body>" + body + "</body></html>";
}

// Wraps list items in a nav marked epub:type="toc" with the epub namespace declared, which is the
// form the reader looks for.
std::string nav(const std::string& items) {
    return "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\"><body>"
           "<nav epub:type=\"toc\"><ol>" +
           items + "</ol></nav></body></html>";
}

std::string ncx(const std::string& points) {
    return "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\"><navMap>" + points +
           "</navMap></ncx>";
}

// Produces a closed navPoint with no children; a nested point has to be written out by hand, as in
// Epub2WithNcxOnly.
std::string nav_point(const std::string& label, const std::string& src) {
    return "<navPoint><navLabel><text>" + label + "</text></navLabel><content src=\"" + src + "\"/></navPoint>";
}

// Writes a zip into its own temporary directory; the directory is declared before path, so it is
// initialized first and path's initializer can use it.
struct Fixture {
    TempDir dir;
    std::string path;
    explicit Fixture(std::vector<ZipFixtureEntry> entries) : path((dir / "book.epub").string()) {
        // A mimetype entry is always placed first in the archive, ahead of the given entries.
        entries.insert(entries.begin(), {"mimetype", "application/epub+zip", 0});
        testsupport::write_zip(path, entries);
    }
    pubcore::Result<pubcore::Book> parse() const { return pubcore::epub::parse(path); }
};

// A container with its package at OEBPS/content.opf, two chapters and
// whatever else is given.
std::unique_ptr<Fixture> package_fixture(const std::string& package, std::vector<ZipFixtureEntry> extra = {}) {
    // The two chapter files exist in every fixture; extra entries are appended after them.
    std::vector<ZipFixtureEntry> entries = {
        {"META-INF/container.xml", container_xml()},
        {"OEBPS/content.opf", package},
        {"OEBPS/c1.xhtml", xhtml()},
        {"OEBPS/c2.xhtml", xhtml()},
    };
    for (auto& e : extra) entries.push_back(std::move(e));
    return std::make_unique<Fixture>(entries);
}

// Uses EXPECT rather than ASSERT, so a failed parse is recorded and a default Book is returned;
// the caller's checks then fail on its empty manifest.
pubcore::Book parse_ok(const std::string& package, std::vector<ZipFixtureEntry> extra = {}) {
    auto f = package_fixture(package, std::move(extra));
    auto book = f->parse();
    EXPECT_TRUE(book.ok()) << book.error();
    if (!book) return {};
    return std::move(book).value();
}

// Two XHTML items, c1 and c2, which kSpine references in that order.
const std::string kTwoChapters =
    R"(<item id="c1" href="c1.xhtml" media-type="application/xhtml+xml"/>)"
    R"(<item id="c2" href="c2.xhtml" media-type="application/xhtml+xml"/>)";
const std::string kSpine = R"(<itemref idref="c1"/><itemref idref="c2"/>)";

}  // namespace

TEST(EpubParse, Epub2WithNcxOnly) {
    // A 5000-byte non-XML chapter; by the expected total below it yields 4 positions, and the
    // small second chapter yields 1.
    std::string chapter(5000, 'x');
    Fixture f({
        {"META-INF/container.xml", container_xml()},
        {"OEBPS/content.opf",
         R"(<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="2.0">)"
         R"(<metadata xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:opf="http://www.idpf.org/2007/opf">)"
         R"(<dc:title>  Old Book </dc:title><dc:creator opf:role="aut">Jane Doe</dc:creator><dc:language>en-GB</dc:language>)"
         R"(<dc:identifier>isbn:1</dc:identifier><dc:identifier>second</dc:identifier></metadata>)"
         R"(<manifest><item id="ncx" href="toc.ncx" media-type="application/x-dtbncx+xml"/>)"
         R"(<item id="ch1" href="Text/ch1.html" media-type="application/xhtml+xml"/>)"
         R"(<item id="ch2" href="Text/ch2.html" media-type="application/xhtml+xml"/>)"
         R"(<item id="css" href="Styles/s.css" media-type="text/css"/></manifest>)"
         R"(<spine toc="ncx"><itemref idref="ch1"/><itemref idref="ch2"/></spine></package>)"},
        {"OEBPS/toc.ncx", ncx("<navPoint><navLabel><text>One</text></navLabel><content src=\"Text/ch1.html\"/>" +
                              nav_point("One.a", "Text/ch1.html#a") + "</navPoint>" +
                              nav_point("Two", "Text/ch2.html"))},
        {"OEBPS/Text/ch1.html", chapter},
        {"OEBPS/Text/ch2.html", xhtml()},
        {"OEBPS/Styles/s.css", "p{}"},
    });
    auto book = f.parse();
    ASSERT_TRUE(book.ok()) << book.error();
    const json& m = book->manifest;
    // The title is trimmed, dc:creator becomes author, only the first identifier is kept and
    // conformsTo is added; the keys appear sorted, as nlohmann::json objects are.
    EXPECT_EQ(m["metadata"], json({{"author", "Jane Doe"},
                                   {"conformsTo", "https://readium.org/webpub-manifest/profiles/epub"},
                                   {"identifier", "isbn:1"},
                                   {"language", "en-GB"},
                                   {"title", "Old Book"}}));
    // Item hrefs are joined to the package's folder, OEBPS.
    EXPECT_EQ(m["readingOrder"], json::array({
                                     {{"href", "OEBPS/Text/ch1.html"}, {"type", "application/xhtml+xml"}},
                                     {{"href", "OEBPS/Text/ch2.html"}, {"type", "application/xhtml+xml"}},
                                 }));
    // Resources come in document order.
    EXPECT_EQ(m["resources"], json::array({
                                  {{"href", "OEBPS/toc.ncx"}, {"type", "application/x-dtbncx+xml"}},
                                  {{"href", "OEBPS/Styles/s.css"}, {"type", "text/css"}},
                              }));
    // A nested navPoint becomes "children", and the fragment in "#a" is kept on the joined href.
    EXPECT_EQ(m["toc"], json::array({
                            {{"title", "One"},
                             {"href", "OEBPS/Text/ch1.html"},
                             {"children", json::array({{{"title", "One.a"}, {"href", "OEBPS/Text/ch1.html#a"}}})}},
                            {{"title", "Two"}, {"href", "OEBPS/Text/ch2.html"}},
                        }));
    EXPECT_EQ(book->positions["total"], 4 + 1);
    // The book is backed by the zip file, with nothing coded and nothing held in memory.
    EXPECT_EQ(book->source, pubcore::Source::zip(f.path));
    EXPECT_TRUE(book->coded_entries.empty());
    EXPECT_TRUE(book->memory_resources.empty());
}

TEST(EpubParse, MetadataDefaultsAndTexts) {
    // Cases, in order: no metadata gives the defaults; only the first dc:title counts, and an
    // empty one falls back to "Untitled"; a whitespace-only title gives "" rather than the
    // default; text inside a child element is not taken; entities and CDATA are decoded and
    // joined, and a blank creator gives no author; leading multibyte bytes and a trailing space
    // are trimmed, and an empty identifier element gives "".
    struct Case {
        const char* meta;
        const char* title;
        const char* language;
        const char* identifier;
        // nullopt means the "author" key must be absent, not merely empty.
        std::optional<std::string> author;
    } cases[] = {
        {"", "Untitled", "en", "", std::nullopt},
        {"<dc:title></dc:title><dc:title>Second</dc:title>", "Untitled", "en", "", std::nullopt},
        {"<dc:title>   </dc:title>", "", "en", "", std::nullopt},
        {"<dc:title><span>Inner</span></dc:title>", "Untitled", "en", "", std::nullopt},
        {"<dc:title>A &amp; B<![CDATA[ <c>]]></dc:title><dc:creator>  </dc:creator>", "A & B <c>", "en", "",
         std::nullopt},
        {"<dc:title>\xe3\x80\x80\xed\x95\x9c\xea\xb8\x80 </dc:title><dc:creator>Kim</dc:creator><dc:identifier/>",
         "\xed\x95\x9c\xea\xb8\x80", "en", "", "Kim"},
    };
    for (const auto& c : cases) {
        auto book = parse_ok(opf(c.meta, kTwoChapters, kSpine));
        const json& md = book.manifest["metadata"];
        EXPECT_EQ(md["title"], c.title) << c.meta;
        EXPECT_EQ(md["language"], c.language) << c.meta;
        EXPECT_EQ(md["identifier"], c.identifier) << c.meta;
        if (c.author)
            EXPECT_EQ(md.value("author", ""), *c.author) << c.meta;
        else
            EXPECT_FALSE(md.contains("author")) << c.meta;
    }
}

TEST(EpubParse, LayoutAndReadingProgression) {
    // pre-paginated maps to "fixed", and " reflowable " is trimmed; only the first
    // rendition:layout meta counts, so "auto" there yields no layout even though a later meta says
    // pre-paginated; a "default" direction and no attributes at all yield no readingProgression.
    struct Case {
        std::string meta, spine_attrs;
        std::optional<std::string> layout, progression;
    } cases[] = {
        {R"(<meta property="rendition:layout">pre-paginated</meta>)", R"( page-progression-direction="rtl")", "fixed",
         "rtl"},
        {R"(<meta property="rendition:layout"> reflowable </meta>)", R"( page-progression-direction="ltr")",
         "reflowable", "ltr"},
        {R"(<meta property="rendition:layout">auto</meta><meta property="rendition:layout">pre-paginated</meta>)",
         R"( page-progression-direction="default")", std::nullopt, std::nullopt},
        {"", "", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto book = parse_ok(opf(kMeta + c.meta, kTwoChapters, kSpine, c.spine_attrs));
        const json& md = book.manifest["metadata"];
        // Turns key presence into an optional so that absence can be compared with nullopt.
        EXPECT_EQ(md.contains("layout") ? std::optional<std::string>(md["layout"]) : std::nullopt, c.layout) << c.meta;
        EXPECT_EQ(md.contains("readingProgression") ? std::optional<std::string>(md["readingProgression"])
                                                    : std::nullopt,
                  c.progression)
            << c.spine_attrs;
    }
}

// A book that asks to be scrolled says so in its manifest's presentation;
// one of fixed-layout pages, or one that asks for pages, does not.
TEST(EpubParse, ScrolledFlowIsAPresentationHint) {
    const std::string fixed = R"(<meta property="rendition:layout">pre-paginated</meta>)";
    // scrolled-doc and scrolled-continuous (trimmed) both give overflow "scrolled"; paginated does
    // not; only the first flow meta counts; and a pre-paginated layout suppresses the hint
    // entirely.
    struct Case {
        std::string meta;
        bool scrolled;
    } cases[] = {
        {R"(<meta property="rendition:flow">scrolled-doc</meta>)", true},
        {R"(<meta property="rendition:flow"> scrolled-continuous </meta>)", true},
        {R"(<meta property="rendition:flow">paginated</meta>)", false},
        {R"(<meta property="rendition:flow">auto</meta><meta property="rendition:flow">scrolled-doc</meta>)", false},
        {fixed + R"(<meta property="rendition:flow">scrolled-doc</meta>)", false},
        {"", false},
    };
    for (const auto& c : cases) {
        auto book = parse_ok(opf(kMeta + c.meta, kTwoChapters, kSpine));
        const json& md = book.manifest["metadata"];
        if (c.scrolled)
            EXPECT_EQ(md["presentation"], json({{"overflow", "scrolled"}})) << c.meta;
        else
            EXPECT_FALSE(md.contains("presentation")) << c.meta;
    }
}

// Itemrefs may lay out their own items: when all of them (counting an
// unmarked one as the package's) come to one layout, that is the book's;
// a mix keeps the package's. An itemref that names no item has no say.
TEST(EpubParse, ItemLayoutsMakeTheBookLayoutWhenTheyAgree) {
    const std::string fixed = R"(<meta property="rendition:layout">pre-paginated</meta>)";
    const std::string flowing = R"(<meta property="rendition:layout">reflowable</meta>)";
    // Mixes a layout token with a page-spread token, to show that the layout is picked out of a
    // multi-token properties list.
    const std::string pre = R"( properties="rendition:layout-pre-paginated page-spread-left")";
    const std::string re = R"( properties="rendition:layout-reflowable")";
    // By the expected results, a package with no layout and only reflowable itemrefs still gets no
    // layout key, while a fixed package whose itemrefs are all reflowable becomes "reflowable"; an
    // itemref whose only token is page-spread-right counts as unmarked.
    struct Case {
        std::string meta, first, second, extra;
        std::optional<std::string> layout;
    } cases[] = {
        {"", pre, pre, "", "fixed"},
        {flowing, pre, pre, "", "fixed"},
        {fixed, re, re, "", "reflowable"},
        {"", pre, "", "", std::nullopt},
        {fixed, pre, re, "", "fixed"},
        {flowing, re, pre, "", "reflowable"},
        {fixed, "", pre, "", "fixed"},
        {"", re, re, "", std::nullopt},
        {"", pre, pre, R"(<itemref idref="missing" properties="rendition:layout-reflowable"/>)", "fixed"},
        {"", R"( properties="page-spread-right")", pre, "", std::nullopt},
    };
    for (const auto& c : cases) {
        // c.extra goes between the two real itemrefs, so an idref that names no item sits in the
        // middle of the spine.
        std::string spine = R"(<itemref idref="c1")" + c.first + "/>" + c.extra + R"(<itemref idref="c2")" + c.second + "/>";
        auto book = parse_ok(opf(kMeta + c.meta, kTwoChapters, spine));
        const json& md = book.manifest["metadata"];
        EXPECT_EQ(md.contains("layout") ? std::optional<std::string>(md["layout"]) : std::nullopt, c.layout)
            << c.meta << " | " << spine;
        // An itemref naming no item is dropped from the reading order as well as from the layout
        // vote.
        EXPECT_EQ(book.manifest["readingOrder"].size(), 2u) << spine;
    }
}

// A fixed-layout book says how its pages pair: the package's rendition:spread
// and each itemref's side, in EPUB 3.0's names and the prefixed ones; a side
// reaches the link of its item, a spread the metadata.
TEST(EpubParse, SpreadAndPageSides) {
    // "portrait" is reported as "both", an unknown value such as "sometimes" gives no spread, and
    // " both " is trimmed; sides are accepted both bare and with the rendition: prefix, even
    // alongside other tokens, while "page-spread-leftish" and an empty list give no properties at
    // all.
    struct Case {
        std::string meta, first, second;
        std::optional<std::string> spread, page1, page2;
    } cases[] = {
        {R"(<meta property="rendition:spread">landscape</meta>)", "page-spread-left", "page-spread-right", "landscape",
         "left", "right"},
        {R"(<meta property="rendition:spread"> both </meta>)", "rendition:page-spread-right",
         "rendition:layout-pre-paginated rendition:page-spread-center", "both", "right", "center"},
        {R"(<meta property="rendition:spread">portrait</meta>)", "", "page-spread-left", "both", std::nullopt, "left"},
        {R"(<meta property="rendition:spread">none</meta>)", "page-spread-leftish", "", "none", std::nullopt,
         std::nullopt},
        {R"(<meta property="rendition:spread">sometimes</meta>)", "", "", std::nullopt, std::nullopt, std::nullopt},
    };
    // nullopt when the link has no properties; "(none)" when it has properties but no page, so
    // that case can never match an expected side.
    const auto page_of = [](const json& link) -> std::optional<std::string> {
        if (!link.contains("properties")) return std::nullopt;
        return link["properties"].value("page", std::string("(none)"));
    };
    for (const auto& c : cases) {
        std::string spine = R"(<itemref idref="c1" properties=")" + c.first + R"("/><itemref idref="c2" properties=")" +
                            c.second + R"("/>)";
        auto book = parse_ok(opf(kMeta + c.meta, kTwoChapters, spine));
        const json& md = book.manifest["metadata"];
        EXPECT_EQ(md.contains("spread") ? std::optional<std::string>(md["spread"]) : std::nullopt, c.spread) << c.meta;
        const json& order = book.manifest["readingOrder"];
        ASSERT_EQ(order.size(), 2u);
        EXPECT_EQ(page_of(order[0]), c.page1) << spine;
        EXPECT_EQ(page_of(order[1]), c.page2) << spine;
    }
}

// A second item with id c2 replaces the first; an item without a media-type, or without an id, is
// dropped; itemrefs with a missing or absent idref are skipped, linear="no" is kept, and a
// repeated idref appears twice.
TEST(EpubParse, SpineIdrefsAndDuplicateItems) {
    auto book = parse_ok(opf(kMeta,
                             kTwoChapters + R"(<item id="c2" href="c2-new.xhtml" media-type="application/xhtml+xml"/>)"
                                            R"(<item id="broken" href="x.xhtml"/>)"
                                            R"(<item href="y.xhtml" media-type="text/css"/>)",
                             R"(<itemref idref="c1"/><itemref idref="missing"/><itemref/>)"
                             R"(<itemref idref="c2" linear="no"/><itemref idref="c1"/>)"),
                         {{"OEBPS/c2-new.xhtml", xhtml()}});
    json order = book.manifest["readingOrder"];
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0]["href"], "OEBPS/c1.xhtml");
    EXPECT_EQ(order[1]["href"], "OEBPS/c2-new.xhtml");
    EXPECT_EQ(order[2]["href"], "OEBPS/c1.xhtml");
    // The replaced item and the incomplete ones are nowhere.
    EXPECT_EQ(book.manifest["resources"], json::array());
    // Here there is one position per reading-order item: 3 items give a total of 3.
    EXPECT_EQ(book.positions["total"], 3);
}

TEST(EpubParse, PathsJoinToThePackageFolder) {
    // "../" climbs out of OEBPS, and "./img/../img/" collapses to "img/", while "%20" stays
    // encoded in the href.
    std::string items = R"(<item id="c1" href="Text/c1.xhtml" media-type="application/xhtml+xml"/>)"
                        R"(<item id="f" href="../Fonts/a.ttf" media-type="font/ttf"/>)"
                        R"(<item id="i" href="./img/../img/p%20q.png" media-type="image/png"/>)";
    {
        Fixture f({{"META-INF/container.xml", container_xml()},
                   {"OEBPS/content.opf", opf(kMeta, items, R"(<itemref idref="c1"/>)")},
                   {"OEBPS/Text/c1.xhtml", xhtml()},
                   {"Fonts/a.ttf", "font"},
                   {"OEBPS/img/p q.png", "png"}});
        auto book = f.parse();
        ASSERT_TRUE(book.ok()) << book.error();
        EXPECT_EQ(book->manifest["resources"][0]["href"], "Fonts/a.ttf");
        EXPECT_EQ(book->manifest["resources"][1]["href"], "OEBPS/img/p%20q.png");
        // read_resource percent-decodes the href to find the stored entry "OEBPS/img/p q.png".
        auto png = pubcore::read_resource(*book, "OEBPS/img/p%20q.png");
        ASSERT_TRUE(png.ok()) << png.error();
        EXPECT_EQ(*png, "png");
    }
    {
        // With the package at the archive root, hrefs join to the root and "../Fonts" cannot climb
        // higher, giving "Fonts/a.ttf"; the parse succeeds even though the font and image entries
        // are not in this archive.
        Fixture f({{"META-INF/container.xml", container_xml("content.opf")},
                   {"content.opf", opf(kMeta, items, R"(<itemref idref="c1"/>)")},
                   {"Text/c1.xhtml", xhtml()}});
        auto book = f.parse();
        ASSERT_TRUE(book.ok()) << book.error();
        EXPECT_EQ(book->manifest["readingOrder"][0]["href"], "Text/c1.xhtml");
        EXPECT_EQ(book->manifest["resources"][0]["href"], "Fonts/a.ttf");
    }
}

TEST(EpubParse, CoverCandidatesInOrder) {
    // A non-image XHTML item is added to every case as a distractor.
    const std::string xhtml_item = R"(<item id="cov-page" href="cover.xhtml" media-type="application/xhtml+xml"/>)";
    // Search order, by these cases: the cover-image property first, which also ends the search
    // when it sits on a non-image; then the first name="cover" meta, matched as an item id or as
    // an href; then id "cover-image" ahead of id "cover"; the type must start with lower-case
    // "image/".
    struct Case {
        std::string name, meta, items;
        std::optional<std::string> cover;
    } cases[] = {
        {"cover-image property, svg",
         R"(<meta name="cover" content="jpg"/>)",
         R"(<item id="jpg" href="images/c.jpg" media-type="image/jpeg"/>)"
         R"(<item id="svg" href="images/c.svg" media-type="image/svg+xml" properties="x cover-image"/>)",
         "OEBPS/images/c.svg"},
        {"cover-image property on a page ends the search",
         R"(<meta name="cover" content="jpg"/>)",
         R"(<item id="jpg" href="images/c.jpg" media-type="image/jpeg"/>)"
         R"(<item id="cov-page" href="cover.xhtml" media-type="application/xhtml+xml" properties="cover-image"/>)",
         std::nullopt},
        {"meta names an id", R"(<meta name="cover" content="jpg"/><meta name="cover" content="png"/>)",
         R"(<item id="png" href="images/c.png" media-type="image/png"/>)"
         R"(<item id="jpg" href="images/c.jpg" media-type="image/jpeg"/>)",
         "OEBPS/images/c.jpg"},
        {"meta names a path", R"(<meta name="cover" content="images/cover.jpg"/>)",
         R"(<item id="x1" href="images/cover.jpg" media-type="image/jpeg"/>)", "OEBPS/images/cover.jpg"},
        {"meta matching nothing falls to the cover-image id",
         R"(<meta name="cover" content="nothing"/>)",
         R"(<item id="cover" href="a.png" media-type="image/png"/>)"
         R"(<item id="cover-image" href="b.png" media-type="image/png"/>)",
         "OEBPS/b.png"},
        {"meta without content; id cover", R"(<meta name="cover"/>)",
         R"(<item id="cover" href="a.gif" media-type="image/gif"/>)", "OEBPS/a.gif"},
        {"id cover on a page: no cover", "", R"(<item id="cover" href="a.xhtml" media-type="application/xhtml+xml"/>)",
         std::nullopt},
        {"upper-case type is not an image", "", R"(<item id="cover" href="a.png" media-type="Image/png"/>)",
         std::nullopt},
    };
    for (const auto& c : cases) {
        auto book = parse_ok(opf(kMeta + c.meta, kTwoChapters + xhtml_item + c.items, kSpine));
        auto found = pubcore::epub::cover_link(book.manifest);
        // Counts the resources carrying a rel; a found cover must be the single marked one, and no
        // cover means none is marked.
        int marked = 0;
        for (const auto& r : book.manifest["resources"])
            if (r.contains("rel")) ++marked;
        if (c.cover) {
            ASSERT_TRUE(found) << c.name;
            EXPECT_EQ(found->href, *c.cover) << c.name;
            EXPECT_EQ(marked, 1) << c.name;
        } else {
            EXPECT_FALSE(found) << c.name;
            EXPECT_EQ(marked, 0) << c.name;
        }
    }
}

TEST(EpubParse, CoverInReadingOrderIsMarkedThere) {
    auto book = parse_ok(opf(kMeta,
                             R"(<item id="c1" href="c1.xhtml" media-type="application/xhtml+xml"/>)"
                             R"(<item id="img" href="p.jpg" media-type="image/jpeg" properties="cover-image"/>)",
                             R"(<itemref idref="img"/><itemref idref="c1"/>)"),
                         {{"OEBPS/p.jpg", "jpg"}});
    // The cover stays in the reading order and gains rel "cover" there; dump shows the keys
    // sorted.
    EXPECT_EQ(book.manifest["readingOrder"][0].dump(), R"({"href":"OEBPS/p.jpg","rel":"cover","type":"image/jpeg"})");
    auto found = pubcore::epub::cover_link(book.manifest);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (pubcore::epub::CoverLink{"OEBPS/p.jpg", "image/jpeg"}));
}

TEST(EpubParse, NavigationDocumentAndNcxFallback) {
    // Two NCX items; the spine's toc="ncx" selects the second one by id.
    const std::string ncx_items = R"(<item id="other" href="other.ncx" media-type="application/x-dtbncx+xml"/>)"
                                  R"(<item id="ncx" href="toc.ncx" media-type="application/x-dtbncx+xml"/>)";
    // bad.xhtml is left unclosed, and empty.xhtml has a list item with no link, so both must fall
    // back to the NCX.
    std::vector<ZipFixtureEntry> files = {
        {"OEBPS/toc.ncx", ncx(nav_point("From NCX", "c1.xhtml"))},
        {"OEBPS/other.ncx", ncx(nav_point("Other NCX", "c1.xhtml"))},
        {"OEBPS/nav/good.xhtml", nav(R"(<li><a href="../c2.xhtml">From nav</a></li>)")},
        {"OEBPS/nav/second.xhtml", nav(R"(<li><a href="../c1.xhtml">Second nav</a></li>)")},
        {"OEBPS/nav/bad.xhtml", "<html><body><nav><ol><li><a href='c1.xhtml'>x</a></li></ol></nav>"},
        {"OEBPS/nav/empty.xhtml", nav("<li><span>heading only</span></li>")},
    };
    struct Case {
        std::string name, items;
        std::string want_title;
        std::string want_href;
    } cases[] = {
        {"nav document wins", R"(<item id="n" href="nav/good.xhtml" media-type="application/xhtml+xml" properties="nav scripted"/>)",
         "From nav", "OEBPS/c2.xhtml"},
        {"the later nav item counts",
         R"(<item id="n" href="nav/good.xhtml" media-type="application/xhtml+xml" properties="nav"/>)"
         R"(<item id="n2" href="nav/second.xhtml" media-type="application/xhtml+xml" properties="nav"/>)",
         "Second nav", "OEBPS/c1.xhtml"},
        {"'navigation' is no nav token",
         R"(<item id="n" href="nav/good.xhtml" media-type="application/xhtml+xml" properties="navigation"/>)",
         "From NCX", "OEBPS/c1.xhtml"},
        {"nav not well-formed", R"(<item id="n" href="nav/bad.xhtml" media-type="application/xhtml+xml" properties="nav"/>)",
         "From NCX", "OEBPS/c1.xhtml"},
        {"nav without entries", R"(<item id="n" href="nav/empty.xhtml" media-type="application/xhtml+xml" properties="nav"/>)",
         "From NCX", "OEBPS/c1.xhtml"},
        {"nav entry missing", R"(<item id="n" href="nav/gone.xhtml" media-type="application/xhtml+xml" properties="nav"/>)",
         "From NCX", "OEBPS/c1.xhtml"},
    };
    for (const auto& c : cases) {
        auto book = parse_ok(opf(kMeta, kTwoChapters + ncx_items + c.items, kSpine, R"( toc="ncx")"), files);
        ASSERT_TRUE(book.manifest.contains("toc")) << c.name;
        // A nav href such as "../c2.xhtml" resolves against the nav's own folder, giving
        // OEBPS/c2.xhtml.
        EXPECT_EQ(book.manifest["toc"][0]["title"], c.want_title) << c.name;
        EXPECT_EQ(book.manifest["toc"][0]["href"], c.want_href) << c.name;
    }
    // No toc attribute: some NCX-typed record is used; neither: no "toc" key.
    auto any_ncx = parse_ok(opf(kMeta, kTwoChapters + ncx_items, kSpine), files);
    ASSERT_TRUE(any_ncx.manifest.contains("toc"));
    // toc="ncx" names no item and no nav exists, so the manifest has no "toc" key at all.
    auto none = parse_ok(opf(kMeta, kTwoChapters, kSpine, R"( toc="ncx")"), files);
    EXPECT_FALSE(none.manifest.contains("toc"));
}

TEST(EpubParse, ErrorTexts) {
    TempDir dir;
    auto good_opf = opf(kMeta, kTwoChapters, kSpine);
    // Writes a zip under the shared temporary directory and returns its path for use in a case.
    auto write = [&](const std::string& name, std::vector<ZipFixtureEntry> entries) {
        auto p = (dir / name).string();
        testsupport::write_zip(p, entries);
        return p;
    };
    // A plain file that exists but is not a zip, to produce the "not a zip" error.
    testsupport::write_file(dir / "plain.epub", "this is not a zip archive at all");
    struct Case {
        // exact compares the whole error text; otherwise prefix only has to start the error.
        std::string name, path, prefix;
        bool exact;
    } cases[] = {
        {"missing file", (dir / "nope.epub").string(), "open '" + (dir / "nope.epub").string() + "': No such file or directory (os error 2)", true},
        {"not a zip", (dir / "plain.epub").string(), "not a zip: ", false},
        {"no container.xml", write("a.epub", {{"OEBPS/content.opf", good_opf}}),
         "entry 'META-INF/container.xml' not found: specified file not found in archive", true},
        {"no rootfile",
         write("b.epub", {{"META-INF/container.xml", "<container><rootfiles/></container>"}}),
         "no rootfile in container.xml", true},
        {"first rootfile lacks full-path",
         write("c.epub", {{"META-INF/container.xml",
                           "<container><rootfiles><rootfile/><rootfile full-path='OEBPS/content.opf'/></rootfiles></container>"},
                          {"OEBPS/content.opf", good_opf}}),
         "no rootfile in container.xml", true},
        {"package missing", write("d.epub", {{"META-INF/container.xml", container_xml()}}),
         "entry 'OEBPS/content.opf' not found: specified file not found in archive", true},
        {"coded package",
         write("e.epub",
               {{"META-INF/container.xml", container_xml()},
                {"META-INF/encryption.xml",
                 R"(<encryption xmlns="urn:oasis:names:tc:opendocument:xmlns:container" xmlns:enc="http://www.w3.org/2001/04/xmlenc#">)"
                 R"(<enc:EncryptedData><enc:EncryptionMethod Algorithm="urn:x-brindalvoke:base64"/>)"
                 R"(<enc:CipherData><enc:CipherReference URI="OEBPS/content.opf"/></enc:CipherData></enc:EncryptedData></encryption>)"},
                {"OEBPS/content.opf", good_opf}}),
         "패키지 문서가 보호된 형식으로 저장되어 있어 해독할 수 없습니다", true},
    };
    for (const auto& c : cases) {
        auto book = pubcore::epub::parse(c.path);
        ASSERT_FALSE(book.ok()) << c.name;
        if (c.exact)
            EXPECT_EQ(book.error(), c.prefix) << c.name;
        else
            EXPECT_EQ(book.error().rfind(c.prefix, 0), 0u) << c.name << ": " << book.error();
    }
    // Malformed XML: the parser's description alone, never a book.
    for (auto [name, entries] : {
             std::pair<std::string, std::vector<ZipFixtureEntry>>{
                 "bad container", {{"META-INF/container.xml", "<container><rootfiles>"}}},
             {"bad package", {{"META-INF/container.xml", container_xml()}, {"OEBPS/content.opf", "<package><metadata>"}}},
         }) {
        auto book = pubcore::epub::parse(write(name + ".epub", entries));
        ASSERT_FALSE(book.ok()) << name;
        EXPECT_FALSE(book.error().empty()) << name;
        // A malformed XML error must come from the XML parser, not from the zip check.
        EXPECT_EQ(book.error().find("not a zip"), std::string::npos) << name;
    }
}

TEST(EpubParse, EncryptionFileDecidesCodedEntries) {
    // Builds an encryption.xml holding one EncryptedData that ties an algorithm URI to an entry
    // path.
    auto enc = [](const std::string& algorithm, const std::string& uri) {
        return R"(<encryption xmlns="urn:oasis:names:tc:opendocument:xmlns:container" xmlns:enc="http://www.w3.org/2001/04/xmlenc#">)"
               R"(<enc:EncryptedData><enc:EncryptionMethod Algorithm=")" +
               algorithm + R"("/><enc:CipherData><enc:CipherReference URI=")" + uri +
               R"("/></enc:CipherData></enc:EncryptedData></encryption>)";
    };
    std::string items = kTwoChapters + R"(<item id="f" href="f.otf" media-type="font/otf"/>)";
    {
        // Base64-coded chapter: listed, and read back decoded.
        auto f = package_fixture(opf(kMeta, items, kSpine),
                                 {{"META-INF/encryption.xml", enc("urn:x-brindalvoke:base64", "OEBPS/f.otf")},
                                  {"OEBPS/f.otf", "Zm9udA=="}});
        auto parsed = f->parse();
        ASSERT_TRUE(parsed.ok()) << parsed.error();
        const pubcore::Book& book = *parsed;
        // coded_entries maps the entry path to its algorithm URI.
        ASSERT_EQ(book.coded_entries.size(), 1u);
        EXPECT_EQ(book.coded_entries.at("OEBPS/f.otf"), "urn:x-brindalvoke:base64");
        // read_resource decodes the coded entry, so the expected text comes back rather than the
        // stored bytes.
        auto font = pubcore::read_resource(book, "OEBPS/f.otf");
        ASSERT_TRUE(font.ok()) << font.error();
        EXPECT_EQ(*font, "font");
    }
    {
        // Font obfuscation is no protection: read as stored.
        auto book = parse_ok(opf(kMeta, items, kSpine),
                             {{"META-INF/encryption.xml", enc("http://www.idpf.org/2008/embedding", "OEBPS/f.otf")},
                              {"OEBPS/f.otf", "raw"}});
        EXPECT_TRUE(book.coded_entries.empty());
    }
    {
        // Not valid UTF-8: ignored as a whole.
        auto book = parse_ok(opf(kMeta, items, kSpine),
                             {{"META-INF/encryption.xml", enc("urn:x-brindalvoke:base64", "OEBPS/f.otf") + "<!-- \xff -->"},
                              {"OEBPS/f.otf", "raw"}});
        EXPECT_TRUE(book.coded_entries.empty());
    }
}

TEST(CoverLink, FindsTheFirstCoverByArrayOrder) {
    // resources is searched before links, and readingOrder is searched too; rel may be an array
    // containing "cover"; a missing type or a non-string href gives ""; members that are not
    // arrays are skipped; "covers" does not match; and a manifest that is not an object gives
    // nullopt.
    struct Case {
        std::string name;
        json manifest;
        std::optional<pubcore::epub::CoverLink> want;
    } cases[] = {
        {"reading order only",
         {{"resources", json::array({{{"href", "a.css"}}})},
          {"readingOrder", json::array({{{"href", "c.jpg"}, {"rel", "cover"}, {"type", "image/jpeg"}}})}},
         pubcore::epub::CoverLink{"c.jpg", "image/jpeg"}},
        {"resources before links",
         {{"links", json::array({{{"href", "l.png"}, {"rel", "cover"}, {"type", "image/png"}}})},
          {"resources", json::array({{{"href", "r.png"}, {"rel", json::array({"cover", "alternate"})}}})}},
         pubcore::epub::CoverLink{"r.png", ""}},
        {"non-array members passed over",
         {{"resources", "x"}, {"links", json::array({{{"href", 3}, {"rel", "cover"}, {"type", "image/png"}}})}},
         pubcore::epub::CoverLink{"", "image/png"}},
        {"no cover", {{"resources", json::array({{{"href", "a"}, {"rel", "covers"}}})}}, std::nullopt},
        {"not an object", json::array(), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(pubcore::epub::cover_link(c.manifest), c.want) << c.name;
}
