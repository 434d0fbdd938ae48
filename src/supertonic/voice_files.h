// Readers of the voice's data files: "tts.json" (the four numbers the engine
// uses), "unicode_indexer.json" (token id per code point) and the style file.
// Errors name the file's full path, then the reader's message.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "pubcore/result.h"

namespace brindal::supertonic {

struct VoiceConfig {
    uint64_t base_chunk_size = 0;
    uint64_t chunk_compress_factor = 0;
    uint64_t latent_dim = 0;
    uint32_t sample_rate = 0;
};

struct StyleComponent {
    std::array<int64_t, 3> dims{};
    std::vector<float> values;  // row-major, dims[0] * dims[1] * dims[2] values
};

struct Style {
    StyleComponent ttl;
    StyleComponent dp;
};

// A style component as written in the file: dims and nested data.
struct RawStyleComponent {
    std::vector<uint64_t> dims;
    std::vector<float> values;  // "data" flattened in reading order
};

pubcore::Result<VoiceConfig> read_config(const std::filesystem::path& file);
pubcore::Result<std::vector<int64_t>> read_indexer(const std::filesystem::path& file);
pubcore::Result<Style> read_style(const std::filesystem::path& file);

// Checks rank 3 and the value count against the dims.
pubcore::Result<StyleComponent> flatten(const RawStyleComponent& raw);

}  // namespace brindal::supertonic
