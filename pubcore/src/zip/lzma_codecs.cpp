// LZMA (method 14, with the ZIP 4-byte header before the properties) and XZ
// (method 95) entries through liblzma.
#include <lzma.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "zip/codecs.h"

namespace pubcore::zipcodec {

namespace {

constexpr size_t kOutChunk = 64 * 1024;
// An XZ stream may ask for a dictionary this large at most.
constexpr uint64_t kXzMemoryLimit = 256ull << 20;
// lc/lp/pb byte and the 32-bit dictionary size.
constexpr size_t kLzmaPropsSize = 5;

std::string lzma_cause(const char* codec, lzma_ret ret) {
    std::string c = codec;
    switch (ret) {
        case LZMA_DATA_ERROR: return c + " data is damaged: corrupt compressed data";
        case LZMA_FORMAT_ERROR: return c + " data is damaged: unrecognised stream header";
        case LZMA_OPTIONS_ERROR: return c + " data uses unsupported options";
        case LZMA_MEM_ERROR: return c + " decoder is out of memory";
        case LZMA_MEMLIMIT_ERROR: return c + " data needs more memory than allowed";
        case LZMA_BUF_ERROR: return c + " data ends too early";
        case LZMA_UNSUPPORTED_CHECK: return c + " data uses an unsupported integrity check";
        default: return c + " decoder failed with code " + std::to_string(static_cast<int>(ret));
    }
}

struct LzmaStream {
    lzma_stream s = LZMA_STREAM_INIT;
    ~LzmaStream() { lzma_end(&s); }
};

// Feeds `first` (bytes already taken from the source) and then the rest of
// the source through the decoder until it reports the stream's end.
Status run(const char* codec, lzma_stream& s, std::string_view first, zipio::ChunkSource& in, Output& out) {
    uint8_t buf[kOutChunk];
    bool input_done = false;
    s.next_in = reinterpret_cast<const uint8_t*>(first.data());
    s.avail_in = first.size();
    for (;;) {
        if (s.avail_in == 0 && !input_done) {
            auto chunk = in.next();
            if (!chunk) return std::move(chunk).take_error();
            if (chunk->empty()) {
                input_done = true;
            } else {
                s.next_in = reinterpret_cast<const uint8_t*>(chunk->data());
                s.avail_in = chunk->size();
            }
        }
        s.next_out = buf;
        s.avail_out = sizeof buf;
        lzma_ret ret = lzma_code(&s, input_done ? LZMA_FINISH : LZMA_RUN);
        size_t produced = sizeof buf - s.avail_out;
        if (produced > 0 && !out.append(reinterpret_cast<const char*>(buf), produced)) return past_declared_size(out);
        if (ret == LZMA_STREAM_END) return ok_status();
        if (ret == LZMA_OK) {
            if (input_done && produced == 0 && s.avail_in == 0) return fail(lzma_cause(codec, LZMA_BUF_ERROR));
            continue;
        }
        return fail(lzma_cause(codec, ret));
    }
}

}  // namespace

Status decode_lzma(zipio::ChunkSource& in, Output& out) {
    auto chunk = in.next();
    if (!chunk) return std::move(chunk).take_error();
    std::string_view head = *chunk;
    // Version (2 bytes), properties size (2 bytes), then the properties.
    if (head.size() < 4) return fail("LZMA header is truncated");
    size_t props_size = static_cast<uint8_t>(head[2]) | (static_cast<uint8_t>(head[3]) << 8);
    if (props_size != kLzmaPropsSize) return fail("LZMA header has an unsupported properties size");
    if (head.size() < 4 + props_size) return fail("LZMA header is truncated");

    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr, reinterpret_cast<const uint8_t*>(head.data() + 4),
                               props_size) != LZMA_OK)
        return fail("LZMA data uses unsupported options");
    auto* opt = static_cast<lzma_options_lzma*>(filters[0].options);
    struct Free {
        void* p;
        ~Free() { std::free(p); }
    } free_opt{opt};
    // The decoder never needs a dictionary larger than the whole output; this
    // keeps a hostile header from reserving gigabytes.
    opt->dict_size = static_cast<uint32_t>(
        std::clamp<uint64_t>(out.limit(), LZMA_DICT_SIZE_MIN, std::max<uint64_t>(opt->dict_size, LZMA_DICT_SIZE_MIN)));
    // The size is known from the directory; an end marker may still follow.
    filters[0].id = LZMA_FILTER_LZMA1EXT;
    opt->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    opt->ext_size_low = static_cast<uint32_t>(out.limit() & 0xffffffffu);
    opt->ext_size_high = static_cast<uint32_t>(out.limit() >> 32);

    LzmaStream st;
    lzma_ret ret = lzma_raw_decoder(&st.s, filters);
    if (ret != LZMA_OK) return fail(lzma_cause("LZMA", ret));
    return run("LZMA", st.s, head.substr(4 + props_size), in, out);
}

Status decode_xz(zipio::ChunkSource& in, Output& out) {
    LzmaStream st;
    lzma_ret ret = lzma_stream_decoder(&st.s, kXzMemoryLimit, LZMA_CONCATENATED);
    if (ret != LZMA_OK) return fail(lzma_cause("XZ", ret));
    return run("XZ", st.s, {}, in, out);
}

}  // namespace pubcore::zipcodec
