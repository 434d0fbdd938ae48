// Whether a folder can take a write: on a full disk the check says so in
// words, and once room is made it passes; it never leaves its scratch file.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "lib/library/disk_room.h"
#include "support/full_disk.h"

using namespace brindal;
namespace fs = std::filesystem;

TEST(DiskRoom, FullDiskIsToldThenPassesOnceRoomIsMade) {
    SKIP_WITHOUT_FULL_DISK(disk);
    const auto folder = (disk.path() / "webview" / "localstorage").string();  // not made yet: the disk's folder is checked
    EXPECT_EQ(check_room(folder, 4096).error(), "디스크에 빈 공간이 없습니다.");
    disk.make_room();
    EXPECT_TRUE(check_room(folder, 64 * 1024));
    // More than the disk holds is no room either.
    EXPECT_EQ(check_room(folder, 1 << 20).error(), "디스크에 빈 공간이 없습니다.");
    EXPECT_TRUE(fs::is_empty(disk.path()));
}

TEST(DiskRoom, OtherFaultsNameTheSystemError) {
    testsupport::TempDir dir;
    EXPECT_TRUE(check_room(dir.path().string(), 100000));
    EXPECT_TRUE(fs::is_empty(dir.path()));
    // No file can be made there, not even by root.
    const auto refused = check_room("/proc/self", 10);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("저장 폴더에 쓰지 못했습니다: ")) << refused.error();
}

TEST(DiskRoom, NoRoomTexts) {
    EXPECT_EQ(no_room_text(ENOSPC), "디스크에 빈 공간이 없습니다.");
    EXPECT_EQ(no_room_text(EDQUOT), "디스크 사용 한도를 넘었습니다.");
    EXPECT_EQ(no_room_text(EACCES), std::nullopt);
    EXPECT_EQ(room_fault_in_words(std::strerror(ENOSPC)), "디스크에 빈 공간이 없습니다.");
    EXPECT_EQ(room_fault_in_words("Permission denied"), "Permission denied");
}
