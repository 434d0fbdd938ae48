// The one window "main" and its web view, for the modules that need them
// (dialogs, the data wipe). Both are null before the set-up hook has run.
// Main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace brindal {

GtkWindow* main_window();
WebKitWebView* main_web_view();

}  // namespace brindal
