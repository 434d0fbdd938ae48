// What a listing (and the start) makes of the voices folder after an
// installation was stopped part-way: a reinstall cut between its two renames
// leaves the old voice aside and the new one staged, with no voice folder.
#include <gtest/gtest.h>

#include "stand_in_voice.h"
#include "tts/install.h"
#include "tts/staging.h"
#include "tts/voice_list.h"

namespace fs = std::filesystem;
using namespace brindal;
using namespace brindal::tts;

namespace {

const CatalogEntry& voice_entry() { return *find_voice("supertonic3").value(); }

enum class Copy { None, Complete, MissingFile, AlteredFile, Unrecorded };

// A copy of the voice whose files all hold `fill`, recorded in SHA256SUMS
// the way an installation records them, or damaged as asked.
void write_copy(const fs::path& folder, Copy copy, char fill) {
    if (copy == Copy::None) return;
    std::string sums;
    for (const auto& f : voice_entry().files) {
        const std::string bytes(16, fill);
        testsupport::write_file(folder / f.name, bytes);
        sums += testsupport::sha256_hex(bytes) + "  " + f.name + "\n";
    }
    if (copy != Copy::Unrecorded) testsupport::write_file(folder / kInstalledDigestsFile, sums);
    if (copy == Copy::MissingFile) fs::remove(folder / "vocoder.onnx");
    if (copy == Copy::AlteredFile) testsupport::write_file(folder / "vector_estimator.onnx", std::string(15, fill));
}

// Which copy the voice folder holds: 'n' the new one, 'o' the old one, '-' none.
char voice_copy(const fs::path& voices) {
    const fs::path f = voices / "supertonic-3" / "tts.json";
    if (!fs::exists(f)) return '-';
    return testsupport::read_file(f)[0];
}

}  // namespace

TEST(InterruptedInstall, EachStateIsFinishedOrUndone) {
    struct Case {
        const char* state;
        Copy voice, staged, aside;
        char expected;  // what the voice folder holds afterwards
    };
    const std::vector<Case> cases = {
        {"cut between the renames", Copy::None, Copy::Complete, Copy::Complete, 'n'},
        {"cut between the renames of a first install", Copy::None, Copy::Complete, Copy::None, 'n'},
        {"new copy lacks a file", Copy::None, Copy::MissingFile, Copy::Complete, 'o'},
        {"new copy's file differs from its recorded sum", Copy::None, Copy::AlteredFile, Copy::Complete, 'o'},
        {"new copy never finished its downloads", Copy::None, Copy::Unrecorded, Copy::Complete, 'o'},
        {"only the old copy is left", Copy::None, Copy::None, Copy::Complete, 'o'},
        {"neither copy is complete", Copy::None, Copy::Unrecorded, Copy::MissingFile, '-'},
        {"cut after the second rename", Copy::Complete, Copy::None, Copy::Complete, 'n'},
        {"cut before the first rename", Copy::Complete, Copy::Complete, Copy::None, 'o'},
    };
    for (const auto& c : cases) {
        ttstest::TempHome home;
        InstallLocks locks;
        const fs::path voices = home.voices();
        // In the last two states the voice folder is in place: the new copy
        // after the second rename, the old one before the first.
        write_copy(voices / "supertonic-3", c.voice, c.expected);
        write_copy(voices / ".tmp-supertonic-3", c.staged, 'n');
        write_copy(voices / ".dl-supertonic-3", c.aside, 'o');
        fs::create_directories(voices);

        auto listed = list_voices(locks);
        ASSERT_TRUE(listed.ok()) << c.state;
        EXPECT_EQ(voice_copy(voices), c.expected) << c.state;
        EXPECT_EQ((*listed)[0]["installed"], c.expected != '-') << c.state;
        if (c.expected != '-') {
            EXPECT_TRUE(staged_voice_complete(voices / "supertonic-3", voice_entry())) << c.state;
        }
        EXPECT_FALSE(fs::exists(voices / ".tmp-supertonic-3")) << c.state;
        EXPECT_FALSE(fs::exists(voices / ".dl-supertonic-3")) << c.state;
    }
}

TEST(InterruptedInstall, ARunningInstallIsLeftAlone) {
    ttstest::TempHome home;
    InstallLocks locks;
    write_copy(home.voices() / ".tmp-supertonic-3", Copy::Complete, 'n');
    write_copy(home.voices() / ".dl-supertonic-3", Copy::Complete, 'o');
    {
        auto held = locks.lock();
        ASSERT_TRUE(held.ok());
        (*held)->insert("supertonic-3");
    }
    ASSERT_TRUE(settle_voices(locks).ok());
    EXPECT_EQ(voice_copy(home.voices()), '-');
    EXPECT_TRUE(staged_voice_complete(home.voices() / ".tmp-supertonic-3", voice_entry()));
    EXPECT_TRUE(staged_voice_complete(home.voices() / ".dl-supertonic-3", voice_entry()));
}

TEST(InterruptedInstall, AStagedLinkIsNeverTakenForTheVoice) {
    ttstest::TempHome home;
    InstallLocks locks;
    write_copy(home.root() / "elsewhere", Copy::Complete, 'n');
    fs::create_directories(home.voices());
    fs::create_directory_symlink(home.root() / "elsewhere", home.voices() / ".tmp-supertonic-3");
    ASSERT_TRUE(settle_voices(locks).ok());
    EXPECT_EQ(voice_copy(home.voices()), '-');
    EXPECT_FALSE(fs::exists(fs::symlink_status(home.voices() / ".tmp-supertonic-3")));
    EXPECT_TRUE(staged_voice_complete(home.root() / "elsewhere", voice_entry()));
}
