// Every entry of the sample publications read byte-exact against what
// Info-ZIP's unzip extracts from the same file.
#include <gtest/gtest.h>

#include "pubcore/zip.h"
#include "support/fixtures.h"

namespace {

// Extracts the whole sample with unzip into a temporary folder, then reads each entry through the
// library and compares it with unzip's file of the same name.
void expect_same_as_unzip(const std::filesystem::path& sample) {
    testsupport::TempDir dir;
    // The -qq flag silences unzip and -o overwrites without asking. Both paths sit in single
    // quotes so that spaces in them survive the shell.
    std::string cmd = "unzip -qq -o '" + sample.string() + "' -d '" + (dir / "x").string() + "'";
    ASSERT_EQ(testsupport::run_command(cmd), 0) << cmd;
    auto archive = pubcore::ZipArchive::open(sample.string());
    ASSERT_TRUE(archive.ok()) << archive.error();
    size_t files = 0;
    for (const auto& entry : archive->entries()) {
        // Directories are skipped because they carry no bytes to compare with unzip's output.
        if (entry.is_dir()) continue;
        auto got = pubcore::read_entry(*archive, entry.name);
        ASSERT_TRUE(got.ok()) << entry.name << ": " << got.error();
        std::string expected = testsupport::read_file(dir / "x" / entry.name);
        EXPECT_EQ(got->size(), expected.size()) << entry.name;
        EXPECT_TRUE(*got == expected) << entry.name << " differs from unzip's copy";
        ++files;
    }
    // A sample holding no file entries fails here, so an archive of nothing but folders cannot
    // pass unnoticed.
    EXPECT_GT(files, 0u);
}

TEST(ZipCorpus, EveryEntryMatchesUnzip) {
    auto dir = testsupport::corpus_dir();
    if (dir.empty()) GTEST_SKIP() << "no sample folder at ../shared/corpus";
    size_t samples = 0;
    for (const auto& f : std::filesystem::directory_iterator(dir)) {
        auto ext = f.path().extension().string();
        if (ext != ".epub" && ext != ".zip") continue;
        SCOPED_TRACE(f.path().filename().string());
        expect_same_as_unzip(f.path());
        ++samples;
    }
    // Files with other extensions are ignored; if none are left, the test is skipped rather than
    // passing with nothing checked.
    if (samples == 0) GTEST_SKIP() << "no EPUB or ZIP samples";
}

}  // namespace
