// Hands work to the GLib main loop from any thread. WebKit and GTK objects
// are touched only there.
#pragma once

#include <functional>

namespace brindal {

void post_to_main(std::function<void()> fn);

}  // namespace brindal
