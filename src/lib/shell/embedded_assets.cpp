/*
 * Finds compressed embedded assets by path and inflates them with zstd to their recorded size.
 */
#include "lib/app/embedded_assets.h"

#include <zstd.h>

#include <algorithm>

namespace brindal {

const EmbeddedAsset* find_embedded_asset(std::string_view path) {
    auto assets = embedded_assets();
    // Binary search, so embedded_assets() must be sorted by path or lookups miss.
    auto it = std::lower_bound(assets.begin(), assets.end(), path,
                               [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
    return it != assets.end() && it->path == path ? &*it : nullptr;
}

pubcore::Result<pubcore::Bytes> asset_bytes(const EmbeddedAsset& asset) {
    pubcore::Bytes out(asset.size, '\0');
    size_t n = ZSTD_decompress(out.data(), out.size(), asset.compressed.data(), asset.compressed.size());
    // An error, or an inflated size other than the recorded one, fails. For example, a 10-byte
    // asset that inflates to 9 bytes is rejected.
    if (ZSTD_isError(n) || n != asset.size)
        return pubcore::fail("cannot decompress embedded asset " + std::string(asset.path));
    return out;
}

}  // namespace brindal
