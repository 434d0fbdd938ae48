// A span of a stored entry, read straight from the archive: the same bytes as
// the whole read gives, wherever the entry's data lies, and the same refusals.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "pubcore/zip.h"
#include "support/fixtures.h"
#include "zip_test_builder.h"

namespace {

using testsupport::TempDir;
using ziptest::Entry;

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros work only in functions returning
// void.
pubcore::ZipArchive open_ok(const std::string& path) {
    auto archive = pubcore::ZipArchive::open(path);
    EXPECT_TRUE(archive.ok()) << archive.error();
    return std::move(archive).value();
}

}  // namespace

TEST(ZipStoredRange, SpansMatchTheWholeReadInEveryLayout) {
    // 70000 bytes passes 65536, so the span {65536, 4464} crosses the 64 KiB mark and ends exactly
    // on the last byte: 65536 + 4464 = 70000.
    const std::string plain = ziptest::noise(70000, 3);
    struct Layout {
        const char* what;
        std::vector<Entry> entries;
        ziptest::Layout layout;
    };
    // The ZIP64 entry is paired below with a ZIP64 end record; the streamed one is marked as
    // having a data descriptor.
    auto zip64 = ziptest::stored("a.mp3", plain);
    zip64.zip64 = true;
    auto streamed = ziptest::stored("a.mp3", plain);
    streamed.descriptor = true;
    // Each layout puts the stored data somewhere different: behind a deflated entry, behind a
    // 777-byte prefix, with ZIP64 sizes, or with a data descriptor. The span must come out right
    // in all four.
    const Layout layouts[] = {
        {"after another entry", {ziptest::deflated("first.txt", ziptest::prose_sample()), ziptest::stored("a.mp3", plain)}, {}},
        {"behind a self-extractor stub", {ziptest::stored("a.mp3", plain)}, ziptest::with_prefix(std::string(777, 'S'))},
        {"ZIP64 sizes", {zip64}, ziptest::with_zip64_end()},
        {"data descriptor", {streamed}, {}},
    };
    // Spans tried: empty at the start, the first byte, the whole entry, the last byte (69999 + 1 =
    // 70000), the tail past 64 KiB, and a block in the middle.
    const std::pair<uint64_t, uint64_t> spans[] = {{0, 0}, {0, 1}, {0, 70000}, {69999, 1}, {65536, 4464}, {123, 45678}};
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.what);
        TempDir dir;
        const std::string path = (dir / "a.zip").string();
        testsupport::write_file(path, ziptest::build(l.entries, l.layout).bytes);
        auto archive = open_ok(path);
        const pubcore::ZipEntry* e = archive.find("a.mp3");
        ASSERT_NE(e, nullptr);
        // The whole read comes first, so a failing span points at the range read and not at the
        // layout.
        ASSERT_EQ(*archive.read(*e), plain);
        for (auto [offset, length] : spans) {
            auto got = archive.read_stored_range(*e, offset, length);
            ASSERT_TRUE(got.ok()) << offset << "+" << length << ": " << got.error();
            EXPECT_EQ(*got, plain.substr(offset, length)) << offset << "+" << length;
        }
    }
}

