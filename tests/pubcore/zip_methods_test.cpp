// Every compression method read back byte-exact from archives the
// command-line tools made (7z, zip) or, for XZ and Zstandard, from entries
// compressed by xz and zstd and wrapped into a ZIP here.
#include <gtest/gtest.h>

#include <map>

#include "pubcore/zip.h"
#include "support/fixtures.h"
#include "support/zip_writer.h"
#include "zip_test_builder.h"

namespace {

using testsupport::TempDir;

// Sample files that every method must carry: an empty one, prose, binary
// noise, one above 64 KiB with repeats farther back than 32 KiB, and a
// non-ASCII name.
std::map<std::string, std::string> sample_files() {
    return {
        {"empty.txt", ""},
        {"prose.txt", ziptest::prose_sample()},
        {"noise.bin", ziptest::noise(5000, 3)},
        {"long-distance.bin", ziptest::long_distance_sample()},
        {"one.txt", "x"},
        {"\xed\x95\x9c\xea\xb8\x80 name.txt", "Korean name, UTF-8 in the directory"},
    };
}

void write_samples(const TempDir& dir, const std::map<std::string, std::string>& files) {
    for (const auto& [name, data] : files) testsupport::write_file(dir / ("src/" + name), data);
}

void expect_all_read_back(const std::string& zip_path, const std::map<std::string, std::string>& files,
                          int expected_method) {
    auto archive = pubcore::ZipArchive::open(zip_path);
    ASSERT_TRUE(archive.ok()) << archive.error();
    ASSERT_EQ(archive->entries().size(), files.size());
    bool saw_method = false;
    for (const auto& [name, data] : files) {
        const pubcore::ZipEntry* entry = archive->find(name);
        ASSERT_NE(entry, nullptr) << name;
        if (entry->method == expected_method) saw_method = true;
        auto got = pubcore::read_entry(*archive, name);
        ASSERT_TRUE(got.ok()) << name << ": " << got.error();
        EXPECT_EQ(got->size(), data.size()) << name;
        EXPECT_TRUE(*got == data) << name << " differs";
        // Piece by piece, the same bytes.
        std::string pieces;
        auto st = archive->read_pieces(*entry, [&](std::string_view piece) {
            pieces += piece;
            return true;
        });
        ASSERT_TRUE(st.ok()) << name << " in pieces: " << st.error();
        EXPECT_TRUE(pieces == data) << name << " differs in pieces";
    }
    EXPECT_TRUE(saw_method) << "no entry used method " << expected_method;
}

struct SevenZipCase {
    const char* option;
    int method;
};

class ZipSevenZipMethod : public ::testing::TestWithParam<SevenZipCase> {};

TEST_P(ZipSevenZipMethod, ReadsEveryEntryByteExact) {
    TempDir dir;
    auto files = sample_files();
    write_samples(dir, files);
    std::string zip = (dir / "out.zip").string();
    std::string cmd = "cd '" + (dir / "src").string() + "' && 7z a -bd -bso0 -bsp0 -tzip -mm=" +
                      GetParam().option + " '" + zip + "' . > /dev/null";
    ASSERT_EQ(testsupport::run_command(cmd), 0) << cmd;
    expect_all_read_back(zip, files, GetParam().method);
    if (GetParam().method == 9) {
        // Deflate cannot reach the repeat 50 KiB back and stays above 120 KB;
        // a Deflate64 stream this small must have used the 64 KiB window.
        auto archive = pubcore::ZipArchive::open(zip);
        ASSERT_TRUE(archive.ok());
        EXPECT_LT(archive->find("long-distance.bin")->compressed_size, 100000u);
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, ZipSevenZipMethod,
                         ::testing::Values(SevenZipCase{"Copy", 0}, SevenZipCase{"Deflate", 8},
                                           SevenZipCase{"Deflate64", 9}, SevenZipCase{"BZip2", 12},
                                           SevenZipCase{"LZMA", 14}, SevenZipCase{"PPMd", 98}),
                         [](const auto& info) { return std::string(info.param.option); });

TEST(ZipInfoZip, StoredAndDeflatedEntriesReadBack) {
    for (const char* level : {"-0", "-9"}) {
        TempDir dir;
        auto files = sample_files();
        write_samples(dir, files);
        std::string zip = (dir / "out.zip").string();
        std::string cmd = "cd '" + (dir / "src").string() + "' && zip -q " + level + " '" + zip + "' *";
        ASSERT_EQ(testsupport::run_command(cmd), 0);
        expect_all_read_back(zip, files, level[1] == '0' ? 0 : 8);
    }
}

// 7z does not write XZ or Zstandard into ZIPs, so the entries are compressed
// by the stand-alone tools and wrapped here.
TEST(ZipHandBuilt, XzAndZstandardEntriesReadBack) {
    struct Tool {
        const char* command;
        uint16_t method;
    };
    for (Tool tool : {Tool{"xz -c -6", 95}, Tool{"zstd -q -c -19 --long=27", 93}, Tool{"zstd -q -c -1", 93}}) {
        SCOPED_TRACE(tool.command);
        auto files = sample_files();
        std::vector<ziptest::Entry> entries;
        for (const auto& [name, data] : files) {
            ziptest::Entry e;
            e.name = name;
            e.plain = data;
            e.payload = ziptest::filter_through(tool.command, data);
            ASSERT_FALSE(e.payload.empty()) << "compressing " << name;
            e.method = tool.method;
            entries.push_back(e);
        }
        TempDir dir;
        std::string zip = (dir / "out.zip").string();
        testsupport::write_file(zip, ziptest::build(entries).bytes);
        expect_all_read_back(zip, files, tool.method);
    }
}

// A raw LZMA1 stream from xz (ending in an end marker) behind the ZIP LZMA
// header: version, properties size 5, then lc/lp/pb and the dictionary size
// (8 MiB, far larger than the entry needs).
TEST(ZipHandBuilt, XzRawLzmaBehindTheZipHeaderReadsBack) {
    auto files = sample_files();
    std::vector<ziptest::Entry> entries;
    for (const auto& [name, data] : files) {
        ziptest::Entry e;
        e.name = name;
        e.plain = data;
        e.method = 14;
        e.flags |= 2;  // end marker present
        e.payload = std::string("\x09\x14\x05\x00\x5d", 5);
        ziptest::put32(e.payload, 8u << 20);
        e.payload += ziptest::filter_through("xz -c --format=raw --lzma1=preset=6,lc=3,lp=0,pb=2", data);
        entries.push_back(e);
    }
    TempDir dir;
    std::string zip = (dir / "lzma.zip").string();
    testsupport::write_file(zip, ziptest::build(entries).bytes);
    expect_all_read_back(zip, files, 14);
}

TEST(ZipHandBuilt, ConcatenatedXzStreamsAndZstandardFramesReadWhole) {
    std::string a = ziptest::prose_sample(), b = ziptest::noise(3000, 9);
    for (auto [command, method] : {std::pair<const char*, uint16_t>{"xz -c", 95}, {"zstd -q -c", 93}}) {
        ziptest::Entry e;
        e.name = "joined";
        e.plain = a + b;
        e.payload = ziptest::filter_through(command, a) + ziptest::filter_through(command, b);
        e.method = method;
        TempDir dir;
        testsupport::write_file(dir / "j.zip", ziptest::build({e}).bytes);
        auto archive = pubcore::ZipArchive::open((dir / "j.zip").string());
        ASSERT_TRUE(archive.ok()) << archive.error();
        auto got = pubcore::read_entry(*archive, "joined");
        ASSERT_TRUE(got.ok()) << command << ": " << got.error();
        EXPECT_TRUE(*got == e.plain) << command;
    }
}

}  // namespace

// A large entry comes in many pieces, each handed over as it decodes; the
// reader can stop it, and a damaged entry fails after its pieces, as the
// whole read does.
TEST(ZipPieces, ComeInOrderStopWhenAskedAndFailLikeTheWholeRead) {
    namespace zip = testsupport::zip;
    TempDir dir;
    std::string data;
    for (int i = 0; i < 40000; ++i) data += "line " + std::to_string(i) + " of a long chapter\n";
    auto bad = zip::deflated("bad.txt", data);
    bad.claimed_crc = zip::crc_of(data) ^ 1u;
    const std::string path = (dir / "pieces.zip").string();
    testsupport::write_file(path, zip::build({zip::deflated("ok.txt", data), bad}).bytes);
    auto archive = pubcore::ZipArchive::open(path);
    ASSERT_TRUE(archive.ok()) << archive.error();

    std::string pieces;
    int count = 0;
    ASSERT_TRUE(archive->read_pieces(*archive->find("ok.txt"), [&](std::string_view p) {
        pieces += p;
        ++count;
        return true;
    }).ok());
    EXPECT_TRUE(pieces == data);
    EXPECT_GT(count, 4);

    int taken = 0;
    auto stopped = archive->read_pieces(*archive->find("ok.txt"), [&](std::string_view) { return ++taken < 2; });
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error(), pubcore::kReadStoppedText);
    EXPECT_EQ(taken, 2);

    auto whole = archive->read(*archive->find("bad.txt"));
    auto damaged = archive->read_pieces(*archive->find("bad.txt"), [](std::string_view) { return true; });
    ASSERT_FALSE(whole.ok());
    ASSERT_FALSE(damaged.ok());
    EXPECT_EQ(damaged.error(), whole.error());
}
