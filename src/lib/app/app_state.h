// Managed state of the back end: created empty before the window, lent by
// reference to every command, handler and hook that names it. No code holds
// two of these locks at once.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "pubcore/book.h"

namespace brindal {

// Which file a path named: a file moved away, or another put in its place,
// no longer matches.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The one open publication; once filled it is only ever replaced.
// `latest_opening` is the order of the latest opening that has begun: an
// opening makes its book current only while no later one has begun
// (lib/library/openings.h). `file` is the book's file as it was when the
// book was made current (lib/library/book_file.h).
struct CurrentBook {
    std::mutex mutex;
    std::optional<pubcore::Book> book;
    std::uint64_t latest_opening = 0;
    std::optional<FileIdentity> file;
};

// Paths the user chose in the open-file dialog during this run.
struct PickedPaths {
    std::mutex mutex;
    std::set<std::string> paths;
};

}  // namespace brindal
