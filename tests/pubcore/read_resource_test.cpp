/*
 * Checks how read_resource answers a Book. memory_resources are consulted first, by href with its
 * fragment cut. Next comes the source: a zip entry found by its decoded name without further
 * normalizing, or the whole file for a file source. Entries listed in coded_entries are decoded
 * only after they have been read. zip_book builds a Book with just a zip source, so each test sets
 * only the fields it exercises. The failure texts for a missing archive, a non-zip file, a missing
 * entry and a refused decoding are checked verbatim or by prefix.
 */
#include <gtest/gtest.h>

#include "pubcore/book.h"
#include "pubcore/codec.h"
#include "support/fixtures.h"

namespace {

using testsupport::TempDir;
using testsupport::write_zip;

pubcore::Book zip_book(const testsupport::fs::path& path) {
    pubcore::Book b;
    b.source = pubcore::Source::zip(path.string());
    return b;
}

TEST(ReadResource, ReadsZipEntriesByDecodedHref) {
    TempDir dir;
    auto path = dir / "book.epub";
    write_zip(path, {{"mimetype", "application/epub+zip", 0},
                     {"OEBPS/Text/chapter 1.xhtml", "<html>one</html>"},
                     {"OEBPS/\xC3\xA9t\xC3\xA9.css", "p{}", 0}});
    auto book = zip_book(path);
    // The fragment and query are cut and %20 is decoded, so both spellings reach "chapter
    // 1.xhtml". Percent-encoded UTF-8 must decode to the same bytes as the entry's name.
    EXPECT_EQ(*pubcore::read_resource(book, "OEBPS/Text/chapter%201.xhtml#p3"), "<html>one</html>");
    EXPECT_EQ(*pubcore::read_resource(book, "OEBPS/Text/chapter 1.xhtml?x=1"), "<html>one</html>");
    EXPECT_EQ(*pubcore::read_resource(book, "OEBPS/%C3%A9t%C3%A9.css"), "p{}");
    EXPECT_EQ(*pubcore::read_resource(book, "mimetype"), "application/epub+zip");
}

TEST(ReadResource, FailureTexts) {
    TempDir dir;
    auto path = dir / "book.epub";
    write_zip(path, {{"a.xhtml", "A"}});
    auto book = zip_book(path);

    // The request is neither resolved nor case-folded, so both the ../ form and the upper-case
    // name miss the entry that exists.
    auto missing = pubcore::read_resource(book, "OEBPS/../a.xhtml");  // no normalising of requests
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "entry 'OEBPS/../a.xhtml' not found: specified file not found in archive");
    EXPECT_EQ(pubcore::read_resource(book, "A.XHTML").error(),
              "entry 'A.XHTML' not found: specified file not found in archive");

    auto gone = pubcore::read_resource(zip_book(dir / "absent.epub"), "a.xhtml");
    ASSERT_FALSE(gone.ok());
    // The missing-archive text comes from the operating system, so only its message is searched
    // for.
    EXPECT_NE(gone.error().find("No such file or directory"), std::string::npos) << gone.error();

    testsupport::write_file(dir / "not-a-zip.epub", "plain text, not an archive");
    auto notzip = pubcore::read_resource(zip_book(dir / "not-a-zip.epub"), "a.xhtml");
    ASSERT_FALSE(notzip.ok());
    EXPECT_EQ(notzip.error().rfind("invalid Zip archive: ", 0), 0u) << notzip.error();
}

TEST(ReadResource, MemoryResourcesComeFirst) {
    TempDir dir;
    auto path = dir / "daisy.zip";
    write_zip(path, {{"book.xhtml", "from the zip"}});
    auto book = zip_book(path);
    book.memory_resources["book.xhtml"] = "converted";
    book.memory_resources["only-in-memory.xhtml"] = "made while parsing";
    // The in-memory key is matched after the fragment is cut, and it shadows the zip entry of the
    // same name.
    EXPECT_EQ(*pubcore::read_resource(book, "book.xhtml#x"), "converted");
    EXPECT_EQ(*pubcore::read_resource(book, "only-in-memory.xhtml"), "made while parsing");
    // Not even a missing container is touched for an in-memory document.
    book.source = pubcore::Source::zip((dir / "deleted.zip").string());
    EXPECT_EQ(*pubcore::read_resource(book, "book.xhtml"), "converted");
}

