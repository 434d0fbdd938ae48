// Finds and parses the central directory: the end record (after an optional
// comment), the ZIP64 end record and locator, every central header with its
// ZIP64 extra field. Answers the bare cause on failure; the caller prefixes
// "invalid Zip archive: ".
#pragma once

#include <cstdint>
#include <vector>

#include "pubcore/result.h"
#include "pubcore/zip.h"

namespace pubcore::zipdir {

struct Directory {
    std::vector<ZipEntry> entries;  // local_header_offset is absolute in the file
    uint64_t data_end = 0;          // where the central directory starts
};

Result<Directory> read_central_directory(int fd, uint64_t file_size);

}  // namespace pubcore::zipdir
