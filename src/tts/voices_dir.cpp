#include "tts/voices_dir.h"

#include "lib/app/app_dirs.h"
#include "supertonic/unicode.h"

namespace brindal::tts {

namespace fs = std::filesystem;

pubcore::Result<fs::path> voices_dir() {
    auto dirs = app_dirs();
    if (!dirs) return pubcore::fail(dirs.error());
    return fs::path(dirs->data) / "voices";
}

bool voice_installed(const fs::path& voice_folder, const CatalogEntry& entry) {
    std::error_code ec;
    if (!fs::is_directory(voice_folder, ec)) return false;
    for (const auto& f : entry.files)
        if (!fs::is_regular_file(voice_folder / f.name, ec)) return false;
    return true;
}

namespace {

uint64_t dir_size_at(const fs::path& folder, int depth) {
    if (depth > 64) return 0;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return 0;
    uint64_t sum = 0;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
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

void remove_stale_staging(const fs::path& voices, const std::set<std::string>& installing) {
    std::error_code ec;
    fs::directory_iterator it(voices, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string name = supertonic::u32_to_utf8(supertonic::utf8_to_u32(it->path().filename().string()));
        std::string rest;
        if (name.rfind(".tmp-", 0) == 0)
            rest = name.substr(5);
        else if (name.rfind(".dl-", 0) == 0)
            rest = name.substr(4);
        else
            continue;
        if (installing.count(rest)) continue;
        std::error_code e2;
        fs::remove_all(it->path(), e2);  // a link is removed itself, never its target
    }
}

}  // namespace brindal::tts
