/*
 * Builds DAISY 2.02 books as ZIP files of an ncc.html and SMIL files, opens them with open_any and
 * checks the manifest it produces. Headings in ncc.html link to SMIL fragments. Each link resolves
 * to the text src of the matching par, and those hrefs become the toc while the distinct text
 * documents become the reading order. A book whose SMIL files name only audio becomes an audiobook
 * whose reading order lists each audio file once. Further tests cover error texts, a corpus book
 * and a DOCTYPE that is never followed.
 */
#include <gtest/gtest.h>

#include "pubcore/book.h"
#include "pubcore/formats.h"
#include "pubcore/manifest.h"
#include "support/fixtures.h"

namespace {

using nlohmann::json;
using testsupport::TempDir;
using testsupport::ZipFixtureEntry;

// An XHTML 1.0 DOCTYPE naming an external DTD, as ncc files carry.
const char* kXhtmlDoctype =
    "<?xml version='1.0' encoding='utf-8'?>\n"
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\" >\n";

std::string ncc(const std::string& head, const std::string& body) {
    return std::string(kXhtmlDoctype) + "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>" + head +
           "</head><body>" + body + "</body></html>";
}

std::string smil(const std::string& body) {
    return "<?xml version='1.0'?><!DOCTYPE smil PUBLIC \"-//W3C//DTD SMIL 1.0//EN\" "
           "\"http://www.w3.org/TR/REC-SMIL/SMIL10.dtd\"><smil><body><seq>" +
           body + "</seq></body></smil>";
}

// Always writes to daisy.zip in the given directory, so a second call in the same test replaces
// the first book.
pubcore::Result<pubcore::Book> open_zip(const TempDir& dir, const std::vector<ZipFixtureEntry>& entries) {
    const auto path = dir / "daisy.zip";
    testsupport::write_zip(path, entries);
    return pubcore::open_any(path.string());
}

}  // namespace

// The heading cases: H1 in upper case is not taken as a heading, since its link is missing from
// the toc. Headings with no link or no href and a link to a missing SMIL are skipped.
// "../book/b.smil" resolves to book/b.smil. "#t2" names the text element itself, and "#nothing"
// matches nothing in a.smil, so its entry gets the first par's text (s1).
TEST(Daisy202, TextBookFromHeadings) {
    TempDir dir;
    const std::string body =
        "<h1 id=\"h\"><a href=\"a.smil#p1\">One</a></h1>"
        "<h2><a href=\"./a.smil#t2\">Two</a></h2>"
        "<H1><a href=\"a.smil#p1\">Upper-case heading</a></H1>"
        "<h3>No link</h3>"
        "<h4><a>No href</a></h4>"
        "<h5><a href=\"missing.smil#x\">Missing SMIL</a></h5>"
        "<h6><a href=\"../book/b.smil\">Three</a></h6>"
        "<h1><a href=\"b%20c.smil#q\">Encoded &amp; spaced</a></h1>"
        "<h2><span><a href=\"a.smil#nothing\"><em>Nested</em> text</a></span></h2>";
    auto book = open_zip(
        dir, {{"book/ncc.html", ncc("<title>My&nbsp;Book</title>", body)},
              {"book/a.smil", smil("<par id=\"p1\"><text src=\"text.html#s1\"/><audio src=\"a.mp3\"/></par>"
                                   "<par id=\"p2\"><text id=\"t2\" src=\"text.html#s2\"/><audio src=\"b.mp3\"/></par>")},
              {"book/b.smil", smil("<par><text src=\"more.html#m\"/></par>")},
              {"book/b c.smil", smil("<par id=\"q\"><text src=\"more.html#q\"/></par>")},
              {"book/text.html", std::string(3000, ' ')},
              {"book/more.html", "<p/>"}});
    ASSERT_TRUE(book.ok()) << book.error();
    const auto& m = book->manifest;
    // The &nbsp; in the title is decoded to its UTF-8 bytes even though ncc's DTD is never read.
    EXPECT_EQ(m["metadata"]["title"], "My\xC2\xA0" "Book");
    EXPECT_EQ(m["metadata"]["conformsTo"], pubcore::kEpubProfile);
    EXPECT_EQ(m["metadata"]["language"], "und");
    EXPECT_EQ(m["metadata"]["identifier"], (dir / "daisy.zip").string());
    EXPECT_EQ(m["readingOrder"], json::parse(R"([
        {"href": "book/text.html", "type": "application/xhtml+xml"},
        {"href": "book/more.html", "type": "application/xhtml+xml"}])"));
    EXPECT_EQ(m["toc"], json::parse(R"([
        {"href": "book/text.html#s1", "title": "One"},
        {"href": "book/text.html#s2", "title": "Two"},
        {"href": "book/more.html#m", "title": "Three"},
        {"href": "book/more.html#q", "title": "Encoded & spaced"},
        {"href": "book/text.html#s1", "title": "Nested text"}])"));
    EXPECT_EQ(m["resources"], json::array());
    // The audio in a.smil is dropped because the book has text.
    EXPECT_EQ(m.dump().find(".mp3"), std::string::npos) << "a text book lists no audio";
    EXPECT_EQ(book->positions["total"], 3);
    EXPECT_TRUE(book->memory_resources.empty());
}

