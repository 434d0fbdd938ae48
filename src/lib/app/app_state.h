// Managed state of the back end: created empty before the window, lent by
// reference to every command, handler and hook that names it. No code holds
// two of these locks at once.
#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "pubcore/book.h"

namespace brindal {

// The one open publication; once filled it is only ever replaced.
struct CurrentBook {
    std::mutex mutex;
    std::optional<pubcore::Book> book;
};

// Paths the user chose in the open-file dialog during this run.
struct PickedPaths {
    std::mutex mutex;
    std::set<std::string> paths;
};

}  // namespace brindal
