/*
 * Turns no-room system errors into Korean sentences and checks a folder for space by writing zeros
 * to a scratch file and removing it. check_room finds the nearest folder that exists, writes at
 * most 64 MiB, and passes any failure through write_failed, which uses no_room_text's sentence
 * when there is one. The storage_room command runs that check on the web view's data folder.
 */
#include "lib/library/disk_room.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "lib/app/app_dirs.h"
#include "lib/app/command_api.h"

namespace brindal {

namespace fs = std::filesystem;

std::optional<std::string> no_room_text(int err) {
    if (err == ENOSPC) return std::string("디스크에 빈 공간이 없습니다.");
    if (err == EDQUOT) return std::string("디스크 사용 한도를 넘었습니다.");
    return std::nullopt;
}

std::string room_fault_in_words(const std::string& system_text) {
    // The whole strerror text of each no-room error is compared; any other text passes through
    // unchanged.
    for (int err : {ENOSPC, EDQUOT})
        if (system_text == std::strerror(err)) return *no_room_text(err);
    return system_text;
}

namespace {

// The largest check asked for: more than any reading mark's list takes.
constexpr std::uint64_t kLargestCheck = 64ull << 20;

pubcore::Status write_failed(int err) {
    if (auto room = no_room_text(err)) return pubcore::fail(*room);
    return pubcore::fail(std::string("저장 폴더에 쓰지 못했습니다: ") + std::strerror(err));
}

std::string nearest_existing(const std::string& folder) {
    fs::path p = folder;
    std::error_code ec;
    while (!p.empty() && !fs::is_directory(p, ec) && p != p.parent_path()) p = p.parent_path();
    return p.empty() ? std::string(".") : p.string();
}

}  // namespace

pubcore::Status check_room(const std::string& folder, std::uint64_t bytes) {
    static std::atomic<unsigned long> counter{0};
    // The process id plus a counter shared by all calls keeps concurrent checks off one name;
    // O_EXCL refuses an existing file instead of reusing it.
    const std::string scratch = nearest_existing(folder) + "/.room-check-" + std::to_string(::getpid()) + "-" +
                                std::to_string(counter++);
    int fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return write_failed(errno);
    static const char zeros[65536] = {};
    // An ask over 64 MiB writes only 64 MiB; zero writes nothing and only tests that a file can be
    // created.
    std::uint64_t left = std::min(bytes, kLargestCheck);
    int err = 0;
    while (left > 0) {
        ssize_t n = ::write(fd, zeros, static_cast<size_t>(std::min<std::uint64_t>(left, sizeof zeros)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns zero makes no progress, so it counts as no room and the loop
            // cannot spin.
            err = n < 0 ? errno : ENOSPC;
            break;
        }
        left -= static_cast<std::uint64_t>(n);
    }
    // Close can report a write error the file system delayed; it is kept only when no earlier
    // error was.
    if (::close(fd) != 0 && err == 0) err = errno;
    ::unlink(scratch.c_str());
    if (err != 0) return write_failed(err);
    return pubcore::ok_status();
}

std::string web_view_data_folder(const std::string& data_folder) { return data_folder + "/webview"; }

void register_disk_room_command() {
    set_command_body("storage_room", [](const CommandCall& c) -> pubcore::Result<Answer> {
        // Without a home folder the web view keeps nothing on disk: no write to lose.
        auto dirs = app_dirs();
        if (!dirs) return Answer(Json(nullptr));
        const double asked = c.args.at("bytes").get<double>();
        // Negative, zero and NaN asks become 0; the cap keeps the cast in range.
        const std::uint64_t bytes = asked > 0 ? static_cast<std::uint64_t>(std::min(asked, 1e15)) : 0;
        auto room = check_room(web_view_data_folder(dirs->data), bytes);
        if (!room) return pubcore::fail(room.error());
        return Answer(Json(nullptr));
    });
}

}  // namespace brindal
