// Installs every area's command bodies; called once at start-up, before the
// page can invoke anything.
#pragma once

#include "lib/shell/managed_state.h"

namespace brindal {

void register_commands(ManagedState& state);

}  // namespace brindal
