// Positioned reads of an open archive file. Every read names its offset
// (pread), so one ZipArchive can be read from const methods without a shared
// file position.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pubcore/result.h"

namespace pubcore::zipio {

// Reads exactly `length` bytes at `offset`, or fails ("unexpected end of
// file" when the file is shorter, else the system's error text).
Status read_exact(int fd, uint64_t offset, size_t length, char* out);
Result<std::string> read_range(int fd, uint64_t offset, size_t length);

// Hands out one byte range of the file in chunks of at most 64 KiB.
class ChunkSource {
public:
    ChunkSource(int fd, uint64_t offset, uint64_t length);
    // The next chunk; empty once the range is used up.
    Result<std::string_view> next();
    uint64_t remaining() const { return end_ - pos_; }

private:
    int fd_;
    uint64_t pos_;
    uint64_t end_;
    std::string buf_;
};

}  // namespace pubcore::zipio
