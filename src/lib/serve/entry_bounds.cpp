/*
 * Decides from an entry's declared sizes alone, before any byte is inflated, whether the scheme
 * refuses it, and gives the reason text that read_failure passes on.
 */
#include "lib/serve/entry_bounds.h"

namespace brindal {

namespace {

bool is_track(std::string_view mime) { return mime.starts_with("audio/") || mime.starts_with("video/"); }

std::string quoted(const pubcore::ZipEntry& e) { return "'" + e.name + "'"; }

}  // namespace

std::optional<std::string> disproportionate_entry(const pubcore::ZipEntry& entry, std::string_view mime) {
    // Tracks skip both tests, whatever their size or ratio.
    if (is_track(mime)) return std::nullopt;
    const uint64_t size = entry.uncompressed_size;
    if (size > kMaxServedEntryBytes)
        return "entry " + quoted(entry) + " is too large to serve: " + std::to_string(size) + " bytes, the limit is " +
               std::to_string(kMaxServedEntryBytes) + " for anything but an audio or video track";
    // Method 0 is stored, so only compressed entries face the ratio. Dividing rather than
    // multiplying keeps the test from overflowing. 2,000,000 bytes from 1,999 compressed gives
    // 2000 >= 2000 and is refused; from 2,000 compressed it is served.
    if (entry.method != 0 && size > kRatioFloorBytes && size / kMaxInflationRatio >= entry.compressed_size + 1)
        return "entry " + quoted(entry) + " is not served: it inflates from " + std::to_string(entry.compressed_size) +
               " to " + std::to_string(size) + " bytes, more than " + std::to_string(kMaxInflationRatio) +
               " times its compressed size";
    return std::nullopt;
}

}  // namespace brindal