TEST(ZipStoredRange, RefusesWhatTheWholeReadRefuses) {
    using ziptest::patch32;
    const std::string plain = ziptest::prose_sample();
    auto stored = [&] { return ziptest::stored("a.mp3", plain); };
    // Builds an archive of one stored entry after applying the given change to it.
    auto with = [&](auto change) {
        Entry e = stored();
        change(e);
        return ziptest::build({e}).bytes;
    };
    struct Case {
        const char* what;
        std::string bytes;
        std::string error;
        bool whole_read_agrees;
    };
    // 1 << 40 written out in decimal, 1099511627776, as it appears in the error text.
    const std::string big = std::to_string(1ull << 40);
    // When whole_read_agrees is true, the whole read must fail with exactly the same text. It is
    // false only for the deflated entry, which the whole read handles and the span read refuses.
    const Case cases[] = {
        {"declared size above 1 GiB",
         with([](Entry& e) { e.zip64 = true; e.claimed_usize = e.claimed_csize = 1ull << 40; }),
         "entry 'a.mp3' is too large to read: " + big + " bytes, the limit is 1073741824", true},
        {"sizes that differ", with([](Entry& e) { e.claimed_usize = 5; }),
         "stored entry 'a.mp3' has different compressed and uncompressed sizes", true},
        {"local header beyond the entries", with([](Entry& e) { e.claimed_offset = 1u << 30; }),
         "local header of entry 'a.mp3' lies outside the archive's entries", true},
        {"damaged local header",
         [&] { auto b = ziptest::build({stored()}); patch32(b.bytes, 0, 0); return b.bytes; }(),
         "local header of entry 'a.mp3' is damaged", true},
        {"data running into the directory", with([](Entry& e) { e.claimed_usize = e.claimed_csize = 1u << 20; }),
         "data of entry 'a.mp3' runs past the archive's entries", true},
        {"encrypted flag", with([](Entry& e) { e.flags |= 1; }), pubcore::kPasswordRequiredText, true},
        {"not stored", ziptest::build({ziptest::deflated("a.mp3", plain)}).bytes,
         "entry 'a.mp3' is not stored, so a span of it cannot be read on its own", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = (dir / "a.zip").string();
        testsupport::write_file(path, c.bytes);
        auto archive = open_ok(path);
        const pubcore::ZipEntry* e = archive.find("a.mp3");
        ASSERT_NE(e, nullptr);
        // Bytes 0+10 lie inside the prose text, so the refusal must come from the entry itself and
        // not from the span.
        auto got = archive.read_stored_range(*e, 0, 10);
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error(), c.error);
        if (c.whole_read_agrees) {
            EXPECT_EQ(archive.read(*e).error(), c.error);
        }
    }

    // A span that does not lie inside the entry.
    TempDir dir;
    const std::string path = (dir / "a.zip").string();
    testsupport::write_file(path, ziptest::build({stored()}).bytes);
    auto archive = open_ok(path);
    const pubcore::ZipEntry* e = archive.find("a.mp3");
    const uint64_t n = plain.size();
    // Each span is refused. {n, 1} starts at the end, {n - 1, 2} runs one byte past it, and {n +
    // 1, 0} is empty but starts past the end. In {1, UINT64_MAX} the sum wraps to 0 in 64-bit
    // unsigned arithmetic, yet it must still be refused.
    for (auto [offset, length] : {std::pair<uint64_t, uint64_t>{n, 1}, {n - 1, 2}, {n + 1, 0}, {1, UINT64_MAX}}) {
        auto got = archive.read_stored_range(*e, offset, length);
        ASSERT_FALSE(got.ok()) << offset << "+" << length;
        EXPECT_EQ(got.error(), "bytes " + std::to_string(offset) + "+" + std::to_string(length) +
                                   " lie outside entry 'a.mp3' of " + std::to_string(n) + " bytes");
    }
}

TEST(ZipStoredRange, FileIdentityChangesWithTheFile) {
    TempDir dir;
    const std::string path = (dir / "a.zip").string();
    // Sets both the access time and the modification time to 1700000000 seconds, so that every
    // write leaves the same modification time behind.
    const struct timespec fixed[2] = {{1700000000, 0}, {1700000000, 0}};
    auto write = [&](const char* text) {
        testsupport::write_file(path, ziptest::build({ziptest::stored("a.mp3", text)}).bytes);
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), fixed, 0), 0);
    };
    write("one");
    const auto first = open_ok(path).file_identity();
    EXPECT_EQ(open_ok(path).file_identity(), first);
    EXPECT_EQ(first.size, std::filesystem::file_size(path));
    // 1700000000 seconds times 10^9 gives the modification time in nanoseconds.
    EXPECT_EQ(first.mtime_ns, 1700000000ll * 1000000000ll);
    // Same length, new bytes, the modification time set back: the change
    // time, which no one can set, still tells the files apart.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // "two" has the same length as "one", so the file size matches the first write's.
    write("two");
    const auto second = open_ok(path).file_identity();
    EXPECT_EQ(second.size, first.size);
    EXPECT_EQ(second.mtime_ns, first.mtime_ns);
    // With size and mtime_ns equal, the identities can differ only through some other field of
    // file_identity.
    EXPECT_NE(second, first);
}
