// The back end's managed state: created empty before the window, lent by
// reference to every command body, handler and hook that needs it, and kept
// until the process ends.
#pragma once

#include "lib/app/app_state.h"

namespace brindal {

struct ManagedState {
    CurrentBook current_book;
    PickedPaths picked_paths;
};

ManagedState& managed_state();

}  // namespace brindal