// With no title the book is called "DAISY". one.mp3, named in both SMIL files, is listed once in
// order of first appearance. The type comes from the extension, and ".MP3" in upper case gets
// application/octet-stream.
TEST(Daisy202, AudioOnlyBook) {
    TempDir dir;
    auto book = open_zip(
        dir, {{"ncc.html", ncc("", "<h1><a href=\"s1.smil#a\">One</a></h1><h2><a href=\"../s2.smil\">Two</a></h2>")},
              {"s1.smil", smil("<par id=\"a\"><audio src=\"audio/one.mp3\"/></par><audio src=\"audio/two.MP3\"/>")},
              {"s2.smil", smil("<audio src=\"audio/one.mp3\"/><audio src=\"three.wav\"/>")}});
    ASSERT_TRUE(book.ok()) << book.error();
    const auto& m = book->manifest;
    EXPECT_EQ(m["metadata"]["title"], "DAISY");
    EXPECT_EQ(m["metadata"]["conformsTo"], pubcore::kAudiobookProfile);
    EXPECT_EQ(m["readingOrder"], json::parse(R"([
        {"href": "audio/one.mp3", "type": "audio/mpeg"},
        {"href": "audio/two.MP3", "type": "application/octet-stream"},
        {"href": "three.wav", "type": "audio/wav"}])"));
    EXPECT_FALSE(m.contains("toc"));
    EXPECT_EQ(book->positions, pubcore::empty_positions());
}

// gone.smil is missing and e.smil has only an empty par, so no heading yields text or audio and
// the open fails.
TEST(Daisy202, Errors) {
    TempDir dir;
    auto nothing = open_zip(dir, {{"ncc.html", ncc("<title>T</title>",
                                                   "<h1><a href=\"gone.smil\">x</a></h1><h2><a href=\"e.smil\">y</a></h2>")},
                                  {"e.smil", smil("<par/>")}});
    ASSERT_FALSE(nothing.ok());
    EXPECT_EQ(nothing.error(), "DAISY 2.02: smil에서 텍스트/오디오 못 찾음");

    // The unclosed h1 makes ncc.html fail to parse, and the error starts with a prefix naming that
    // file.
    auto broken = open_zip(dir, {{"ncc.html", "<html><body><h1></body></html>"}});
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().rfind("ncc.html 파싱 실패: ", 0), 0u) << broken.error();
}

TEST(Daisy202, CorpusBookOpensAsText) {
    SKIP_WITHOUT_CORPUS_FILE(path, "daisy202-dontworrybehappy.zip");
    auto book = pubcore::open_any(path.string());
    ASSERT_TRUE(book.ok()) << book.error();
    const auto& m = book->manifest;
    EXPECT_EQ(m["metadata"]["title"], "Don't Worry, Be Happy Lyrics");
    EXPECT_EQ(m["metadata"]["conformsTo"], pubcore::kEpubProfile);
    EXPECT_EQ(m["readingOrder"], json::parse(R"([{"href": "content.html", "type": "application/xhtml+xml"}])"));
    ASSERT_TRUE(m["toc"].is_array());
    // The corpus book's toc is flat: seven entries, none with children, and all pointing into
    // content.html.
    EXPECT_EQ(m["toc"].size(), 7u);
    EXPECT_EQ(m["toc"][1], json::parse(R"({"href": "content.html#dtb7", "title": "Introductio"})"));
    for (const auto& entry : m["toc"]) {
        EXPECT_FALSE(entry.contains("children"));
        EXPECT_EQ(entry["href"].get<std::string>().rfind("content.html#", 0), 0u) << entry.dump();
    }
    EXPECT_GT(book->positions["total"].get<int>(), 0);
    auto text = pubcore::read_resource(*book, "content.html");
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_NE(text->find("Don't Worry, Be Happy"), std::string::npos);
}

TEST(Daisy202, DoctypeSubsetIsNeverRead) {
    // The DTD is a real local file that would break the parse if it were
    // read; the book opens because a document type declaration is only
    // read past.
    TempDir dir;
    const auto dtd = dir / "broken.dtd";
    testsupport::write_file(dtd, "<!ENTITY % broken \"");
    const std::string doctype = "<?xml version='1.0'?><!DOCTYPE html SYSTEM \"file://" + dtd.string() + "\">";
    auto book = open_zip(
        dir, {{"ncc.html", doctype + "<html><head><title>Local&nbsp;DTD</title></head>"
                                     "<body><h1><a href=\"s.smil#p\">One</a></h1></body></html>"},
              {"s.smil", "<!DOCTYPE smil SYSTEM \"" + dtd.string() + "\"><smil><par id=\"p\"><text src=\"c.html\"/>"
                         "</par></smil>"}});
    ASSERT_TRUE(book.ok()) << book.error();
    // Only the entity in the title is checked, decoded without the DTD. c.html is absent from the
    // archive yet still becomes the reading order.
    EXPECT_EQ(book->manifest["metadata"]["title"], "Local\xC2\xA0" "DTD");
    EXPECT_EQ(book->manifest["readingOrder"][0]["href"], "c.html");
}
