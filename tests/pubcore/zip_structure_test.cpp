// The ZIP reader's handling of directory structure: ZIP64 records, data
// descriptors, comments, prefixed data, names and the encrypted flag.
#include <gtest/gtest.h>

#include "pubcore/zip.h"
#include "support/fixtures.h"
#include "zip_test_builder.h"

namespace {

using testsupport::TempDir;

// Turns a failed open into an exception that carries the reader's own error text, so the test
// stops with the cause; on success the archive is moved out of the result.
pubcore::ZipArchive open_ok(const std::string& path) {
    auto archive = pubcore::ZipArchive::open(path);
    if (!archive.ok()) throw std::runtime_error(archive.error());
    return std::move(archive).value();
}

// Every call writes to the same name "t.zip", so a second call with the same folder replaces the
// bytes of the first.
pubcore::ZipArchive open_bytes(const TempDir& dir, const std::string& bytes) {
    std::string path = (dir / "t.zip").string();
    testsupport::write_file(path, bytes);
    return open_ok(path);
}

// Looks the entry up through the free function read_entry rather than ZipArchive::read, so name
// lookup is part of every read, and any error becomes an exception with its text.
std::string read_ok(const pubcore::ZipArchive& archive, const std::string& name) {
    auto got = pubcore::read_entry(archive, name);
    if (!got.ok()) throw std::runtime_error(got.error());
    return *got;
}

// Needs the `zip` command-line tool; run_command answers its exit status and any value other than
// 0 ends the test here.
TEST(ZipStructure, InfoZipZip64AndStreamedEntriesReadBack) {
    TempDir dir;
    testsupport::write_file(dir / "h.txt", ziptest::prose_sample());
    // -fz forces ZIP64 records (a ZIP64 extra field holding only the
    // uncompressed size, and the ZIP64 end record and locator).
    ASSERT_EQ(testsupport::run_command("cd '" + dir.path().string() + "' && zip -q -fz z64.zip h.txt"), 0);
    auto z64 = open_ok((dir / "z64.zip").string());
    EXPECT_EQ(read_ok(z64, "h.txt"), ziptest::prose_sample());

    // Writing to a pipe makes a streamed entry "-": data descriptor after the
    // data, zero sizes in the local header.
    ASSERT_EQ(testsupport::run_command("cd '" + dir.path().string() +
                                       "' && zip -q - - < h.txt | cat > pipe.zip"),
              0);
    auto piped = open_ok((dir / "pipe.zip").string());
    const pubcore::ZipEntry* e = piped.find("-");
    ASSERT_NE(e, nullptr);
    // Bit 3 (value 8) of the general-purpose flags marks a data descriptor, so this check shows
    // the pipe really produced the streamed layout the read below must handle.
    EXPECT_TRUE(e->flags & 8);
    EXPECT_EQ(read_ok(piped, "-"), ziptest::prose_sample());
}

TEST(ZipStructure, HandBuiltLayoutsReadBack) {
    auto big = ziptest::deflated("OEBPS/big.xhtml", ziptest::prose_sample());
    // Takes the entry by value, applies the change to the copy and returns it, so `big` stays the
    // same for every later case.
    auto with = [](ziptest::Entry e, auto change) {
        change(e);
        return e;
    };
    struct Case {
        const char* what;
        std::vector<ziptest::Entry> entries;
        ziptest::Layout layout;
    };
    // An empty `{}` layout is the plain one. 65535 is the largest value a 16-bit comment length
    // can hold. The signature inside a comment must not be taken for the real end record, and a
    // prefix moves every record later in the file by its length.
    std::vector<Case> cases = {
        {"plain", {ziptest::stored("mimetype", "application/epub+zip"), big}, {}},
        {"data descriptors", {with(big, [](auto& e) { e.descriptor = true; }),
                              with(ziptest::stored("s", "abc"), [](auto& e) { e.descriptor = true; })}, {}},
        {"ZIP64 entries and end record",
         {with(big, [](auto& e) { e.zip64 = true; }),
          with(ziptest::stored("z", "zz"), [](auto& e) { e.zip64 = e.descriptor = true; })},
         ziptest::with_zip64_end()},
        {"archive comment", {big}, ziptest::with_comment(std::string(300, 'c'))},
        {"longest archive comment", {big}, ziptest::with_comment(std::string(65535, 'c'))},
        {"bytes after the end record", {big}, ziptest::with_trailer("trailing bytes")},
        {"comment holding an end-record signature", {big}, ziptest::with_comment(std::string("PK\x05\x06", 4) + "junk")},
        {"self-extractor stub before the archive", {big, ziptest::stored("b", "bb")}, ziptest::with_prefix(std::string(777, 'S'))},
        {"stub and ZIP64", {with(big, [](auto& e) { e.zip64 = true; })}, ziptest::with_prefix(std::string(100, 'S'), true)},
    };
    // A fresh folder for each case, and SCOPED_TRACE puts the case's `what` on any failure inside
    // the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        auto archive = open_bytes(dir, ziptest::build(c.entries, c.layout).bytes);
        // The count is asserted before any read, so a directory that lost or gained entries stops
        // this case instead of giving a run of confusing read errors.
        ASSERT_EQ(archive.entries().size(), c.entries.size());
        for (const auto& e : c.entries) EXPECT_EQ(read_ok(archive, e.name), e.plain) << e.name;
    }
}

