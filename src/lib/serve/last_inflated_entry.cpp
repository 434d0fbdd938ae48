#include "lib/serve/last_inflated_entry.h"

namespace brindal {

std::shared_ptr<const pubcore::Bytes> kept_entry(LastInflatedEntry& kept, const InflatedEntryKey& key) {
    std::lock_guard lock(kept.mutex);
    if (!kept.key || !(*kept.key == key)) return nullptr;
    return kept.bytes;
}

void keep_entry(LastInflatedEntry& kept, InflatedEntryKey key, std::shared_ptr<const pubcore::Bytes> bytes) {
    if (!bytes || bytes->size() > kMaxKeptInflatedBytes) return;
    std::shared_ptr<const pubcore::Bytes> dropped;  // freed outside the lock
    std::lock_guard lock(kept.mutex);
    dropped = std::move(kept.bytes);
    kept.key = std::move(key);
    kept.bytes = std::move(bytes);
}

pubcore::Result<std::shared_ptr<const pubcore::Bytes>> inflated_entry(LastInflatedEntry& kept,
                                                                      const pubcore::ZipArchive& archive,
                                                                      const pubcore::ZipEntry& entry,
                                                                      const std::string& container_path,
                                                                      const std::string& entry_name) {
    InflatedEntryKey key{container_path, archive.file_identity(), entry_name};
    auto bytes = kept_entry(kept, key);
    if (bytes && bytes->size() == entry.uncompressed_size) return bytes;
    auto whole = archive.read(entry);
    if (!whole) return pubcore::fail(whole.error());
    bytes = std::make_shared<const pubcore::Bytes>(std::move(*whole));
    keep_entry(kept, std::move(key), bytes);
    return bytes;
}

}  // namespace brindal
