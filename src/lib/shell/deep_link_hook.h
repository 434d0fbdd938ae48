// Wires deep links, remote opening and usage uploads into the application:
// their command bodies, and the launch hook that hands every start's
// arguments to the deep-link side.
#pragma once

#include "lib/shell/managed_state.h"

namespace brindal {

void register_link_commands(ManagedState& state);

}  // namespace brindal
