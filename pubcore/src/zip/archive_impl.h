// What an open ZipArchive holds: the file descriptor, the parsed directory
// and the exact-name index.
#pragma once

#include <unistd.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "pubcore/zip.h"

namespace pubcore {

struct ZipArchive::Impl {
    int fd = -1;
    std::string path;
    uint64_t file_size = 0;
    FileIdentity identity;
    // Entry data must end here: the start of the central directory.
    uint64_t data_end = 0;
    std::vector<ZipEntry> entries;
    // First entry of each name wins, as in the directory's order.
    std::unordered_map<std::string, size_t> by_name;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace pubcore
