/*
 * Decodes the PNG bytes built into the program and sets them as GTK's default window icon; a
 * failed write or close is logged, and the loader is closed and released either way.
 */
#include "lib/shell/window_icon.h"

#include <gtk/gtk.h>

#include <cstddef>

#include "lib/app/log.h"

namespace brindal {

extern const unsigned char kWindowIconPng[];
extern const std::size_t kWindowIconPngSize;

void set_default_window_icon() {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return;
    GError* error = nullptr;
    if (gdk_pixbuf_loader_write(loader, kWindowIconPng, kWindowIconPngSize, &error) &&
        gdk_pixbuf_loader_close(loader, &error)) {
        // A decode that yields no pixbuf leaves the default icon unchanged.
        if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_default_icon(icon);
    } else {
        log_warn(kAppLogTarget, std::string("window icon: ") + (error ? error->message : "cannot decode"));
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_clear_error(&error);
    g_object_unref(loader);
}

}  // namespace brindal
