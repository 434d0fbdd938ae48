#include "lib/shell/main_loop.h"

#include <glib.h>

namespace brindal {

namespace {
gboolean run_once(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}
void destroy(gpointer data) { delete static_cast<std::function<void()>*>(data); }
}  // namespace

void post_to_main(std::function<void()> fn) {
    // Always queued, never run inline, so callers see the same order from
    // every thread.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(fn)), destroy);
}

}  // namespace brindal
