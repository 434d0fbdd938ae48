// The last compressed ZIP entry inflated, kept for the requests that follow:
// a player seeks through one track many times, and each seek would
// otherwise inflate the whole track again. And the inflations under way, so
// that an entry asked for again while it inflates is never inflated twice
// at once: the later request reads the same inflation (entry_inflation.h).
//
// One kept entry at most, of at most kMaxKeptInflatedBytes, keyed by the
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
#include <utility>
#include <vector>

#include "lib/serve/entry_inflation.h"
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
    // Inflations that run, or that a reader still reads from.
    std::vector<std::pair<InflatedEntryKey, std::weak_ptr<EntryInflation>>> running;
};

// An inflation of an entry to read from. `run_here`: no other request was
// inflating it, so the caller must run it (run_joined), after setting up
// what it waits for.
struct JoinedInflation {
    InflatedEntryKey key;
    std::shared_ptr<EntryInflation> inflation;
    bool run_here = false;
};

// The inflation of `entry` that runs now, or the kept bytes as one that has
// ended, or else a new one for the caller to run.
JoinedInflation join_inflation(LastInflatedEntry& kept, const pubcore::ZipArchive& archive,
                               const pubcore::ZipEntry& entry, const std::string& container_path,
                               const std::string& entry_name);

// Runs a joined inflation to its end and keeps what it inflated.
void run_joined(LastInflatedEntry& kept, const JoinedInflation& joined, const pubcore::ZipArchive& archive,
                const pubcore::ZipEntry& entry);

// Keeps `bytes` in place of whatever was kept; an entry over the size bound
// is not kept (and the old one stays).
void keep_entry(LastInflatedEntry& kept, InflatedEntryKey key, std::shared_ptr<const pubcore::Bytes> bytes);

// The inflated bytes of `entry` in the archive at `container_path`: the kept
// ones when they are that entry's, else those of the inflation under way,
// else inflated now (on the calling thread) and kept. Blocks until the
// entry has inflated whole.
pubcore::Result<std::shared_ptr<const pubcore::Bytes>> inflated_entry(LastInflatedEntry& kept,
                                                                      const pubcore::ZipArchive& archive,
                                                                      const pubcore::ZipEntry& entry,
                                                                      const std::string& container_path,
                                                                      const std::string& entry_name);

}  // namespace brindal
