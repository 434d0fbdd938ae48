// The window "main": title "brindalvoke", 800 x 600, holding the web view
// with the page at app://localhost/index.html, the schemes, the bridge and
// the navigation filter.
#pragma once

#include <gtk/gtk.h>

#include "lib/shell/managed_state.h"
#include "pubcore/result.h"

namespace brindal {

struct WindowOptions {
    bool automation = false;  // the web view may be driven by WebKitWebDriver
};

pubcore::Status create_main_window(GtkApplication* app, ManagedState& state, const WindowOptions& options);

// Sets the inner size in logical units.
pubcore::Status set_inner_size(double width, double height);

}  // namespace brindal
