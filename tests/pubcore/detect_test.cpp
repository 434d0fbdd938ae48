/*
 * Checks how open_any picks a reader. For a zip it goes by which entries the archive holds, with a
 * fixed priority among formats; otherwise it goes by the file's first bytes. The title each reader
 * reports shows which reader was chosen. The first matching probe is final even when its reader
 * then fails. Inputs that match nothing produce fixed error texts, with the system's own message
 * for paths that cannot be opened or read.
 */
#include <gtest/gtest.h>

#include "pubcore/book.h"
#include "pubcore/manifest.h"
#include "support/fixtures.h"

namespace {

using testsupport::TempDir;
using testsupport::ZipFixtureEntry;

// Exact error texts, compared in full. The first is for bytes that are neither a zip nor a PDF;
// the second is for a readable zip holding none of the known entries.
constexpr const char* kUnsupported = "지원하지 않는 형식 (zip 컨테이너도 PDF도 아님)";
constexpr const char* kUnknownZip =
    "zip 안에서 아는 포맷 못 찾음 (container.xml/manifest.json/publication.json/ncc.html/.opf 없음)";

const char* kContainer =
    "<?xml version=\"1.0\"?><container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
    "<rootfiles><rootfile full-path=\"content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles>"
    "</container>";
const char* kOpf =
    "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"id\">"
    "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:identifier id=\"id\">urn:x</dc:identifier>"
    "<dc:title>An EPUB</dc:title><dc:language>en</dc:language></metadata>"
    "<manifest><item id=\"c\" href=\"c.xhtml\" media-type=\"application/xhtml+xml\"/></manifest>"
    "<spine><itemref idref=\"c\"/></spine></package>";
const char* kXhtml =
    "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>c</title></head>"
    "<body><p>c</p></body></html>";
const char* kRwpm =
    R"({"metadata":{"title":"A Readium package","conformsTo":"urn:rwpm"},
        "readingOrder":[{"href":"c.html","type":"text/html"}]})";
const char* kLpf = R"({"name":"An LPF book","readingOrder":["a.mp3"]})";

// A minimal NCC whose title is the one the DAISY 2.02 reader reports.
std::string ncc(const std::string& title) {
    return "<html><head><title>" + title + "</title></head><body><h1><a href=\"s.smil#p\">H</a></h1></body></html>";
}
const char* kSmil = "<smil><body><par id=\"p\"><text src=\"c.html#x\"/><audio src=\"a.mp3\"/></par></body></smil>";
const char* kDaisy3Opf =
    "<package><metadata><dc:Title xmlns:dc=\"http://purl.org/dc/elements/1.1/\">A DAISY 3 book</dc:Title></metadata>"
    "<manifest><item id=\"s\" href=\"s.smil\" media-type=\"application/smil\"/></manifest>"
    "<spine><itemref idref=\"s\"/></spine></package>";

// Every case asserts a title, which is how the tests see which reader ran.
std::string title_of(const pubcore::Book& book) { return book.manifest["metadata"]["title"].get<std::string>(); }

}  // namespace

