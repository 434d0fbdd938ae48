// Decoders for the compression methods a ZIP entry may use. Each one pulls
// the entry's compressed bytes from a ChunkSource and appends the decoded
// bytes to an Output that refuses to grow past the entry's declared size, so
// a stream that inflates further stops there with an error. Failures answer a
// short cause; the entry reader names the entry around it.
#pragma once

#include <cstdint>
#include <string>

#include "pubcore/result.h"
#include "pubcore/zip.h"
#include "zip/file_io.h"

namespace pubcore::zipcodec {

class Output {
public:
    Output(Bytes& bytes, uint64_t limit) : bytes_(bytes), limit_(limit) {}
    // False (and nothing appended) when the bytes would pass the limit.
    bool append(const char* p, size_t n) {
        if (n > limit_ - bytes_.size()) return false;
        bytes_.append(p, n);
        return true;
    }
    uint64_t room() const { return limit_ - bytes_.size(); }
    uint64_t limit() const { return limit_; }
    Bytes& bytes() { return bytes_; }

private:
    Bytes& bytes_;
    uint64_t limit_;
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
