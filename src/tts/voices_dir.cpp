/*
 * Locates the voices folder under the application data folder, tests a voice by checking that each
 * catalogue file is a regular file, and totals folder sizes by a recursive walk that follows no
 * links.
 */
#include "tts/voices_dir.h"

#include "lib/app/app_dirs.h"

namespace brindal::tts {

namespace fs = std::filesystem;

pubcore::Result<fs::path> voices_dir() {
    auto dirs = app_dirs();
    if (!dirs) return pubcore::fail(dirs.error());
    return fs::path(dirs->data) / "voices";
}

bool voice_installed(const fs::path& voice_folder, const CatalogEntry& entry) {
    std::error_code ec;
    // Any error while checking counts as not installed.
    if (!fs::is_directory(voice_folder, ec)) return false;
    for (const auto& f : entry.files)
        if (!fs::is_regular_file(voice_folder / f.name, ec)) return false;
    return true;
}

namespace {

uint64_t dir_size_at(const fs::path& folder, int depth) {
    // Past 64 nested folders nothing more is counted, which bounds the recursion.
    if (depth > 64) return 0;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return 0;
    uint64_t sum = 0;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        // An iteration error ends the walk with what was summed so far.
        if (ec) break;
        const fs::path p = it->path();
        std::error_code e2;
        auto own = fs::symlink_status(p, e2);
        if (e2) continue;
        if (fs::is_directory(own)) {
            sum += dir_size_at(p, depth + 1);
        } else if (fs::is_symlink(own)) {
            // The link itself: its length as the file system reports it.
            auto target = fs::read_symlink(p, e2);
            // A link adds the byte length of its target path, not the size of what it points to.
            if (!e2) sum += target.native().size();
        } else {
            auto n = fs::file_size(p, e2);
            if (!e2) sum += n;
        }
    }
    return sum;
}

}  // namespace

uint64_t dir_size(const fs::path& folder) { return dir_size_at(folder, 0); }

}  // namespace brindal::tts
