// Zstandard entries (method 93) through libzstd's streaming decoder.
#include <zstd.h>

#include "zip/codecs.h"

namespace pubcore::zipcodec {

namespace {
// Frames asking for a larger window than 2^27 bytes (libzstd's own default
// limit) are refused rather than allocated.
constexpr int kWindowLogMax = 27;
}

Status decode_zstd(zipio::ChunkSource& in, Output& out) {
    ZSTD_DCtx* ctx = ZSTD_createDCtx();
    if (!ctx) return fail("cannot start the Zstandard decoder");
    struct Free {
        ZSTD_DCtx* c;
        ~Free() { ZSTD_freeDCtx(c); }
    } free_ctx{ctx};
    ZSTD_DCtx_setParameter(ctx, ZSTD_d_windowLogMax, kWindowLogMax);

    std::string buf(ZSTD_DStreamOutSize(), '\0');
    size_t pending = 1;  // non-zero until a frame has been decoded and flushed
    for (;;) {
        auto chunk = in.next();
        if (!chunk) return std::move(chunk).take_error();
        if (chunk->empty()) break;
        ZSTD_inBuffer input{chunk->data(), chunk->size(), 0};
        for (;;) {
            ZSTD_outBuffer output{buf.data(), buf.size(), 0};
            size_t ret = ZSTD_decompressStream(ctx, &output, &input);
            if (ZSTD_isError(ret)) return fail(std::string("Zstandard data is damaged: ") + ZSTD_getErrorName(ret));
            if (output.pos > 0 && !out.append(buf.data(), output.pos)) return past_declared_size(out);
            pending = ret;
            // Done with this chunk once it is consumed and the decoder had
            // room to spare (nothing more is buffered inside).
            if (input.pos == input.size && output.pos < output.size) break;
        }
    }
    if (pending != 0) return fail("Zstandard data ends too early");
    return ok_status();
}

}  // namespace pubcore::zipcodec
