/*
 * Checks that open_any reads a zipped DAISY 3 book. The OPF package gives the title and lists the
 * dtbook, NCX and SMIL items. Each dtbook is converted to XHTML, held in memory under a converted
 * name. The NCX becomes a table of contents, and its SMIL targets are followed through to those
 * converted documents. A package whose spine SMIL holds only audio becomes an audiobook instead.
 * The helpers build the OPF, dtbook and SMIL texts, and open_zip writes and opens one archive per
 * call.
 */
#include <gtest/gtest.h>

#include "pubcore/book.h"
#include "pubcore/formats.h"
#include "pubcore/manifest.h"
#include "pubcore/xml.h"
#include "support/fixtures.h"

namespace {

using nlohmann::json;
using testsupport::TempDir;
using testsupport::ZipFixtureEntry;

// Wraps the three parts in an OEB 1.2 package with its DOCTYPE; the parts are pasted in unescaped,
// so callers pass ready-made markup, and an empty spine string gives an empty spine element.
std::string opf(const std::string& metadata, const std::string& items, const std::string& spine) {
    return "<?xml version='1.0' encoding='UTF-8'?>\n"
           "<!DOCTYPE package PUBLIC \"+//ISBN 0-9673008-1-9//DTD OEB 1.2 Package//EN\" "
           "\"http://openebook.org/dtds/oeb-1.2/oebpkg12.dtd\" []>\n"
           "<package xmlns=\"http://openebook.org/namespaces/oeb-package/1.0/\"><metadata>" +
           metadata + "</metadata><manifest>" + items + "</manifest><spine>" + spine + "</spine></package>";
}

// Attribute values are not escaped, so ids and hrefs must not hold quotes or ampersands; hrefs may
// carry percent escapes such as %20, which the reader decodes to find the zip entry.
std::string item(const std::string& id, const std::string& href, const std::string& type) {
    return "<item id=\"" + id + "\" href=\"" + href + "\" media-type=\"" + type + "\"/>";
}

// The content lands inside book/bodymatter of a dtbook in the 2005 dtbook namespace.
std::string dtbook(const std::string& content) {
    return "<?xml version='1.0' encoding='utf-8'?><!DOCTYPE dtbook PUBLIC \"-//NISO//DTD dtbook 2005-2//EN\" "
           "\"http://www.daisy.org/z3986/2005/dtbook-2005-2.dtd\">"
           "<dtbook xmlns=\"http://www.daisy.org/z3986/2005/dtbook/\"><book><bodymatter>" +
           content + "</bodymatter></book></dtbook>";
}

// The content goes inside body/seq, where the reader looks for par, text and audio elements.
std::string smil(const std::string& body) {
    return "<?xml version='1.0'?><smil xmlns=\"http://www.w3.org/2001/SMIL20/\"><body><seq>" + body +
           "</seq></body></smil>";
}

// Media types by which the reader tells dtbook, NCX and SMIL items apart in the manifest.
const char* kDtbookType = "application/x-dtbook+xml";
const char* kNcxType = "application/x-dtbncx+xml";
const char* kSmilType = "application/smil";

// Every call writes the same daisy3.zip in dir, so a loop reusing one TempDir replaces the archive
// each time; this path is also what the manifest reports as the identifier.
pubcore::Result<pubcore::Book> open_zip(const TempDir& dir, const std::vector<ZipFixtureEntry>& entries) {
    const auto path = dir / "daisy3.zip";
    testsupport::write_zip(path, entries);
    return pubcore::open_any(path.string());
}

// NCX cases traced against text_book_entries. Chapter goes through SMIL par p2. Direct names a
// dtbook itself. Upper uses an upper-case SMIL name. Other points outside the book. Missing names
// a SMIL with no zip entry. Bare has an empty fragment on a double .xml name. Elsewhere reaches
// par p9, whose text is not a dtbook.
const char* kNcx = R"(<?xml version="1.0"?>
<ncx xmlns="http://www.daisy.org/z3986/2005/ncx/"><navMap>
  <navPoint><navLabel><text>Chapter</text></navLabel><content src="s/book.smil#p2"/>
    <navPoint><navLabel><text>Direct</text></navLabel><content src="text/book.xml#d3"/></navPoint>
    <navPoint><navLabel><text>Upper</text></navLabel><content src="s/INTRO.SMIL#x"/></navPoint>
  </navPoint>
  <navPoint><navLabel><text>Other</text></navLabel><content src="other.html#z"/></navPoint>
  <navPoint><navLabel><text>Missing</text></navLabel><content src="s/missing.smil#a"/></navPoint>
  <navPoint><navLabel><text>Bare</text></navLabel><content src="text/notes.xml.xml#"/></navPoint>
  <navPoint><navLabel><text>Elsewhere</text></navLabel><content src="s/book.smil#p9"/></navPoint>
</navMap></ncx>)";

