// Replace-by-rename writes: what reaches the disk and in which order, and
// that no descriptor outlives a failure. fsync is watched through a stand-in
// that this test program puts in front of the C library's.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lib/library/file_ops.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;
using namespace brindal;
using testsupport::TempDir;

namespace {

// What each fsync of the process was given (the path behind its
// descriptor); a test may make chosen calls fail.
struct FsyncWatch {
    std::vector<std::string> synced;
    std::function<int(const std::string& path)> fail_with;  // an errno, or 0 to let it through
};
FsyncWatch* g_watch = nullptr;

std::string path_of(int fd) {
    std::error_code ec;
    auto p = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    return ec ? std::string() : p.string();
}

size_t open_descriptors() {
    size_t n = 0;
    for (auto it = fs::directory_iterator("/proc/self/fd"); it != fs::directory_iterator(); ++it) ++n;
    return n;
}

class WriteViaRename : public ::testing::Test {
protected:
    void SetUp() override {
        g_watch = &watch;
        dir = fs::canonical(tmp.path());
        testsupport::write_file(target(), "old");
    }
    void TearDown() override { g_watch = nullptr; }
    fs::path target() const { return dir / "a.annots.json"; }
    fs::path temp() const { return dir / "a.annots.json.part"; }
    pubcore::Status write(bool durable) { return write_via_rename(target(), temp(), "new", durable); }

    TempDir tmp;
    fs::path dir;
    FsyncWatch watch;
};

}  // namespace

extern "C" int fsync(int fd) {
    if (g_watch) {
        std::string path = path_of(fd);
        g_watch->synced.push_back(path);
        if (g_watch->fail_with) {
            if (int e = g_watch->fail_with(path)) {
                errno = e;
                return -1;
            }
        }
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

TEST_F(WriteViaRename, ADurableWriteSyncsTheFileThenItsFolderAfterTheRename) {
    bool renamed_before_folder_sync = false;
    watch.fail_with = [&](const std::string& path) {
        if (path == dir.string()) renamed_before_folder_sync = !fs::exists(temp()) && testsupport::read_file(target()) == "new";
        return 0;
    };
    ASSERT_TRUE(write(true).ok());
    EXPECT_EQ(watch.synced, (std::vector<std::string>{temp().string(), dir.string()}));
    EXPECT_TRUE(renamed_before_folder_sync);
    EXPECT_EQ(testsupport::read_file(target()), "new");
}

TEST_F(WriteViaRename, ARebuildableWriteSyncsNothing) {
    ASSERT_TRUE(write(false).ok());
    EXPECT_TRUE(watch.synced.empty());
    EXPECT_EQ(testsupport::read_file(target()), "new");
}

TEST_F(WriteViaRename, AFailingSyncClosesItsDescriptorAndSaysWhy) {
    struct Case {
        const char* what;
        bool fail_file;
        bool fail_folder;
        std::string left_in_place;
    };
    const std::vector<Case> cases = {
        // The old text stays, and the new one goes with its temporary file.
        {"file", true, false, "old"},
        // The rename happened, but it may not survive a power cut: the caller hears of it.
        {"folder", false, true, "new"},
    };
    for (const auto& c : cases) {
        testsupport::write_file(target(), "old");
        watch.synced.clear();
        watch.fail_with = [&](const std::string& path) {
            if (path == dir.string()) return c.fail_folder ? EIO : 0;
            return c.fail_file ? EIO : 0;
        };
        const size_t before = open_descriptors();
        auto r = write(true);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error(), "Input/output error") << c.what;
        EXPECT_EQ(open_descriptors(), before) << c.what;
        EXPECT_EQ(testsupport::read_file(target()), c.left_in_place) << c.what;
        EXPECT_FALSE(fs::exists(temp())) << c.what;
    }
}

TEST_F(WriteViaRename, AFullDiskLeavesTheOldFileAndNoTemporaryFile) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
    };
    const std::vector<Case> cases = {
        // A device that is always full, behind the temporary name.
        {"write", [&] { fs::create_symlink("/dev/full", temp()); }},
        // The rename cannot happen: a folder holds the name.
        {"rename", [&] {
             fs::remove(target());
             fs::create_directories(target() / "inner");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(target());
        testsupport::write_file(target(), "old");
        c.prepare();
        const size_t before = open_descriptors();
        auto r = write_via_rename(target(), temp(), std::string(100000, 'x'), false);
        ASSERT_FALSE(r.ok());
        EXPECT_FALSE(r.error().empty());
        EXPECT_EQ(open_descriptors(), before);
        EXPECT_FALSE(fs::exists(fs::symlink_status(temp())));
        if (fs::is_regular_file(target())) {
            EXPECT_EQ(testsupport::read_file(target()), "old");
        }
    }
    EXPECT_TRUE(fs::exists("/dev/full"));  // the link went, not what it pointed at
}

TEST_F(WriteViaRename, AFolderThatCannotBeSyncedAtAllIsNoFailure) {
    watch.fail_with = [&](const std::string& path) { return path == dir.string() ? EINVAL : 0; };
    EXPECT_TRUE(write(true).ok());
    EXPECT_EQ(testsupport::read_file(target()), "new");
}