// Cases go from highest priority down: EPUB over Readium over LPF, and DAISY 2.02 over DAISY 3.
// Only the exact-case META-INF/container.xml and a root-level manifest.json count. The NCC matches
// in any case and any directory by a name ending in ncc.html, even xncc.html, and the earliest in
// the zip directory wins. A .OPF counts in upper case.
TEST(Detect, ZipContainersByTheirEntries) {
    struct Case {
        const char* what;
        std::vector<ZipFixtureEntry> entries;
        std::string title;  // the title of the reader that must have been chosen
    };
    const std::vector<Case> cases = {
        {"EPUB beats Readium",
         {{"mimetype", "application/epub+zip", 0}, {"manifest.json", kRwpm}, {"META-INF/container.xml", kContainer},
          {"content.opf", kOpf}, {"c.xhtml", kXhtml}},
         "An EPUB"},
        {"Readium beats LPF", {{"publication.json", kLpf}, {"manifest.json", kRwpm}, {"c.html", "<p/>"}},
         "A Readium package"},
        {"lower-case container.xml is not EPUB",
         {{"meta-inf/container.xml", kContainer}, {"manifest.json", kRwpm}}, "A Readium package"},
        {"nested manifest.json is not Readium", {{"book/manifest.json", kRwpm}, {"publication.json", kLpf}},
         "An LPF book"},
        {"DAISY 2.02 beats DAISY 3",
         {{"book.opf", kDaisy3Opf}, {"ncc.html", ncc("DAISY two")}, {"s.smil", kSmil}, {"c.html", "<p/>"}},
         "DAISY two"},
        {"upper-case NCC", {{"NCC.HTML", ncc("Upper")}, {"s.smil", kSmil}}, "Upper"},
        {"first NCC in the directory wins",
         {{"xncc.html", ncc("First")}, {"daisy/ncc.html", ncc("Second")}, {"s.smil", kSmil}}, "First"},
        {"DAISY 3 by its .OPF", {{"s.smil", kSmil}, {"BOOK.OPF", kDaisy3Opf}}, "A DAISY 3 book"},
    };
    TempDir dir;
    int n = 0;
    for (const auto& c : cases) {
        // Files end in .bin so the extension cannot take part in detection.
        const auto path = dir / ("case" + std::to_string(n++) + ".bin");
        testsupport::write_zip(path, c.entries);
        auto book = pubcore::open_any(path.string());
        ASSERT_TRUE(book.ok()) << c.what << ": " << book.error();
        EXPECT_EQ(title_of(*book), c.title) << c.what;
        // Each zip-based reader records the archive as a zip source.
        EXPECT_EQ(book->source, pubcore::Source::zip(path.string())) << c.what;
    }
}

TEST(Detect, TheFirstMatchingProbeDecidesEvenWhenItsReaderFails) {
    TempDir dir;
    const auto path = dir / "b.zip";
    // manifest.json selects the Readium reader, whose empty readingOrder fails; the valid LPF
    // publication.json is never tried.
    testsupport::write_zip(path, {{"manifest.json", R"({"readingOrder":[]})"}, {"publication.json", kLpf}});
    auto book = pubcore::open_any(path.string());
    ASSERT_FALSE(book.ok());
    EXPECT_EQ(book.error(), "readingOrder 비어 있음");
}

TEST(Detect, ErrorTexts) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        std::string error;
    };
    // Four bytes of %PDF do not count as PDF, unlike the five-byte %PDF- below. A zip cut to 30
    // bytes is not a zip. ncc.htm does not match the NCC probe, which needs ncc.html.
    const Case cases[] = {
        {"four.pdf", "%PDF", kUnsupported},
        {"empty.pdf", "", kUnsupported},
        {"text.epub", "just some text, long enough to be read", kUnsupported},
        {"truncated.zip", testsupport::make_zip({{"a.txt", "aaaa"}}).substr(0, 30), kUnsupported},
        {"empty.zip", testsupport::make_zip({}), kUnknownZip},
        {"other.zip", testsupport::make_zip({{"readme.txt", "x"}, {"images/ncc.htm", "x"}}), kUnknownZip},
    };
    for (const auto& c : cases) {
        const auto path = dir / c.name;
        testsupport::write_file(path, c.bytes);
        auto book = pubcore::open_any(path.string());
        ASSERT_FALSE(book.ok()) << c.name;
        EXPECT_EQ(book.error(), c.error) << c.name;
    }

    // A path that does not exist fails at opening, with the system's message after the quoted
    // path.
    const auto missing = (dir / "missing.epub").string();
    auto absent = pubcore::open_any(missing);
    ASSERT_FALSE(absent.ok());
    EXPECT_EQ(absent.error(), "open '" + missing + "': No such file or directory");

    // A folder opens but cannot be read.
    auto folder = pubcore::open_any(dir.path().string());
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error(), "Is a directory");
}

// The .epub name is ignored once the first bytes read %PDF-. The PDF reader uses the file itself
// as its source and takes the title from the file name without its extension.
TEST(Detect, PdfByItsFirstBytesWhateverTheName) {
    TempDir dir;
    const auto path = dir / "looks-like.epub";
    testsupport::write_file(path, "%PDF-");
    auto book = pubcore::open_any(path.string());
    ASSERT_TRUE(book.ok()) << book.error();
    EXPECT_EQ(book->source, pubcore::Source::file(path.string()));
    EXPECT_EQ(book->manifest["metadata"]["conformsTo"], pubcore::kPdfProfile);
    EXPECT_EQ(title_of(*book), "looks-like");
}