// Three dtbooks, one NCX and two SMIL files, all under pkg/. The spine mixes SMIL items with the
// intro's own dtbook item, and the intro's href is percent-encoded while its zip entry holds a
// real space. The 2,500 x's make book.xml long enough to take two positions.
std::vector<ZipFixtureEntry> text_book_entries() {
    const std::string items = item("d1", "text/book.xml", kDtbookType) +
                              item("d0", "text/intro%20part.xml", kDtbookType) +
                              item("d2", "text/notes.xml.xml", kDtbookType) + item("ncx", "nav.ncx", kNcxType) +
                              item("s1", "s/book.smil", kSmilType) + item("s2", "s/INTRO.SMIL", kSmilType);
    return {
        {"pkg/book.opf",
         opf("<dc:Title xmlns:dc=\"http://purl.org/dc/elements/1.1/\">  Lyrics &amp; Co\n</dc:Title>", items,
             "<itemref idref=\"s1\"/><itemref idref=\"d0\"/><itemref idref=\"s2\"/>")},
        {"pkg/text/book.xml", dtbook("<level1><hd id=\"d2\">Book</hd><p id=\"d3\">" + std::string(2500, 'x') +
                                     "</p></level1>")},
        {"pkg/text/intro part.xml", dtbook("<p id=\"i1\">Intro&nbsp;text</p>")},
        {"pkg/text/notes.xml.xml", dtbook("<note id=\"n\"><p>Note</p></note>")},
        {"pkg/nav.ncx", kNcx},
        {"pkg/s/book.smil", smil("<par id=\"p1\"><text src=\"../text/book.xml#d1\"/></par>"
                                 "<par id=\"p2\"><text src=\"../text/book.xml#d2\"/><audio src=\"a.mp3\"/></par>"
                                 "<par id=\"p9\"><text src=\"../elsewhere.html#e\"/></par>")},
        {"pkg/s/INTRO.SMIL", smil("<par id=\"x\"><text src=\"../text/intro%20part.xml#i1\"/></par>")},
        // A real entry under a converted name: the converted document wins.
        {"pkg/text/book.converted.xhtml", "stale"},
    };
}

}  // namespace

