// The built page (viewer/dist), compressed with zstd into the executable at
// build time by src/tools/embed_assets.cpp. Paths are absolute
// ("/index.html"); assets stay compressed until a request reads them.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "pubcore/result.h"

namespace brindal {

struct EmbeddedAsset {
    std::string_view path;
    std::string_view compressed;
    std::size_t size;  // decompressed
};

// Sorted by path. Defined in the generated source of the executable.
std::span<const EmbeddedAsset> embedded_assets();

const EmbeddedAsset* find_embedded_asset(std::string_view path);
pubcore::Result<pubcore::Bytes> asset_bytes(const EmbeddedAsset& asset);

}  // namespace brindal
