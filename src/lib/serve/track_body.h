// An audio track's bytes, read piece by piece, so that answering for a long
// track never holds it whole: a stored ZIP entry (how audiobooks keep their
// tracks) is read straight from the archive, which stays open for the
// answer; anything else (a compressed or coded entry, a plain file) comes
// from one whole read, a compressed entry kept for the ranges that follow.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "lib/serve/last_inflated_entry.h"
#include "pubcore/book.h"

namespace brindal {

struct TrackBody {
    uint64_t size = 0;
    // `length` bytes from `offset`; the span lies inside the track.
    std::function<pubcore::Result<pubcore::Bytes>(uint64_t offset, uint64_t length)> read;
};

// The track at `container_path` of the book, or the read's error text.
pubcore::Result<TrackBody> open_track(const pubcore::Book& book, const std::string& container_path,
                                      LastInflatedEntry& kept);

}  // namespace brindal
