// Log lines and the rotation of the log file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "lib/app/log.h"
#include "lib/app/nav_filter.h"
#include "lib/library/library_ops.h"
#include "lib/net/deep_links.h"
#include "lib/serve/epub_server.h"
#include "support/fixtures.h"
#include "support/library_fixtures.h"

using namespace brindal;
namespace fs = std::filesystem;

namespace {

// Sorts the names so comparisons do not depend on directory iteration order.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The clock reads now through this, so a test can change now between writes and the next rotation
// stamp follows it. The FakeClock must outlive any log given its clock.
struct FakeClock {
    LocalTime now{2026, 3, 4, 5, 6, 7};
    LocalClock clock() {
        return [this] { return now; };
    }
};

}  // namespace

// A line holds the date and time in brackets, the upper-case level and the target, then one space,
// the message and a newline. The space stays even when the message is empty. The rotation stamp
// uses '_' and '-' so it can sit in a file name.
TEST(ShellLog, LineFormat) {
    LocalTime t{2026, 1, 2, 3, 4, 5};
    EXPECT_EQ(format_log_line(t, LogLevel::Warn, "app_lib", "이동 거부(허용 목록 밖): file:///x"),
              "[2026-01-02][03:04:05][WARN][app_lib] 이동 거부(허용 목록 밖): file:///x\n");
    EXPECT_EQ(format_log_line(t, LogLevel::Error, "webview:main.ts:3", "m"), "[2026-01-02][03:04:05][ERROR][webview:main.ts:3] m\n");
    EXPECT_EQ(format_log_line(t, LogLevel::Info, "webview", ""), "[2026-01-02][03:04:05][INFO][webview] \n");
    EXPECT_EQ(rotation_stamp(t), "2026-01-02_03-04-05");
}

// The limit is checked against the current size plus the incoming write. 999,990 + 10 = 1,000,000
// stays in the file. 999,990 + 20 = 1,000,010 passes the limit, so the old file is first renamed
// with the clock's stamp and the 20 bytes start a new file.
TEST(ShellLog, RotatesBeforeAWriteThatWouldPassTheLimit) {
    testsupport::TempDir dir;
    FakeClock fake;
    {
        RotatingLogFile log(dir.path().string(), "brindalvoke", 1'000'000, 5, fake.clock());
        ASSERT_TRUE(log.write(std::string(999'990, 'a')));
        ASSERT_TRUE(log.write(std::string(10, 'b')));  // exactly at the limit: no rotation
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"brindalvoke.log"});
    }
    // The second log rotates on its first write, so it counts bytes already on disk, not only
    // those written through the object.
    testsupport::write_file(dir / "brindalvoke.log", std::string(999'990, 'a'));
    RotatingLogFile log(dir.path().string(), "brindalvoke", 1'000'000, 5, fake.clock());
    ASSERT_TRUE(log.write(std::string(20, 'c')));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"brindalvoke.log", "brindalvoke_2026-03-04_05-06-07.log"}));
    EXPECT_EQ(testsupport::read_file(dir / "brindalvoke.log"), std::string(20, 'c'));
    EXPECT_EQ(fs::file_size(dir / "brindalvoke_2026-03-04_05-06-07.log"), 999'990u);
}

// A 500-byte write goes whole into an empty file despite the 100-byte limit. Only the following
// one-byte write, to a file that already holds bytes, rotates.
TEST(ShellLog, FirstWriteToAnEmptyFileIsNeverRotated) {
    testsupport::TempDir dir;
    FakeClock fake;
    RotatingLogFile log(dir.path().string(), "brindalvoke", 100, 5, fake.clock());
    ASSERT_TRUE(log.write(std::string(500, 'x')));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"brindalvoke.log"});
    ASSERT_TRUE(log.write("y"));
    EXPECT_EQ(names_in(dir.path()).size(), 2u);
}

// With a 10-byte limit the first write fills the file, and each of the six later writes moves it
// aside under that second's stamp. Keeping five rotated files deletes the earliest one, second 10.
TEST(ShellLog, KeepsFiveRotatedFilesAndMovesAClashAside) {
    testsupport::TempDir dir;
    FakeClock fake;
    RotatingLogFile log(dir.path().string(), "brindalvoke", 10, 5, fake.clock());
    ASSERT_TRUE(log.write("0123456789"));
    for (int i = 0; i < 6; ++i) {
        fake.now.second = 10 + i;
        ASSERT_TRUE(log.write("0123456789"));
    }
    // Six rotations, the oldest deleted first: seconds 11..15 remain.
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"brindalvoke.log", "brindalvoke_2026-03-04_05-06-11.log",
                                        "brindalvoke_2026-03-04_05-06-12.log", "brindalvoke_2026-03-04_05-06-13.log",
                                        "brindalvoke_2026-03-04_05-06-14.log", "brindalvoke_2026-03-04_05-06-15.log"}));
    // Two rotations within one second: the oldest goes, then the earlier file
    // of that second becomes ".bak".
    ASSERT_TRUE(log.write("0123456789"));
    // The seventh rotation reuses second 15's stamp. Second 11 is deleted, and the file already
    // holding the second-15 name becomes .bak, which leaves four stamped .log files.
    auto names = names_in(dir.path());
    EXPECT_TRUE(std::find(names.begin(), names.end(), "brindalvoke_2026-03-04_05-06-15.log.bak") != names.end());
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.ends_with("-06-15.log"); }), 1);
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.starts_with("brindalvoke_") && n.ends_with(".log"); }), 4);
}

// Each module's records name that module: the command surface, the library,
// the epub scheme and the network code all log under targets of their own.
TEST(LogTargets, EachModuleLogsUnderItsOwnTarget) {
    // open_log directs the shared log to this folder, so the four refusals below all write into
    // the one file read back afterward.
    libtest::DataHome home;
    testsupport::TempDir logs;
    ASSERT_TRUE(open_log(logs.path().string()));
    testsupport::write_file(home.book("broken.epub"), "not a zip");

    // Each call is made to fail so its module writes one record: a file: navigation, a book that
    // is not a zip, a request from a foreign Origin (403) and a page deep link from an unlisted
    // origin.
    EXPECT_FALSE(check_navigation("file:///etc/passwd"));
    CurrentBook current;
    EXPECT_FALSE(library_open("broken.epub", current));
    SchemeRequest request{"GET", "epub://localhost/x/manifest.json", {{"Origin", "https://elsewhere.example"}}};
    LastInflatedEntry kept;
    EXPECT_EQ(handle_epub_request(request, current, kept).status, 403);
    EXPECT_FALSE(page_or_reject("https://elsewhere.example/page", {}));

    std::string text = testsupport::read_file(logs / "brindalvoke.log");
    // Finds a record by its message after "] " and returns the last bracketed field before it,
    // which is the target. A missing record yields a marker that makes the comparison fail
    // readably.
    auto target_of = [&text](const std::string& message_start) {
        size_t at = text.find("] " + message_start);
        if (at == std::string::npos) return std::string("<no record>");
        size_t open = text.rfind('[', at);
        return text.substr(open + 1, at - open - 1);
    };
    EXPECT_EQ(target_of("이동 거부(허용 목록 밖): "), "app_lib");
    EXPECT_EQ(target_of("서재 열기 실패(broken.epub)"), "app_lib::library");
    EXPECT_EQ(target_of("[epub protocol] 허용되지 않은 오리진"), "app_lib::serve");
    EXPECT_EQ(target_of("page 딥링크 거부"), "app_lib::net");
}