TEST(ZipStructure, EmptyArchiveHasNoEntries) {
    TempDir dir;
    auto archive = open_bytes(dir, ziptest::build({}).bytes);
    EXPECT_TRUE(archive.entries().empty());
    auto missing = pubcore::read_entry(archive, "a");
    ASSERT_FALSE(missing.ok());
    // Errors from read_entry take the form "entry 'NAME' not found: " followed by the reader's
    // cause.
    EXPECT_EQ(missing.error(), "entry 'a' not found: specified file not found in archive");
}

TEST(ZipStructure, NamesAreKeptAsStoredAndLookedUpExactly) {
    std::string cp437 = "caf\x82.txt";          // CP437 é, no UTF-8 flag
    std::string utf8 = "\xed\x95\x9c\xea\xb8\x80.xhtml";  // 한글
    // Clearing the flags builds the legacy case the comment above describes; the name must still
    // come back byte for byte, unconverted.
    auto legacy = ziptest::stored(cp437, "legacy");
    legacy.flags = 0;
    std::vector<ziptest::Entry> entries = {
        legacy,
        ziptest::stored(utf8, "korean"),
        ziptest::stored("../escape.txt", "dots"),
        ziptest::stored("Text/Chapter.xhtml", "chapter"),
        ziptest::stored("Text/", ""),
        ziptest::stored("dup", "first"),
        ziptest::stored("dup", "second"),
    };
    TempDir dir;
    auto archive = open_bytes(dir, ziptest::build(entries).bytes);
    // The count is seven because both "dup" entries are kept, not merged.
    ASSERT_EQ(archive.entries().size(), entries.size());
    EXPECT_EQ(archive.entries()[0].name, cp437);
    EXPECT_EQ(read_ok(archive, cp437), "legacy");
    EXPECT_EQ(read_ok(archive, utf8), "korean");
    EXPECT_EQ(read_ok(archive, "../escape.txt"), "dots");
    // Index 4 is "Text/", whose trailing slash is what marks it as a folder.
    EXPECT_TRUE(archive.entries()[4].is_dir());
    // With duplicate names, lookup answers the first one in directory order.
    EXPECT_EQ(read_ok(archive, "dup"), "first");
    // Each near miss differs only by case, a leading or trailing slash, a "./" prefix, a dropped
    // folder part or another encoding of the same name, so every one failing shows lookup compares
    // bytes exactly with no normalising.
    for (const char* near_miss : {"escape.txt", "./../escape.txt", "text/chapter.xhtml", "Text/Chapter.xhtml/",
                                  "/Text/Chapter.xhtml", "Text", "caf\xc3\xa9.txt"}) {
        auto got = pubcore::read_entry(archive, near_miss);
        ASSERT_FALSE(got.ok()) << near_miss;
        EXPECT_EQ(got.error(), std::string("entry '") + near_miss + "' not found: specified file not found in archive");
    }
}

