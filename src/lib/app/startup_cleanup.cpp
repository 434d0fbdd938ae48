#include "lib/app/startup_cleanup.h"

#include <unistd.h>

#include <filesystem>

namespace brindal {

void remove_part_files(const std::string& folder) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        size_t dot = name.rfind('.');
        // A name whose only dot is its first character has no extension.
        if (dot == std::string::npos || dot == 0) continue;
        if (name.compare(dot + 1, std::string::npos, "part") != 0) continue;
        // unlink removes files (and links) only, never a folder.
        (void)::unlink(it->path().c_str());
    }
}

}  // namespace brindal
