/*
 * Resolves the library folder under the local data folder and creates it before answering, tells
 * whether a name is a bare ".epub" file name, and builds each sidecar path by appending a fixed
 * suffix to the publication path.
 */
#include "lib/library/library_paths.h"

#include <filesystem>
#include <system_error>

#include "pubcore/paths.h"

namespace brindal {

namespace fs = std::filesystem;

pubcore::Result<std::string> books_dir(const AppDirs& dirs) {
    if (dirs.local_data.empty()) return pubcore::fail("앱 데이터 폴더를 못 찾음: no local data folder");
    std::string path = dirs.local_data + "/books";
    std::error_code ec;
    // create_directories asks for 0777; the process's umask trims it.
    fs::create_directories(path, ec);
    if (ec) return pubcore::fail(ec.message());
    // A path that already exists as something other than a folder is refused here, so nothing is
    // ever written into a file of that name.
    if (!fs::is_directory(path, ec)) return pubcore::fail(path + ": Not a directory");
    return path;
}

pubcore::Result<std::string> books_dir() {
    auto dirs = app_dirs();
    if (!dirs) return pubcore::fail("앱 데이터 폴더를 못 찾음: " + dirs.error());
    return books_dir(*dirs);
}

bool is_plain_name(std::string_view name) {
    constexpr std::string_view ext = ".epub";
    if (name.size() < 5) return false;
    if (name.substr(name.size() - ext.size()) != ext) return false;
    // The explicit length 3 keeps the NUL byte in the set; a plain literal would end the set at
    // that byte.
    if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
    return fs::path(std::string(name)).filename().string() == name;
}

std::array<std::string, 3> sidecar_paths(std::string_view publication_path) {
    std::string base = pubcore::utf8_lossy(publication_path);
    std::array<std::string, 3> out;
    for (size_t i = 0; i < kSidecarSuffixes.size(); ++i) out[i] = base + std::string(kSidecarSuffixes[i]);
    return out;
}

}  // namespace brindal