TEST(ReadResource, FileSourceAnswersTheWholeFileForAnyHref) {
    TempDir dir;
    auto path = dir / "doc.pdf";
    std::string pdf = "%PDF-1.4\n" + std::string(200000, 'x') + "\n%%EOF\n";
    testsupport::write_file(path, pdf);
    pubcore::Book book;
    book.source = pubcore::Source::file(path.string());
    EXPECT_EQ(*pubcore::read_resource(book, "publication.pdf"), pdf);
    EXPECT_EQ(*pubcore::read_resource(book, "anything/else.png#x"), pdf);
    book.source = pubcore::Source::file((dir / "missing.pdf").string());
    // A missing file gives the OS error text with its code, not an entry-not-found text.
    EXPECT_EQ(pubcore::read_resource(book, "publication.pdf").error(), "No such file or directory (os error 2)");
}

TEST(ReadResource, CodedEntriesAreDecodedOrRefused) {
    TempDir dir;
    auto path = dir / "coded.epub";
    const std::string chapter = "<html><body>secret chapter \xEC\x95\x88\xEB\x85\x95</body></html>";
    std::string b64 = pubcore::base64_encode(chapter);
    std::string lines;
    // The base64 text is wrapped into 16-character lines, which read_resource refuses to decode;
    // see the broken case below.
    for (size_t i = 0; i < b64.size(); i += 16) lines += b64.substr(i, 16) + "\n";
    write_zip(path, {{"OEBPS/ch 1.xhtml", b64},
                     {"OEBPS/lines.xhtml", lines},
                     {"OEBPS/aes.xhtml", "\x01\x02\x03"},
                     {"OEBPS/font.otf", "OTTO-as-stored"},
                     {"OEBPS/empty.css", ""}});
    auto book = zip_book(path);
    book.coded_entries = {
        {"OEBPS/ch 1.xhtml", std::string(pubcore::kBase64Algorithm)},
        {"OEBPS/lines.xhtml", std::string(pubcore::kBase64Algorithm)},
        {"OEBPS/aes.xhtml", std::string(pubcore::kAes256CbcAlgorithm)},
        {"OEBPS/empty.css", std::string(pubcore::kBase64Algorithm)},
    };
    // Coded entries are looked up by the decoded path. A base64 entry that is empty decodes to
    // empty, and an entry not in coded_entries is returned as stored.
    EXPECT_EQ(*pubcore::read_resource(book, "OEBPS/ch%201.xhtml#s"), chapter);
    EXPECT_EQ(*pubcore::read_resource(book, "OEBPS/empty.css"), "");
    EXPECT_EQ(*pubcore::read_resource(book, "OEBPS/font.otf"), "OTTO-as-stored");

    auto broken = pubcore::read_resource(book, "OEBPS/lines.xhtml");
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().rfind("base64 복호화 실패: ", 0), 0u) << broken.error();
    // The prefix is followed by a non-empty detail from the decoder.
    EXPECT_GT(broken.error().size(), std::string("base64 복호화 실패: ").size());

    // AES entries are refused, and the text names the algorithm URI instead of returning the raw
    // bytes.
    EXPECT_EQ(pubcore::read_resource(book, "OEBPS/aes.xhtml").error(),
              "지원하지 않는 보호 방식: http://www.w3.org/2001/04/xmlenc#aes256-cbc");

    // A read failure comes before any decoding.
    book.coded_entries["OEBPS/missing.xhtml"] = std::string(pubcore::kAes256CbcAlgorithm);
    // The entry is missing, so the read fails first and the not-found text wins over the
    // unsupported-algorithm text.
    EXPECT_EQ(pubcore::read_resource(book, "OEBPS/missing.xhtml").error(),
              "entry 'OEBPS/missing.xhtml' not found: specified file not found in archive");
}

TEST(ReadResource, EncryptionFileDrivesTheCodedEntries) {
    TempDir dir;
    auto path = dir / "font.epub";
    const std::string enc = R"(<encryption xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
      <EncryptedData xmlns="http://www.w3.org/2001/04/xmlenc#">
        <EncryptionMethod Algorithm="http://www.idpf.org/2008/embedding"/>
        <CipherData><CipherReference URI="OEBPS/font.otf"/></CipherData>
      </EncryptedData></encryption>)";
    write_zip(path, {{"META-INF/encryption.xml", enc}, {"OEBPS/font.otf", "obfuscated bytes"}});
    auto book = zip_book(path);
    // coded_entries is still empty when encryption.xml is read, so it comes back as stored. An
    // entry under the embedding algorithm adds nothing to the map, so the font is then returned
    // unchanged.
    book.coded_entries = pubcore::protection_entries(*pubcore::read_resource(book, "META-INF/encryption.xml"));
    EXPECT_TRUE(book.coded_entries.empty());
    EXPECT_EQ(*pubcore::read_resource(book, "OEBPS/font.otf"), "obfuscated bytes");
}

}  // namespace
