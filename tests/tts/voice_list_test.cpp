/*
 * Tests for listing and removing installed voices. Each test gets a temporary home, a set of
 * install locks and an engine cache. Helpers write 10-byte files for every file in the supertonic3
 * catalog entry, then call list_voices, dir_size or remove_voice and check the JSON fields, what
 * is left on disk and what the cache holds.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "stand_in_voice.h"
#include "tts/voice_list.h"

namespace fs = std::filesystem;
using namespace brindal;
using namespace brindal::tts;

namespace {

class VoiceList : public ::testing::Test {
protected:
    // Records a failure with the error text when listing fails. It returns an empty Json unless
    // exactly one voice is listed, so field checks fail instead of indexing out of range.
    Json only_voice() {
        auto r = list_voices(locks);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
        if (!r.ok() || r->size() != 1) return Json();
        return (*r)[0];
    }
    // find_voice(...).value() throws if the catalog id is unknown. The optional extra file is 5
    // bytes, so sizes can be told apart.
    void install_fake_voice(const std::string& extra = "") {
        for (const auto& f : find_voice("supertonic3").value()->files)
            testsupport::write_file(voice() / f.name, std::string(10, 'x'));
        if (!extra.empty()) testsupport::write_file(voice() / extra, std::string(5, 'y'));
    }
    // The folder is named "supertonic-3" while the catalog id is "supertonic3"; staging names,
    // locks and cache entries use the folder name.
    fs::path voice() const { return home.voices() / "supertonic-3"; }

    ttstest::TempHome home;
    InstallLocks locks;
    supertonic::TtsCache cache;
};

// With no voices folder, listing reports installed false and diskBytes 0 and leaves the folder
// absent.
TEST_F(VoiceList, AVoicesFolderThatDoesNotExistIsNotCreated) {
    Json v = only_voice();
    EXPECT_EQ(v.dump(), R"j({"id":"supertonic3","name":"Supertonic 3 (F1)","langs":["ko-KR","en-US"],)j"
                        R"j("sizeBytes":398653248,"license":"OpenRAIL-M","installed":false,"diskBytes":0})j");
    EXPECT_FALSE(fs::exists(home.voices()));
}

TEST_F(VoiceList, InstalledMeansEveryFileIsARegularFile) {
    install_fake_voice();
    // With one catalog file missing, diskBytes is 0 even though the other files are still on disk.
    fs::remove(voice() / "vocoder.onnx");
    EXPECT_FALSE(only_voice()["installed"]);
    EXPECT_EQ(only_voice()["diskBytes"], 0);

    // A directory under a catalog file name does not count, but a symlink to a regular file does.
    fs::create_directory(voice() / "vocoder.onnx");
    EXPECT_FALSE(only_voice()["installed"]);

    fs::remove(voice() / "vocoder.onnx");
    testsupport::write_file(home.root() / "elsewhere", std::string(10, 'x'));
    fs::create_symlink(home.root() / "elsewhere", voice() / "vocoder.onnx");
    EXPECT_TRUE(only_voice()["installed"]);

    fs::remove(voice() / "vocoder.onnx");
    testsupport::write_file(voice() / "vocoder.onnx", std::string(10, 'x'));
    testsupport::write_file(voice() / "notes" / "extra.txt", std::string(5, 'y'));
    Json v = only_voice();
    EXPECT_TRUE(v["installed"]);
    // Seven catalog files of 10 bytes plus the 5-byte file in a subfolder give 75.
    EXPECT_EQ(v["diskBytes"], 7 * 10 + 5);  // everything in the folder counts
    EXPECT_EQ(v["sizeBytes"], 398653248);
}

TEST_F(VoiceList, DirSizeDoesNotRunAwayThroughALinkLoop) {
    install_fake_voice();
    // The link points back at the folder itself; the upper bound allows the link entry's own size
    // but not repeated traversal.
    fs::create_directory_symlink(voice(), voice() / "loop");
    EXPECT_GE(dir_size(voice()), 70u);
    EXPECT_LT(dir_size(voice()), 70u + 4096u);
    // A missing path measures 0 instead of failing.
    EXPECT_EQ(dir_size(home.root() / "missing"), 0u);
}

TEST_F(VoiceList, StaleStagingEntriesGoUnlessTheirInstallIsRunning) {
    fs::create_directories(home.voices());
    // Entries starting ".tmp-" or ".dl-" are removed, including a bare ".tmp-" and a plain file;
    // names without that exact prefix stay.
    const std::vector<std::string> staging = {".tmp-supertonic-3", ".tmp-other", ".tmp-", ".dl-supertonic-3"};
    const std::vector<std::string> kept = {"tmp-x", ".tmpx", "supertonic-3"};
    auto make_all = [&] {
        for (const auto& n : staging) fs::create_directories(home.voices() / n / "inner");
        testsupport::write_file(home.voices() / ".tmp-file", "x");
        for (const auto& n : kept) fs::create_directories(home.voices() / n);
    };
    make_all();
    only_voice();
    for (const auto& n : staging) EXPECT_FALSE(fs::exists(home.voices() / n)) << n;
    EXPECT_FALSE(fs::exists(home.voices() / ".tmp-file"));
    for (const auto& n : kept) EXPECT_TRUE(fs::exists(home.voices() / n)) << n;

    make_all();
    {
        // Putting the folder name in the lock set marks its install as running, so only its
        // staging entries survive. The lock is released at the end of the block.
        auto held = locks.lock();
        ASSERT_TRUE(held.ok());
        (*held)->insert("supertonic-3");
    }
    only_voice();
    EXPECT_TRUE(fs::exists(home.voices() / ".tmp-supertonic-3"));
    EXPECT_TRUE(fs::exists(home.voices() / ".dl-supertonic-3"));
    EXPECT_FALSE(fs::exists(home.voices() / ".tmp-other"));
}

TEST_F(VoiceList, AStagingLinkIsRemovedWithoutTouchingItsTarget) {
    fs::create_directories(home.voices());
    testsupport::write_file(home.root() / "precious" / "keep.txt", "keep");
    fs::create_directory_symlink(home.root() / "precious", home.voices() / ".tmp-link");
    only_voice();
    // symlink_status checks the link itself, because exists on the path would follow it to the
    // target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(home.voices() / ".tmp-link")));
    EXPECT_EQ(testsupport::read_file(home.root() / "precious" / "keep.txt"), "keep");
}

TEST_F(VoiceList, ABrokenLockIsReported) {
    // Throwing while the guard is held poisons the lock, and list_voices then returns an error
    // rather than throwing.
    try {
        auto held = locks.lock();
        throw std::runtime_error("inside");
    } catch (const std::runtime_error&) {
    }
    auto r = list_voices(locks);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "poisoned lock: another task failed inside");
}

TEST_F(VoiceList, RemoveDeletesTheFolderAndEvictsOnlyThatEngine) {
    // Removing a voice that is not installed succeeds and does not create the voices folder.
    EXPECT_TRUE(remove_voice("supertonic3", cache).ok());  // nothing installed: fine
    EXPECT_FALSE(fs::exists(home.voices()));

    install_fake_voice();
    {
        // A cached engine under the folder name is evicted by removal; one under another name is
        // kept.
        auto held = cache.lock();
        ASSERT_TRUE(held.ok());
        (*held)->emplace(supertonic::CachedEngine{"supertonic-3", {}});
    }
    ASSERT_TRUE(remove_voice("supertonic3", cache).ok());
    EXPECT_FALSE(fs::exists(voice()));
    EXPECT_TRUE(fs::exists(home.voices()));
    {
        auto held = cache.lock();
        ASSERT_TRUE(held.ok());
        EXPECT_FALSE((*held)->has_value());
        (*held)->emplace(supertonic::CachedEngine{"another", {}});
    }
    ASSERT_TRUE(remove_voice("supertonic3", cache).ok());
    {
        auto held = cache.lock();
        ASSERT_TRUE(held.ok());
        EXPECT_TRUE((*held)->has_value());
    }
    // Ids match case-sensitively.
    auto r = remove_voice("Supertonic3", cache);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "unknown voice id: Supertonic3");
}

}  // namespace
