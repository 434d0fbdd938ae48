/*
 * Shares ZIP entry inflations across requests. join_inflation, under the one mutex, finds a live
 * inflation with the same key, or wraps the kept bytes as one that has ended, or registers a new
 * one that the caller must run. run_joined runs that inflation and keeps its whole result through
 * keep_entry. inflated_entry chains the two calls and waits for the end. The mutex guards only the
 * kept key, the kept bytes and the running list; inflating and reading happen outside it.
 */
#include "lib/serve/last_inflated_entry.h"

namespace brindal {

void keep_entry(LastInflatedEntry& kept, InflatedEntryKey key, std::shared_ptr<const pubcore::Bytes> bytes) {
    // Null bytes, or more than kMaxKeptInflatedBytes (128 MiB), return before locking, so the
    // entry kept before stays.
    if (!bytes || bytes->size() > kMaxKeptInflatedBytes) return;
    std::shared_ptr<const pubcore::Bytes> dropped;  // freed outside the lock
    std::lock_guard lock(kept.mutex);
    // Because `dropped` is declared before the lock_guard, it is destroyed after the lock is
    // released.
    dropped = std::move(kept.bytes);
    kept.key = std::move(key);
    kept.bytes = std::move(bytes);
}

JoinedInflation join_inflation(LastInflatedEntry& kept, const pubcore::ZipArchive& archive,
                               const pubcore::ZipEntry& entry, const std::string& container_path,
                               const std::string& entry_name) {
    JoinedInflation joined{InflatedEntryKey{container_path, archive.file_identity(), entry_name}, nullptr, false};
    std::lock_guard lock(kept.mutex);
    // Inflations that no request holds any longer are pruned on each join, so the list holds only
    // live ones.
    std::erase_if(kept.running, [](const auto& r) { return r.second.expired(); });
    for (const auto& [key, running] : kept.running) {
        if (!(key == joined.key)) continue;
        // lock() can still fail here: other threads release their shared_ptrs without taking this
        // mutex.
        if (auto live = running.lock()) {
            joined.inflation = std::move(live);
            return joined;
        }
    }
    // The kept bytes must also match the entry's declared uncompressed size; a same-key mismatch
    // falls through to a new inflation.
    if (kept.key && *kept.key == joined.key && kept.bytes && kept.bytes->size() == entry.uncompressed_size) {
        joined.inflation = EntryInflation::of_bytes(kept.bytes);
        return joined;
    }
    joined.inflation = std::make_shared<EntryInflation>(entry.uncompressed_size);
    joined.run_here = true;
    // The new inflation is registered before the lock is released, so a second request for the
    // same key joins it instead of starting another.
    kept.running.emplace_back(joined.key, joined.inflation);
    return joined;
}

void run_joined(LastInflatedEntry& kept, const JoinedInflation& joined, const pubcore::ZipArchive& archive,
                const pubcore::ZipEntry& entry) {
    joined.inflation->run(archive, entry);
    // Only bytes that whole() returns are kept, and keep_entry still drops any over the size
    // bound.
    if (auto bytes = joined.inflation->whole()) keep_entry(kept, joined.key, std::move(bytes));
}

pubcore::Result<std::shared_ptr<const pubcore::Bytes>> inflated_entry(LastInflatedEntry& kept,
                                                                      const pubcore::ZipArchive& archive,
                                                                      const pubcore::ZipEntry& entry,
                                                                      const std::string& container_path,
                                                                      const std::string& entry_name) {
    auto joined = join_inflation(kept, archive, entry, container_path, entry_name);
    // The request that created the inflation runs it on its own thread before waiting; a request
    // that joined one goes straight to the wait.
    if (joined.run_here) run_joined(kept, joined, archive, entry);
    // Nothing reaches UINT64_MAX bytes: this waits for the end.
    auto state = joined.inflation->wait_for(UINT64_MAX);
    // An error recorded by whichever thread ran the inflation reaches every waiter.
    if (!state.error.empty()) return pubcore::fail(state.error);
    auto bytes = joined.inflation->whole();
    if (!bytes) return pubcore::fail("entry '" + entry.name + "' did not inflate whole");
    return bytes;
}

}  // namespace brindal
