// Listing a library folder made by the test: sidecars read, rebuilt when
// missing, and everything that is not a library file left out.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "lib/library/library_list.h"
#include "lib/library/library_ops.h"
#include "lib/library/library_store.h"
#include "lib/app/serve_token.h"
#include "support/library_fixtures.h"

using namespace brindal;
using namespace libtest;
using testsupport::read_file;
using testsupport::write_file;

namespace {

// Sorts by file name so the comparison does not depend on directory order. A failed listing is
// reported and compared as an empty array.
Json sorted_listing(CurrentBook& current) {
    auto list = library_list(current);
    EXPECT_TRUE(list) << list.error();
    auto entries = list ? *list : std::vector<LibraryEntry>{};
    std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.file < b.file; });
    Json out = Json::array();
    for (auto& e : entries) out.push_back(to_json(e));
    return out;
}

}  // namespace

// title_from_file_name strips one trailing ".epub" only. encode_cover_name keeps letters and
// percent-encodes, byte by byte in upper-case hex, the space, '.', '-', '_', '~' and every
// non-ASCII byte.
TEST(LibraryNames, TitleAndCoverEncoding) {
    EXPECT_EQ(title_from_file_name("a.epub.epub"), "a");
    EXPECT_EQ(title_from_file_name("My Book.epub"), "My Book");
    EXPECT_EQ(title_from_file_name(".epub"), "");
    EXPECT_EQ(encode_cover_name("My Book.epub"), "My%20Book%2Eepub");
    EXPECT_EQ(encode_cover_name("a-b_c~d"), "a%2Db%5Fc%7Ed");
    EXPECT_EQ(encode_cover_name("\xEC\xB1\x85"), "%EC%B1%85");
}

TEST(LibraryList, FolderFixtureAgainstExpectedJson) {
    DataHome home;
    write_file(home.book("Small Book.epub"), small_epub("Small", "Ann Author", "urn:small", kPng));
    // A sidecar that is a JSON array gives a card with the file-name title "Array" and an empty
    // identifier. The card stays readable, and the array sidecar is not rewritten.
    write_file(home.book("Array.epub"), small_epub("Ignored", "", "urn:array"));
    write_file(home.book("Array.epub.meta.json"), "[]");
    write_file(home.book("Book.epub.epub"), small_epub("X", "", "urn:x"));
    // The card takes urn:u from this sidecar but shows the file-name title "Book" instead of the
    // sidecar's "Untitled", and the non-string author 7 becomes null.
    write_file(home.book("Book.epub.epub.meta.json"), R"({"author":7,"cover":false,"identifier":"urn:u","title":"Untitled"})");
    // The sidecar parses with trailing whitespace, so the content "not read" is never parsed and
    // the card stays readable with title "Kept".
    write_file(home.book("Trailing.epub"), "not read");
    write_file(home.book("Trailing.epub.meta.json"), "{\"title\":\"Kept\"}\n  \n");
    // Without a sidecar the parse fails, so the card is unreadable with the file-name title, yet
    // the existing cover sidecar still gives it a cover URL.
    write_file(home.book("corrupt.epub"), "this is not a publication");
    write_file(home.book("corrupt.epub.cover"), kPng);
    // The link, the folder, the name with invalid bytes, notes.txt and the annotations sidecar are
    // all missing from the expected listing below.
    fs::create_symlink(home.book("Small Book.epub"), home.book("link.epub"));
    fs::create_directory(home.book("folder.epub"));
    write_file(home.book("\xff\xfe.epub"), small_epub("Bad name", "", "urn:bad"));
    write_file(home.book("notes.txt"), "x");
    write_file(home.book("Small Book.epub.annots.json"), "[1]");

    const std::vector<std::string> listed = {"Array.epub", "Book.epub.epub", "Small Book.epub", "Trailing.epub",
                                             "corrupt.epub"};
    // Each listed file gets a distinct mtime, one second apart in listing order, so each openedAt
    // can be matched to its file.
    for (size_t i = 0; i < listed.size(); ++i) set_mtime(home.book(listed[i]), 1700000000 + static_cast<long>(i));
    auto size = [&](const std::string& n) { return fs::file_size(home.book(n)); };
    const std::string base = protocol_base();

    CurrentBook current;
    Json expected = Json::parse(R"([
      {"file":"Array.epub","kind":"plain","title":"Array","author":null,"identifier":"","cover":null,"size":0,"openedAt":1700000000,"readable":true,"current":false},
      {"file":"Book.epub.epub","kind":"plain","title":"Book","author":null,"identifier":"urn:u","cover":null,"size":0,"openedAt":1700000001,"readable":true,"current":false},
      {"file":"Small Book.epub","kind":"plain","title":"Small","author":"Ann Author","identifier":"urn:small","cover":null,"size":0,"openedAt":1700000002,"readable":true,"current":false},
      {"file":"Trailing.epub","kind":"plain","title":"Kept","author":null,"identifier":"","cover":null,"size":0,"openedAt":1700000003,"readable":true,"current":false},
      {"file":"corrupt.epub","kind":"plain","title":"corrupt","author":null,"identifier":"","cover":null,"size":0,"openedAt":1700000004,"readable":false,"current":false}
    ])");
    // Sizes come from the file system, since archive sizes depend on how small_epub builds them.
    for (auto& e : expected) e["size"] = size(e["file"].get<std::string>());
    // Cover URLs are protocol_base() + "~cover/" + the encoded file name; only the two files with
    // a cover sidecar get one.
    expected[2]["cover"] = base + "~cover/Small%20Book%2Eepub";
    expected[4]["cover"] = base + "~cover/corrupt%2Eepub";

    EXPECT_EQ(sorted_listing(current), expected);
    // The missing sidecar was rebuilt: sorted keys, compact, with the cover.
    struct stat st {};
    ASSERT_EQ(::stat(home.book("Small Book.epub").c_str(), &st), 0);
    EXPECT_EQ(read_file(home.book("Small Book.epub.meta.json")),
              R"({"author":"Ann Author","cover":true,"identifier":"urn:small","stamp":")" + file_stamp(st) +
                  R"(","title":"Small"})");
    EXPECT_EQ(read_file(home.book("Small Book.epub.cover")), kPng);
    // Sidecars that were read stay as they were; nothing is written for a file that fails to parse.
    EXPECT_EQ(read_file(home.book("Array.epub.meta.json")), "[]");
    EXPECT_FALSE(fs::exists(home.book("corrupt.epub.meta.json")));
    // Listing again gives the same answer from the sidecars alone.
    EXPECT_EQ(sorted_listing(current), expected);
    // No temporary file is left behind.
    for (auto& d : fs::directory_iterator(home.books)) EXPECT_FALSE(d.path().string().ends_with(".part")) << d.path();
}

