// Crafted publications handed to open_any: each is refused with a clear text,
// quickly and in bounded memory, instead of hanging or exhausting memory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "pubcore/book.h"
#include "pubcore/manifest.h"
#include "support/fixtures.h"
#include "support/zip_writer.h"

namespace {

namespace zip = testsupport::zip;
using testsupport::TempDir;

// A few KB on disk: a package whose spine names one chapter a thousand times,
// and a chapter whose directory entry claims a terabyte. Each itemref is
// worth the per-item maximum, so the list would run to a hundred million
// positions.
std::string repeated_spine_epub() {
    std::string spine;
    for (int i = 0; i < 1000; ++i) spine += "<itemref idref=\"c\"/>";
    const std::string opf =
        "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"id\">"
        "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:identifier id=\"id\">urn:x</dc:identifier>"
        "<dc:title>Hostile</dc:title><dc:language>en</dc:language></metadata>"
        "<manifest><item id=\"c\" href=\"c.xhtml\" media-type=\"application/xhtml+xml\"/></manifest>"
        "<spine>" + spine + "</spine></package>";
    const std::string container =
        "<?xml version=\"1.0\"?><container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
        "<rootfiles><rootfile full-path=\"content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles>"
        "</container>";
    auto chapter = zip::deflated("c.xhtml", "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>x</p></body></html>");
    chapter.zip64 = true;
    chapter.claimed_usize = 1ull << 40;
    return zip::build({zip::stored("mimetype", "application/epub+zip"), zip::deflated("META-INF/container.xml", container),
                       zip::deflated("content.opf", opf), chapter})
        .bytes;
}

}  // namespace

TEST(HostilePublication, RepeatedHugeSpineItemIsRefusedBeforeAnyPositionIsBuilt) {
    TempDir dir;
    const auto path = dir / "hostile.epub";
    const std::string bytes = repeated_spine_epub();
    ASSERT_LT(bytes.size(), 8u * 1024);
    testsupport::write_file(path, bytes);

    auto book = pubcore::open_any(path.string());
    ASSERT_FALSE(book.ok());
    EXPECT_EQ(book.error(), "publication is too large to paginate: 100000000 positions, the limit is 1000000");
}

TEST(HostilePublication, FifoIsRefusedWithoutWaitingForAWriter) {
    TempDir dir;
    const auto path = (dir / "book.epub").string();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);

    auto opening = std::async(std::launch::async, [&] { return pubcore::open_any(path); });
    if (opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Give the blocked open its writer so the test ends instead of hanging.
        int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
        FAIL() << "open_any blocked on a FIFO";
    }
    auto book = opening.get();
    ASSERT_FALSE(book.ok());
    EXPECT_EQ(book.error(), "open '" + path + "': not a regular file");
}
