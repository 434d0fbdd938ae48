// Stored, Deflate (zlib) and BZip2 (libbz2) entries.
#include <bzlib.h>
#include <zlib.h>

#include "zip/codecs.h"

namespace pubcore::zipcodec {

namespace {
// Size of the stack buffer each streaming decoder fills per call, so their memory stays fixed
// however large the entry is.
constexpr size_t kOutChunk = 64 * 1024;
}

// Names the output's limit, which is the entry's declared size, so the message gives the number
// the data went past.
Error past_declared_size(const Output& out) {
    return fail("data inflates past its declared size of " + std::to_string(out.limit()) + " bytes");
}

// Turns a ZIP method number into a display name; any number without a case here gives the empty
// string.
std::string method_name(uint16_t method) {
    switch (method) {
        case 0: return "Stored";
        case 1: return "Shrink";
        case 6: return "Implode";
        case 8: return "Deflate";
        case 9: return "Deflate64";
        case 12: return "BZip2";
        case 14: return "LZMA";
        case 93: return "Zstandard";
        case 95: return "XZ";
        case 98: return "PPMd";
        case 99: return "AES";
        default: return "";
    }
}

// Passes input chunks through unchanged; an empty chunk ends the data, and a chunk that would pass
// the limit is refused whole, so none of it is appended.
Status copy_stored(zipio::ChunkSource& in, Output& out) {
    for (;;) {
        auto chunk = in.next();
        if (!chunk) return std::move(chunk).take_error();
        if (chunk->empty()) return ok_status();
        if (!out.append(chunk->data(), chunk->size())) return past_declared_size(out);
    }
}

Status inflate_deflate(zipio::ChunkSource& in, Output& out) {
    z_stream zs{};
    // Negative window bits select raw Deflate with no zlib header or trailer, the form ZIP stores
    // for method 8.
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return fail("cannot start the Deflate decoder");
    // The guard runs inflateEnd on every return path, the error returns included.
    struct End {
        z_stream* z;
        ~End() { inflateEnd(z); }
    } end{&zs};
    char buf[kOutChunk];
    bool input_done = false;
    for (;;) {
        // A new chunk is fetched only after zlib has used up the previous one; next_in then points
        // into that chunk's data until it is consumed.
        if (zs.avail_in == 0 && !input_done) {
            auto chunk = in.next();
            if (!chunk) return std::move(chunk).take_error();
            if (chunk->empty()) {
                input_done = true;
            } else {
                zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk->data()));
                zs.avail_in = static_cast<uInt>(chunk->size());
            }
        }
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        int ret = inflate(&zs, Z_NO_FLUSH);
        // The buffer is emptied after every call, so bytes produced by the call that reports
        // Z_STREAM_END are appended before returning.
        size_t produced = sizeof buf - zs.avail_out;
        if (produced > 0 && !out.append(buf, produced)) return past_declared_size(out);
        if (ret == Z_STREAM_END) return ok_status();
        if (ret == Z_OK || ret == Z_BUF_ERROR) {
            // Z_BUF_ERROR only means no progress was possible; once the input is exhausted and a
            // call produced nothing, the stream cannot finish, so this ends the loop as truncated
            // instead of spinning.
            if (input_done && zs.avail_in == 0 && produced == 0) return fail("Deflate data ends too early");
            continue;
        }
        // zs.msg holds zlib's own text when set; otherwise zError gives the generic text for the
        // return code.
        return fail(std::string("Deflate data is damaged: ") + (zs.msg ? zs.msg : zError(ret)));
    }
}

Status decode_bzip2(zipio::ChunkSource& in, Output& out) {
    bz_stream bz{};
    // Verbosity 0 and the small-memory flag 0 give libbz2's default decoding.
    if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK) return fail("cannot start the BZip2 decoder");
    struct End {
        bz_stream* b;
        ~End() { BZ2_bzDecompressEnd(b); }
    } end{&bz};
    char buf[kOutChunk];
    bool input_done = false;
    for (;;) {
        if (bz.avail_in == 0 && !input_done) {
            auto chunk = in.next();
            if (!chunk) return std::move(chunk).take_error();
            if (chunk->empty()) {
                input_done = true;
            } else {
                bz.next_in = const_cast<char*>(chunk->data());
                bz.avail_in = static_cast<unsigned>(chunk->size());
            }
        }
        bz.next_out = buf;
        bz.avail_out = sizeof buf;
        int ret = BZ2_bzDecompress(&bz);
        size_t produced = sizeof buf - bz.avail_out;
        if (produced > 0 && !out.append(buf, produced)) return past_declared_size(out);
        if (ret == BZ_STREAM_END) return ok_status();
        // BZ_OK here plays the part Z_OK and Z_BUF_ERROR play for Deflate, and the same
        // no-progress test reports a truncated stream.
        if (ret == BZ_OK) {
            if (input_done && bz.avail_in == 0 && produced == 0) return fail("BZip2 data ends too early");
            continue;
        }
        // Each known libbz2 error code gets its own message; any other code is shown by its
        // number.
        switch (ret) {
            case BZ_DATA_ERROR: return fail("BZip2 data is damaged: data integrity error");
            case BZ_DATA_ERROR_MAGIC: return fail("BZip2 data is damaged: bad stream signature");
            case BZ_MEM_ERROR: return fail("BZip2 decoder is out of memory");
            default: return fail("BZip2 decoder failed with code " + std::to_string(ret));
        }
    }
}

}  // namespace pubcore::zipcodec
