// The last compressed ZIP entry inflated to answer a Range, kept for the
// ranges that follow: a player seeks through one track many times, and each
// seek would otherwise inflate the whole track again.
//
// One entry at most, of at most kMaxKeptInflatedBytes, keyed by the
// container's path and file identity (device, inode, size, modification and
// change times) and the entry's name, so a replaced or rewritten file is
// never answered from its old bytes. Safe to use from any thread: the bytes
// are shared, so a reader slices them outside the lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "pubcore/result.h"
#include "pubcore/zip.h"

namespace brindal {

// An audiobook track of two hours at 128 kbit/s is about 115 MB.
inline constexpr uint64_t kMaxKeptInflatedBytes = 128ull << 20;

struct InflatedEntryKey {
    std::string container_path;
    pubcore::FileIdentity file;
    std::string entry_name;
    bool operator==(const InflatedEntryKey&) const = default;
};

struct LastInflatedEntry {
    std::mutex mutex;
    std::optional<InflatedEntryKey> key;
    std::shared_ptr<const pubcore::Bytes> bytes;
};

// The kept bytes of that entry, or null.
std::shared_ptr<const pubcore::Bytes> kept_entry(LastInflatedEntry& kept, const InflatedEntryKey& key);

// Keeps `bytes` in place of whatever was kept; an entry over the size bound
// is not kept (and the old one stays).
void keep_entry(LastInflatedEntry& kept, InflatedEntryKey key, std::shared_ptr<const pubcore::Bytes> bytes);

// The inflated bytes of `entry` in the archive at `container_path`: the kept
// ones when they are that entry's, else inflated now and kept.
pubcore::Result<std::shared_ptr<const pubcore::Bytes>> inflated_entry(LastInflatedEntry& kept,
                                                                      const pubcore::ZipArchive& archive,
                                                                      const pubcore::ZipEntry& entry,
                                                                      const std::string& container_path,
                                                                      const std::string& entry_name);

}  // namespace brindal
