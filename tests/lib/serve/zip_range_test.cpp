// Ranges of resources inside a ZIP container: a stored entry is read by its
// span only, a compressed one is inflated once and kept for the ranges that
// follow until its file changes, and everything else answers as the whole
// read does. How much was read is taken from the kernel's count of bytes
// this process read (/proc/self/io), so no seam in the reader is needed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "lib/serve/epub_server.h"
#include "lib/app/serve_token.h"
#include "pubcore/codec.h"
#include "support/fixtures.h"
#include "support/header_value.h"
#include "support/served_zip.h"
#include "support/zip_writer.h"

using namespace brindal;
using testsupport::bytes_read_so_far;
using testsupport::header;
using testsupport::noise;
using testsupport::TempDir;
namespace zip = testsupport::zip;

namespace {

struct Served : testsupport::ServedZip {
    using ServedZip::ServedZip;
    // The answer and how many bytes were read to give it.
    std::pair<SchemeResponse, uint64_t> measured(const std::string& href, const std::string& range) {
        uint64_t before = bytes_read_so_far();
        auto r = get(href, range);
        return {std::move(r), bytes_read_so_far() - before};
    }
};

constexpr uint64_t kSpan = 64 * 1024;

}  // namespace

TEST(ZipRange, StoredEntryIsReadOnlyWhereTheRangeLies) {
    const std::string track = noise(32u << 20, 1);
    Served served({zip::deflated("notes.txt", "x"), zip::stored("track.mp3", track)});
    const uint64_t start = 20u << 20;
    const std::string range = "bytes=" + std::to_string(start) + "-" + std::to_string(start + kSpan - 1);
    for (int seek = 0; seek < 2; ++seek) {
        auto [r, read] = served.measured("track.mp3", range);
        ASSERT_EQ(r.status, 206);
        EXPECT_EQ(header(r, "Content-Range"),
                  "bytes " + std::to_string(start) + "-" + std::to_string(start + kSpan - 1) + "/" +
                      std::to_string(track.size()));
        EXPECT_EQ(r.body, track.substr(start, kSpan));
        // The span, the end of the archive and its directory; never the track.
        EXPECT_LT(read, kSpan + 256 * 1024) << "seek " << seek;
    }
    // Without a Range the whole entry is read and checked, as before.
    auto [whole, read] = served.measured("track.mp3", "items=0-1");
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body.size(), track.size());
    EXPECT_GE(read, track.size());
}

TEST(ZipRange, CompressedEntryIsInflatedOnceForTheRangesThatFollow) {
    const std::string track = noise(8u << 20, 2);
    Served served({zip::deflated("track.mp3", track), zip::deflated("other.mp3", track.substr(0, 4096))});
    auto range_at = [](uint64_t at) { return "bytes=" + std::to_string(at) + "-" + std::to_string(at + kSpan - 1); };

    auto [first, first_read] = served.measured("track.mp3", range_at(0));
    ASSERT_EQ(first.status, 206);
    EXPECT_EQ(first.body, track.substr(0, kSpan));
    EXPECT_GE(first_read, track.size());
    for (uint64_t at : {uint64_t{5u << 20}, uint64_t{1u << 20}, track.size() - kSpan}) {
        auto [r, read] = served.measured("track.mp3", range_at(at));
        ASSERT_EQ(r.status, 206);
        EXPECT_EQ(r.body, track.substr(at, kSpan));
        EXPECT_LT(read, 256u * 1024) << at;
    }
    // Another entry takes its place.
    auto [other, other_read] = served.measured("other.mp3", "bytes=0-9");
    EXPECT_EQ(other.body, track.substr(0, 10));
    auto [again, again_read] = served.measured("track.mp3", range_at(0));
    EXPECT_EQ(again.body, track.substr(0, kSpan));
    EXPECT_GE(again_read, track.size());
}

TEST(ZipRange, ChangedFileIsNeverAnsweredFromTheKeptEntry) {
    const std::string one = noise(100000, 3), two = noise(100000, 4);
    Served served({zip::deflated("track.mp3", one)});
    const struct timespec fixed[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, served.path.c_str(), fixed, 0), 0);
    EXPECT_EQ(served.get("track.mp3", "bytes=10-19").body, one.substr(10, 10));
    EXPECT_EQ(served.get("track.mp3", "bytes=20-29").body, one.substr(20, 10));

    // Rewritten in place to the same length with its modification time set
    // back: the change time still tells it apart.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    served.write({zip::deflated("track.mp3", two)});
    ASSERT_EQ(::utimensat(AT_FDCWD, served.path.c_str(), fixed, 0), 0);
    EXPECT_EQ(served.get("track.mp3", "bytes=10-19").body, two.substr(10, 10));

    // Replaced by another file under the same name.
    const std::string replacement = served.path + ".new";
    testsupport::write_file(replacement, zip::build({zip::deflated("track.mp3", one)}).bytes);
    ASSERT_EQ(::rename(replacement.c_str(), served.path.c_str()), 0);
    EXPECT_EQ(served.get("track.mp3", "bytes=10-19").body, one.substr(10, 10));
}

TEST(ZipRange, EverythingElseAnswersAsTheWholeRead) {
    const std::string data = noise(5000, 5);
    auto encrypted = zip::stored("locked.mp3", data);
    encrypted.flags |= 1;
    auto damaged = zip::build({zip::stored("damaged.mp3", data)});
    zip::patch32(damaged.bytes, damaged.local_at[0], 0);
    auto bad_crc = zip::deflated("bad-crc.mp3", data);
    bad_crc.claimed_crc = 1234;

    Served served({zip::stored("coded.mp3", pubcore::base64_encode(data)), encrypted, bad_crc,
                   zip::stored("plain.mp3", data)});
    served.current.book->coded_entries["coded.mp3"] = std::string(pubcore::kBase64Algorithm);
    served.current.book->memory_resources["memory.mp3"] = data.substr(0, 100);

    struct Case {
        const char* href;
        int status;
        std::string body;  // of the ranged answer
    } cases[] = {
        {"coded.mp3", 206, data.substr(100, 10)},
        {"memory.mp3", 200, data.substr(0, 100)},  // the span starts past its end
        {"missing.mp3", 404, "entry 'missing.mp3' not found: specified file not found in archive"},
        {"locked.mp3", 404, "entry 'locked.mp3' not found: password required to decrypt file"},
        {"bad-crc.mp3", 404, "CRC-32 mismatch in entry 'bad-crc.mp3'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.href);
        auto ranged = served.get(c.href, "bytes=100-109");
        EXPECT_EQ(ranged.status, c.status);
        EXPECT_EQ(ranged.body, c.body);
        if (c.status == 404) {
            EXPECT_EQ(served.get(c.href, std::nullopt).body, c.body);
        }
    }

    // A stored entry whose local header is damaged fails the span read with
    // the text the whole read gives.
    testsupport::write_file(served.path, damaged.bytes);
    auto whole = served.get("damaged.mp3", std::nullopt);
    auto ranged = served.get("damaged.mp3", "bytes=100-109");
    EXPECT_EQ(whole.status, 404);
    EXPECT_EQ(ranged.status, 404);
    EXPECT_EQ(ranged.body, whole.body);
    EXPECT_EQ(ranged.body, "local header of entry 'damaged.mp3' is damaged");
}