// `zip -P` writes an encrypted entry. read_entry reports it as not found with
// kPasswordRequiredText as the cause, while ZipArchive::read gives that text alone.
TEST(ZipStructure, EncryptedEntryCountsAsNotFound) {
    TempDir dir;
    testsupport::write_file(dir / "secret.txt", "top secret");
    ASSERT_EQ(testsupport::run_command("cd '" + dir.path().string() + "' && zip -q -P pw enc.zip secret.txt"), 0);
    auto archive = open_ok((dir / "enc.zip").string());
    ASSERT_TRUE(archive.find("secret.txt")->encrypted());
    auto got = pubcore::read_entry(archive, "secret.txt");
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), std::string("entry 'secret.txt' not found: ") + pubcore::kPasswordRequiredText);
    auto direct = archive.read(*archive.find("secret.txt"));
    ASSERT_FALSE(direct.ok());
    EXPECT_EQ(direct.error(), pubcore::kPasswordRequiredText);
}

TEST(ZipStructure, OpenFailuresNameTheCause) {
    TempDir dir;
    auto missing = pubcore::ZipArchive::open((dir / "nothing.zip").string());
    ASSERT_FALSE(missing.ok());
    // Open errors are the system's message plus its errno: 2 for a missing file, 21 for a folder.
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
    auto folder = pubcore::ZipArchive::open(dir.path().string());
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error(), "Is a directory (os error 21)");
    // Opening a FIFO for reading normally waits for a writer, so this open has to fail without
    // waiting or the test hangs.
    ASSERT_EQ(testsupport::run_command("mkfifo '" + (dir / "fifo").string() + "'"), 0);
    auto fifo = pubcore::ZipArchive::open((dir / "fifo").string());  // must not block
    ASSERT_FALSE(fifo.ok());
    testsupport::write_file(dir / "text.zip", "this is not an archive at all, just some text");
    auto text = pubcore::ZipArchive::open((dir / "text.zip").string());
    ASSERT_FALSE(text.ok());
    // The text holds no end-of-central-directory signature, hence this message.
    EXPECT_EQ(text.error(), "invalid Zip archive: could not find the end of the central directory");
}

TEST(ZipStructure, ArchiveObjectHoldsItsFileUntilDropped) {
    TempDir dir;
    std::string path = (dir / "a.zip").string();
    testsupport::write_file(path, ziptest::build({ziptest::deflated("a", "alpha")}).bytes);
    // Counts the entries of /proc/self/fd (Linux only). The iterator's own descriptor is counted
    // in every call alike, so only the differences matter.
    auto open_files = [] {
        size_t n = 0;
        for (auto it = std::filesystem::directory_iterator("/proc/self/fd"); it != std::filesystem::directory_iterator(); ++it) ++n;
        return n;
    };
    size_t before = open_files();
    {
        auto archive = open_ok(path);
        EXPECT_EQ(open_files(), before + 1);
        // Reads go to the file opened at first: renaming it away changes nothing.
        std::filesystem::rename(path, path + ".moved");
        // A move must hand over the one open descriptor: the count stays at before + 1, and the
        // read still works although the path no longer exists.
        auto moved = std::move(archive);
        EXPECT_EQ(read_ok(moved, "a"), "alpha");
        EXPECT_EQ(open_files(), before + 1);
    }
    // Once the archive goes out of scope its descriptor is closed.
    EXPECT_EQ(open_files(), before);
}

}  // namespace
