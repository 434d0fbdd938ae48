/*
 * Reads byte ranges of an open file at given offsets with pread, so no file position is shared.
 * read_exact loops until a range is full, read_range returns the range as a new string, and
 * ChunkSource walks one range in 64 KiB pieces for the decoders.
 */
#include "zip/file_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pubcore::zipio {

namespace {
constexpr size_t kChunkSize = 64 * 1024;
}

Status read_exact(int fd, uint64_t offset, size_t length, char* out) {
    size_t done = 0;
    // pread may return fewer bytes than asked, so each pass resumes where the last one stopped. An
    // interrupted call is retried, and a zero return means the file ended early.
    while (done < length) {
        ssize_t n = ::pread(fd, out + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            int err = errno;
            if (err == EINTR) continue;
            return fail(std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")");
        }
        if (n == 0) return fail("unexpected end of file");
        done += static_cast<size_t>(n);
    }
    return ok_status();
}

Result<std::string> read_range(int fd, uint64_t offset, size_t length) {
    std::string out(length, '\0');
    auto st = read_exact(fd, offset, length, out.data());
    if (!st) return std::move(st).take_error();
    return out;
}

ChunkSource::ChunkSource(int fd, uint64_t offset, uint64_t length)
    : fd_(fd), pos_(offset), end_(offset + length) {}

Result<std::string_view> ChunkSource::next() {
    // A 150 KiB range yields 64, 64 and 22 KiB, then an empty view.
    size_t n = static_cast<size_t>(std::min<uint64_t>(kChunkSize, end_ - pos_));
    if (n == 0) return std::string_view();
    buf_.resize(n);
    auto st = read_exact(fd_, pos_, n, buf_.data());
    if (!st) return std::move(st).take_error();
    pos_ += n;
    return std::string_view(buf_.data(), n);
}

}  // namespace pubcore::zipio
