/*
 * Chooses the application's folders and deletes them. wipe_candidates collects the folders from
 * AppDirs, wipe_paths checks each one again before removing it, and start_exit_timer ends the
 * process from a detached thread after a delay.
 */
#include "lib/library/wipe.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "lib/app/log.h"

namespace brindal {

namespace fs = std::filesystem;

namespace {

bool names_our_folder(const std::string& path, std::string_view identifier) {
    fs::path p(path);
    // Only an absolute path whose last component is the identifier and whose parent is not the
    // root passes, so "/<id>" itself and relative paths are refused.
    return !identifier.empty() && p.is_absolute() && p.filename() == fs::path(std::string(identifier)) &&
           p.has_parent_path() && p.parent_path() != p.root_path();
}

}  // namespace

std::vector<std::string> wipe_candidates(const AppDirs& dirs, std::string_view identifier) {
    std::string log_home = dirs.log.empty() ? "" : fs::path(dirs.log).parent_path().string();
    std::vector<std::string> out;
    for (const std::string& c : {dirs.local_data, dirs.data, dirs.cache, log_home, dirs.config}) {
        if (c.empty() || !names_our_folder(c, identifier)) continue;
        bool seen = false;
        // Paths compare element by element without touching the disk, so two folder variables with
        // the same value give one entry.
        for (const auto& o : out) seen = seen || fs::path(o) == fs::path(c);
        if (!seen) out.push_back(c);
    }
    return out;
}

std::vector<std::string> wipe_paths(const std::vector<std::string>& candidates, std::string_view identifier) {
    std::vector<std::string> deleted;
    for (const auto& path : candidates) {
        // The rule is checked again here, so a list not built by wipe_candidates is held to it
        // too.
        if (!names_our_folder(path, identifier)) continue;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) continue;  // nothing there
        std::error_code ec;
        fs::remove_all(path, ec);  // removes a link itself, never its target
        if (ec) {
            log_warn(kLibraryLogTarget, "wipe_app_data: " + path + " 삭제 실패: " + ec.message());
            continue;
        }
        deleted.push_back(path);
    }
    return deleted;
}

bool start_exit_timer(std::function<void()> exit_now, int delay_ms) {
    // std::thread throws when no thread can be started; that case becomes false instead of
    // escaping.
    try {
        std::thread([exit_now = std::move(exit_now), delay_ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
            exit_now();
        }).detach();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace brindal
