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

}  // namespace brindal
