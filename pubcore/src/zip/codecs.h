// Decoders for the compression methods a ZIP entry may use. Each one pulls
// the entry's compressed bytes from a ChunkSource and appends the decoded
// bytes to an Output that refuses to grow past the entry's declared size, so
// a stream that inflates further stops there with an error. Failures answer a
// short cause; the entry reader names the entry around it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "pubcore/result.h"
#include "pubcore/zip.h"
#include "zip/file_io.h"

namespace pubcore::zipcodec {

// Decoded bytes go into a buffer, or, piece by piece, to a sink that may
// ask to stop (the decoders read that as running out of room, and the entry
// reader tells the two apart by stopped()).
class Output {
public:
    using Sink = std::function<bool(std::string_view)>;
    Output(Bytes& bytes, uint64_t limit) : bytes_(&bytes), limit_(limit) {}
    Output(const Sink& sink, uint64_t limit) : sink_(&sink), limit_(limit) {}
    // False (and nothing appended) when the bytes would pass the limit.
    bool append(const char* p, size_t n) {
        if (n > room()) return false;
        if (!sink_) {
            bytes_->append(p, n);
            return true;
        }
        if (!(*sink_)(std::string_view(p, n))) {
            stopped_ = true;
            return false;
        }
        sent_ += n;
        return true;
    }
    // Deflate64 also writes to the buffer itself, so its size is the count.
    uint64_t written() const { return sink_ ? sent_ : bytes_->size(); }
    uint64_t room() const { return limit_ - written(); }
    uint64_t limit() const { return limit_; }
    bool stopped() const { return stopped_; }
    // The buffer (only for a buffered output: Deflate64 reads back from it).
    Bytes& bytes() { return *bytes_; }

private:
    Bytes* bytes_ = nullptr;
    const Sink* sink_ = nullptr;
    uint64_t limit_;
    uint64_t sent_ = 0;
    bool stopped_ = false;
};

// The cause given when a stream decodes to more than its declared size.
Error past_declared_size(const Output& out);

Status copy_stored(zipio::ChunkSource& in, Output& out);
Status inflate_deflate(zipio::ChunkSource& in, Output& out);
Status inflate_deflate64(zipio::ChunkSource& in, Output& out);
Status decode_bzip2(zipio::ChunkSource& in, Output& out);
Status decode_lzma(zipio::ChunkSource& in, Output& out);
Status decode_xz(zipio::ChunkSource& in, Output& out);
Status decode_zstd(zipio::ChunkSource& in, Output& out);
// PPMd has no system decoder of its own: libarchive reads the entry of that
// name from the whole archive file.
Status decode_ppmd(const std::string& archive_path, const ZipEntry& entry, Output& out);

// "Deflate", "BZip2", ...; empty for a number without a known name.
std::string method_name(uint16_t method);

}  // namespace pubcore::zipcodec
