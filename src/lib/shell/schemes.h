// The two URL schemes of the web context: "app" serves the embedded page
// with its content security policy; "epub" hands each request to the
// publication server (lib/epub_server.h).
#pragma once

#include <webkit2/webkit2.h>

#include "lib/shell/managed_state.h"

namespace brindal {

void register_schemes(WebKitWebContext* context, ManagedState& state);

}  // namespace brindal