// Worked TOC example: Chapter's s/book.smil#p2 finds par p2. Its text src ../text/book.xml#d2
// resolves against s/ to pkg/text/book.xml and is renamed to the converted document, keeping #d2.
// Missing and Elsewhere find no dtbook behind them, so they keep their original targets, prefixed
// with pkg/.
TEST(Daisy3, TextBookServesConvertedDocuments) {
    TempDir dir;
    auto book = open_zip(dir, text_book_entries());
    ASSERT_TRUE(book.ok()) << book.error();
    const auto& m = book->manifest;
    // The dc:Title text is entity-decoded, and the spaces and newline around it are trimmed.
    EXPECT_EQ(m["metadata"]["title"], "Lyrics & Co");
    // Having dtbook text gives the book the EPUB profile rather than the audiobook one.
    EXPECT_EQ(m["metadata"]["conformsTo"], pubcore::kEpubProfile);
    EXPECT_EQ(m["metadata"]["identifier"], (dir / "daisy3.zip").string());
    // Spine order first (the intro is named by the spine), then document order.
    EXPECT_EQ(m["readingOrder"], json::parse(R"([
        {"href": "pkg/text/intro%20part.converted.xhtml", "type": "application/xhtml+xml"},
        {"href": "pkg/text/book.converted.xhtml", "type": "application/xhtml+xml"},
        {"href": "pkg/text/notes.converted.xhtml", "type": "application/xhtml+xml"}])"));
    // No item ends up in resources: the dtbooks are replaced by their converted documents, and the
    // NCX and SMIL files are not listed.
    EXPECT_EQ(m["resources"], json::array());
    // Only Chapter has nested navPoints, so it alone carries a children key; Bare keeps its empty
    // fragment as a trailing #.
    EXPECT_EQ(m["toc"], json::parse(R"([
        {"title": "Chapter", "href": "pkg/text/book.converted.xhtml#d2", "children": [
            {"title": "Direct", "href": "pkg/text/book.converted.xhtml#d3"},
            {"title": "Upper", "href": "pkg/text/intro%20part.converted.xhtml#i1"}]},
        {"title": "Other", "href": "pkg/other.html#z"},
        {"title": "Missing", "href": "pkg/s/missing.smil#a"},
        {"title": "Bare", "href": "pkg/text/notes.converted.xhtml#"},
        {"title": "Elsewhere", "href": "pkg/s/book.smil#p9"}])"));

    // Documents are held under the decoded names read_resource looks up.
    EXPECT_EQ(book->memory_resources.size(), 3u);
    // The key has a real space while the reading-order href keeps %20, so read_resource must
    // percent-decode before the lookup.
    EXPECT_TRUE(book->memory_resources.count("pkg/text/intro part.converted.xhtml"));
    // Each converted document starts with an XML declaration, carries the escaped book title in
    // its head and parses as XML.
    for (const auto& link : m["readingOrder"]) {
        auto bytes = pubcore::read_resource(*book, link["href"].get<std::string>());
        ASSERT_TRUE(bytes.ok()) << link.dump() << ": " << bytes.error();
        EXPECT_EQ(bytes->rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n", 0), 0u);
        EXPECT_NE(bytes->find("<title>Lyrics &amp; Co</title>"), std::string::npos);
        EXPECT_TRUE(pubcore::parse_xml(*bytes).ok()) << *bytes;
    }
    // The fragment is dropped before the lookup, so the href with #i1 still finds the intro.
    auto intro = pubcore::read_resource(*book, "pkg/text/intro%20part.converted.xhtml#i1");
    ASSERT_TRUE(intro.ok());
    // The &nbsp; entity in the dtbook comes out as the UTF-8 bytes of a no-break space, not as an
    // entity.
    EXPECT_NE(intro->find("<p id=\"i1\">Intro\xC2\xA0text</p>"), std::string::npos) << *intro;

    // Positions weigh the converted documents: the 2,500-character chapter
    // gets two, the others one each.
    EXPECT_EQ(book->positions["total"], 4);
    // Positions follow reading order: intro at 0, book at 1 and 2, notes at 3. Index 2 is
    // therefore the long chapter's second position.
    EXPECT_EQ(book->positions["positions"][2]["href"], "pkg/text/book.converted.xhtml");
}

// The first title element decides, in any letter case, with or without the dc prefix. Its text is
// trimmed of Unicode spaces such as U+00A0 and U+3000. Whitespace alone gives an empty title. An
// empty title element, or one holding an element, gives DAISY even when a later title has text. No
// title at all also gives DAISY.
TEST(Daisy3, TitleOfThePackage) {
    const std::pair<std::string, std::string> cases[] = {
        {"<dc:title xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\u00a0Plain\u3000</dc:title>", "Plain"},
        {"<TITLE><b>x</b>After</TITLE><title>Second</title>", "DAISY"},
        {"<title>   </title>", ""},
        {"<title/><title>Later</title>", "DAISY"},
        {"", "DAISY"},
    };
    TempDir dir;
    for (const auto& [metadata, title] : cases) {
        // A single dtbook item with an empty spine is enough to open the book; no NCX item is
        // listed.
        auto book = open_zip(dir, {{"b.opf", opf(metadata, item("d", "b.xml", kDtbookType), "")},
                                   {"b.xml", dtbook("<p>x</p>")}});
        ASSERT_TRUE(book.ok()) << metadata << ": " << book.error();
        EXPECT_EQ(book->manifest["metadata"]["title"], title) << metadata;
        EXPECT_FALSE(book->manifest.contains("toc")) << "no NCX record";
    }
}

// Audio comes from the SMIL files the spine names, in spine order. Trace: s2 gives b.mp3 then
// a.mp3. The gone item has no zip entry, and the itemref without idref and nope match nothing; all
// three are skipped. s1 adds only c.mp3, since a.mp3 is already listed. The repeated s2 adds
// nothing. ../audio resolves against smil/.
TEST(Daisy3, AudioOnlyBookFromSpineSmil) {
    TempDir dir;
    const std::string items = item("s1", "smil/one.smil", kSmilType) + item("s2", "smil/two.smil", kSmilType) +
                              item("gone", "smil/gone.smil", kSmilType) + item("a", "audio/a.mp3", "audio/mpeg");
    auto book = open_zip(
        dir, {{"book.opf", opf("<dc:Title xmlns:dc=\"urn:dc\">Audio</dc:Title>", items,
                               "<itemref idref=\"s2\"/><itemref idref=\"gone\"/><itemref/><itemref idref=\"nope\"/>"
                               "<itemref idref=\"s1\"/><itemref idref=\"s2\"/>")},
              {"smil/one.smil", smil("<par><text src=\"x.xml#a\"/><audio src=\"../audio/a.mp3\"/></par>"
                                     "<audio src=\"../audio/c.mp3\"/>")},
              {"smil/two.smil", smil("<audio src=\"../audio/b.mp3\"/><audio src=\"../audio/a.mp3\"/>")}});
    ASSERT_TRUE(book.ok()) << book.error();
    const auto& m = book->manifest;
    EXPECT_EQ(m["metadata"]["title"], "Audio");
    // No dtbook item exists, so the audiobook profile is chosen even though one par has a text
    // element.
    EXPECT_EQ(m["metadata"]["conformsTo"], pubcore::kAudiobookProfile);
    EXPECT_EQ(m["readingOrder"], json::parse(R"([
        {"href": "audio/b.mp3", "type": "audio/mpeg"},
        {"href": "audio/a.mp3", "type": "audio/mpeg"},
        {"href": "audio/c.mp3", "type": "audio/mpeg"}])"));
    EXPECT_FALSE(m.contains("toc"));
    // Nothing is converted, so there are no positions and no in-memory documents.
    EXPECT_EQ(book->positions, pubcore::empty_positions());
    EXPECT_TRUE(book->memory_resources.empty());
}

TEST(Daisy3, SoftAndHardFailures) {
    TempDir dir;
    // An NCX record naming a missing file: a book without a table of contents.
    auto no_ncx = open_zip(dir, {{"b.opf", opf("", item("d", "b.xml", kDtbookType) + item("n", "n.ncx", kNcxType), "")},
                                 {"b.xml", dtbook("<p>x</p>")}});
    ASSERT_TRUE(no_ncx.ok()) << no_ncx.error();
    EXPECT_FALSE(no_ncx->manifest.contains("toc"));

    // Each case pairs archive entries with the start of the expected error. The cases are: a spine
    // SMIL with text but no audio and no dtbook item; a malformed dtbook; a dtbook without a book
    // element; a dtbook item without a zip entry; and a malformed OPF.
    const std::pair<std::vector<ZipFixtureEntry>, std::string> cases[] = {
        {{{"b.opf", opf("", item("s", "s.smil", kSmilType), "<itemref idref=\"s\"/>")},
          {"s.smil", smil("<par><text src=\"t.xml\"/></par>")}},
         "DAISY 3: dtbook도 오디오도 없음"},
        {{{"b.opf", opf("", item("d", "b.xml", kDtbookType), "")}, {"b.xml", "<dtbook><book><p></book></dtbook>"}},
         "dtbook 파싱 실패: "},
        {{{"b.opf", opf("", item("d", "b.xml", kDtbookType), "")}, {"b.xml", "<dtbook><head/></dtbook>"}},
         "dtbook에 book 요소 없음"},
        {{{"b.opf", opf("", item("d", "gone.xml", kDtbookType), "")}},
         "entry 'gone.xml' not found: specified file not found in archive"},
        {{{"b.opf", "<package><manifest>"}}, "OPF 파싱 실패: "},
    };
    // open_zip overwrites the same archive each round, so no entries carry over between cases.
    for (const auto& [entries, error] : cases) {
        auto book = open_zip(dir, entries);
        ASSERT_FALSE(book.ok()) << error;
        // rfind at position 0 holds only when the error starts with the expected text, so any
        // parser detail after it may vary.
        EXPECT_EQ(book.error().rfind(error, 0), 0u) << book.error();
    }
}

// A trailing lower-case .xml is replaced, both of them in a.xml.xml. An upper-case .XML, or no
// extension, gets the suffix appended, and directories are kept.
TEST(Daisy3, ConvertedNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"dtbook/book.xml", "dtbook/book.converted.xhtml"},
        {"a.xml.xml", "a.converted.xhtml"},
        {"A.XML", "A.XML.converted.xhtml"},
        {"plain", "plain.converted.xhtml"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(pubcore::converted_name(in), out) << in;
}

// For a real DAISY 3 corpus book, checks three things: a single converted document in reading
// order, sentence spans kept with their ids, and every table-of-contents entry pointing into that
// document.
TEST(Daisy3, CorpusBookOpensAsConvertedText) {
    SKIP_WITHOUT_CORPUS_FILE(path, "daisy3-speechgen.zip");
    auto book = pubcore::open_any(path.string());
    ASSERT_TRUE(book.ok()) << book.error();
    const auto& m = book->manifest;
    EXPECT_EQ(m["metadata"]["title"], "Don't Worry, Be Happy Lyrics");
    EXPECT_EQ(m["metadata"]["conformsTo"], pubcore::kEpubProfile);
    EXPECT_EQ(m["readingOrder"],
              json::parse(R"([{"href": "07-dtbook.converted.xhtml", "type": "application/xhtml+xml"}])"));
    for (const auto& link : m["readingOrder"]) {
        auto bytes = pubcore::read_resource(*book, link["href"].get<std::string>());
        ASSERT_TRUE(bytes.ok()) << bytes.error();
        EXPECT_TRUE(pubcore::parse_xml(*bytes).ok());
        EXPECT_NE(bytes->find("<span id=\"dtb7\" class=\"dtb-sent\">Introductio</span>"), std::string::npos);
    }
    ASSERT_TRUE(m["toc"].is_array());
    EXPECT_EQ(m["toc"][0], json::parse(R"({"href": "07-dtbook.converted.xhtml#dtb7", "title": "Introductio"})"));
    // std::function lets the lambda call itself on each children array, so entries at every depth
    // are checked.
    std::function<void(const json&)> check = [&](const json& entries) {
        for (const auto& e : entries) {
            EXPECT_EQ(e["href"].get<std::string>().rfind("07-dtbook.converted.xhtml#", 0), 0u) << e.dump();
            if (e.contains("children")) check(e["children"]);
        }
    };
    check(m["toc"]);
    EXPECT_GT(book->positions["total"].get<int>(), 0);
}
