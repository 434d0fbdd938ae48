/*
 * Trims a folder back to a byte budget by age. It lists the regular files that are not sidecars,
 * sorts them newest first, and adds up their sizes. Every file that brings the running total over
 * the budget is deleted together with its sidecars, except the file at keep. Any error reading an
 * entry leaves that entry out, and failed removals are ignored.
 */
#include "lib/net/prune_cache.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

#include "lib/library/file_ops.h"
#include "lib/library/library_paths.h"
#include "lib/text/utf8_text.h"

namespace brindal {

namespace fs = std::filesystem;

namespace {

struct Candidate {
    fs::path path;
    fs::file_time_type mtime;
    std::uint64_t size;
};

// A name counts as a sidecar when it ends with one of kSidecarSuffixes. Sidecars are neither
// counted nor removed on their own; they go with their main file through sidecar_paths.
bool is_sidecar_name(const std::string& name) {
    for (auto suffix : kSidecarSuffixes)
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    return false;
}

}  // namespace

void prune_cache(const std::string& folder, const std::string& keep, std::uint64_t budget) {
    std::vector<Candidate> files;
    std::error_code ec;
    // If the folder cannot be opened, ec is set and nothing is pruned. A later iteration error
    // ends the listing, but the files already collected are still processed.
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        // symlink_status does not follow links, so a symbolic link is never counted or removed.
        auto status = it->symlink_status(e);
        if (e || !fs::is_regular_file(status)) continue;
        if (is_sidecar_name(utf8_lossy(it->path().filename().native()))) continue;
        auto mtime = fs::last_write_time(it->path(), e);
        if (e) continue;
        auto size = fs::file_size(it->path(), e);
        if (e) continue;
        files.push_back({it->path(), mtime, size});
    }
    // stable_sort keeps directory order among equal modification times.
    std::stable_sort(files.begin(), files.end(),
                     [](const Candidate& a, const Candidate& b) { return a.mtime > b.mtime; });
    std::uint64_t total = 0;
    for (const auto& f : files) {
        // The sum saturates at the maximum instead of wrapping, so a wrap can never bring the
        // total back under the budget.
        total = f.size > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max()
                                                                           : total + f.size;
        // The total keeps every file, including removed ones and keep, so once it passes the
        // budget every older file goes. With budget 10 and sizes 4, 5, 3, 1 from newest, the
        // totals are 4, 9, 12 and 13, so the last two files are removed.
        if (total <= budget || same_path(f.path.native(), keep)) continue;
        std::error_code ignored;
        fs::remove(f.path, ignored);
        for (const auto& side : sidecar_paths(f.path.native())) fs::remove(side, ignored);
    }
}

}  // namespace brindal
