/*
 * Checks that open_any makes a PDF file into a one-item book. The title comes from the file name,
 * the identifier is the path and the language is und. The reading order is a single
 * publication.pdf entry, and there is no toc or positions list. read_resource answers with the
 * whole file, and pdf_title's name rules are checked on their own.
 */
#include <gtest/gtest.h>

#include "pubcore/book.h"
#include "pubcore/formats.h"
#include "pubcore/manifest.h"
#include "support/fixtures.h"

using testsupport::TempDir;

TEST(Pdf, BookFromAFileTitledByItsName) {
    TempDir dir;
    const auto path = (dir / "My Book.pdf").string();
    const std::string bytes = "%PDF-1.4\n% tiny\n%%EOF\n";
    testsupport::write_file(path, bytes);

    auto book = pubcore::open_any(path);
    ASSERT_TRUE(book.ok()) << book.error();
    EXPECT_EQ(book->source, pubcore::Source::file(path));
    const auto& m = book->manifest;
    EXPECT_EQ(m["metadata"]["title"], "My Book");
    EXPECT_EQ(m["metadata"]["identifier"], path);
    EXPECT_EQ(m["metadata"]["language"], "und");
    EXPECT_EQ(m["metadata"]["conformsTo"], pubcore::kPdfProfile);
    EXPECT_EQ(m["readingOrder"], nlohmann::json::parse(
                                     R"([{"href":"publication.pdf","title":"My Book","type":"application/pdf"}])"));
    EXPECT_EQ(m["resources"], nlohmann::json::array());
    EXPECT_FALSE(m.contains("toc"));
    EXPECT_EQ(book->positions, pubcore::empty_positions());
    EXPECT_TRUE(book->memory_resources.empty());
    EXPECT_TRUE(book->coded_entries.empty());

    // The one resource is the whole file, whatever the href.
    for (const char* href : {"publication.pdf", "other.bin"}) {
        auto read = pubcore::read_resource(*book, href);
        ASSERT_TRUE(read.ok()) << read.error();
        EXPECT_EQ(*read, bytes);
    }
}

TEST(Pdf, TitleIsTheFileNameWithoutItsLastExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/books/My Book.pdf", "My Book"}, {"a.tar.gz", "a.tar"},   {"/x/noext", "noext"},
        {"/x/.pdf", ".pdf"},               {"/x/name.", "name"},    {"/x/..", "PDF"},
        {"", "PDF"},                       {"/x/책 제목.PDF", "책 제목"},
    };
    for (const auto& [path, title] : cases) EXPECT_EQ(pubcore::pdf_title(path), title) << path;
}
