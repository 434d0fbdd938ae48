// A GInputStream over a streamed answer body: WebKit reads it as the entry
// inflates on another thread. An asynchronous read that finds nothing new
// yet waits for the inflation's call back instead of a thread, and is
// finished on the main loop, so neither the main thread nor a pool thread
// is held while a large entry inflates.
#pragma once

#include <gio/gio.h>

#include "lib/serve/scheme_types.h"

namespace brindal {

// A new stream (full reference) over `body`.
GInputStream* inflation_stream_new(const StreamedBody& body);

}  // namespace brindal
