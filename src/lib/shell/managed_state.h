// The back end's managed state: created empty before the window, lent by
// reference to every command body, handler and hook that needs it, and kept
// until the process ends.
#pragma once

#include "lib/app/app_state.h"
#include "lib/serve/last_inflated_entry.h"

namespace brindal {

struct ManagedState {
    CurrentBook current_book;
    PickedPaths picked_paths;
    // What the "epub" handler keeps between ranges of one compressed entry.
    LastInflatedEntry last_inflated;
};

ManagedState& managed_state();

}  // namespace brindal