// Another book copied over a library file: its card shows the new book, not
// the title, author and cover the sidecars kept of the old one.
TEST(LibraryList, AReplacedFileIsReadAgain) {
    DataHome home;
    CurrentBook current;
    // Lists the one-book library and turns its card into JSON. Calling it twice in a row checks
    // that a second listing gives the same card from the sidecars.
    const auto card = [&]() {
        auto listed = library_list(current);
        EXPECT_TRUE(listed && listed->size() == 1u);
        return to_json(listed->at(0));
    };
    write_file(home.book("swap.epub"), small_epub("Old Title", "Old Author", "urn:old", kPng));
    EXPECT_EQ(card()["title"], "Old Title");
    EXPECT_EQ(card()["title"], "Old Title");  // from the sidecar, as it fits the file

    // The rewrite changes the stamp, so the kept sidecar no longer fits and the card is rebuilt
    // from the new content, without the old cover.
    write_file(home.book("swap.epub"), small_epub("New Title", "New Author", "urn:new"));
    auto now = card();
    EXPECT_EQ(now["title"], "New Title");
    EXPECT_EQ(now["author"], "New Author");
    EXPECT_EQ(now["identifier"], "urn:new");
    EXPECT_EQ(now["cover"], nullptr);
    EXPECT_EQ(card(), now);

    write_file(home.book("swap.epub"), small_epub("Old Title", "Old Author", "urn:old", kPng));
    EXPECT_EQ(card()["title"], "Old Title");
    // When the replacement no longer parses, the card falls back to the file-name title, a null
    // author and cover, and readable false, rather than keeping the old sidecar data.
    write_file(home.book("swap.epub"), "no publication now");
    now = card();
    EXPECT_EQ(now["title"], "swap");
    EXPECT_EQ(now["author"], nullptr);
    EXPECT_EQ(now["cover"], nullptr);
    EXPECT_EQ(now["readable"], false);

    // A sidecar from before stamps were kept is taken as it is.
    write_file(home.book("swap.epub.meta.json"), R"({"title":"Kept"})");
    EXPECT_EQ(card()["title"], "Kept");
}

TEST(LibraryList, CorpusPublicationsGetSidecarsOnce) {
    // Skips when the corpus file is absent.
    SKIP_WITHOUT_CORPUS_FILE(moby, "moby-dick.epub");
    DataHome home;
    fs::copy_file(moby, home.book("moby-dick.epub"));
    CurrentBook current;
    auto first = library_list(current);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->size(), 1u);
    const auto& e = (*first)[0];
    EXPECT_TRUE(e.readable);
    EXPECT_FALSE(e.title.empty());
    // The title differs from the file-name fallback, which shows the publication itself was
    // parsed.
    EXPECT_NE(e.title, "moby-dick");
    auto meta = read_meta(home.book("moby-dick.epub.meta.json").string());
    ASSERT_TRUE(meta);
    EXPECT_EQ((*meta)["title"], e.title);
    // The sidecar's cover flag agrees with whether the card has a cover URL.
    EXPECT_EQ((*meta)["cover"].get<bool>(), e.cover.has_value());
}

TEST(LibraryList, UnreadableFolderIsEmpty) {
    // A missing folder lists as empty rather than failing.
    EXPECT_TRUE(list_entries("/nonexistent/folder", std::nullopt).empty());
}

TEST(LibraryMeta, ReadMetaRules) {
    testsupport::TempDir dir;
    auto meta = [&](const std::string& text) {
        write_file(dir / "m.json", text);
        return read_meta((dir / "m.json").string());
    };
    // Any JSON value is accepted, including arrays and strings, with trailing whitespace allowed.
    // Trailing non-space text, an empty file, truncated JSON and a missing file all give no value.
    EXPECT_EQ(meta("[]"), Json::array());
    EXPECT_EQ(meta("{\"a\":1}  \n"), nlohmann::json({{"a", 1}}));
    EXPECT_EQ(meta("\"text\""), nlohmann::json("text"));
    EXPECT_FALSE(meta("{\"a\":1} x"));
    EXPECT_FALSE(meta(""));
    EXPECT_FALSE(meta("{"));
    EXPECT_FALSE(read_meta((dir / "missing.json").string()));
}
