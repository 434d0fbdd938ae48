/*
 * Supplies the library's window-bound hooks: a file picker and a clear of the web view's data.
 * pick_file runs on a worker, posts the native chooser to the main loop and blocks on a promise
 * that the response handler fulfils. clear_web_data runs a nested main loop until WebKit reports
 * the clear finished or five seconds pass.
 */
#include "lib/shell/file_dialogs.h"

#include <future>
#include <memory>

#include "lib/app/log.h"
#include "lib/library/pickers.h"
#include "lib/shell/window_access.h"

namespace brindal {

namespace {

using PickResult = pubcore::Result<std::optional<std::string>>;

// Allocated by pick_file, handed through the main loop to the dialog, and deleted by on_response.
struct PickJob {
    FileFilter filter;
    std::promise<PickResult> done;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    // Takes ownership, so the job is freed when the handler returns, after its promise is set.
    std::unique_ptr<PickJob> job(static_cast<PickJob*>(data));
    if (response != GTK_RESPONSE_ACCEPT) {
        // Cancelling or closing the chooser gives an empty optional, not an error.
        job->done.set_value(std::optional<std::string>());
    } else if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
        std::string path = name;
        g_free(name);
        job->done.set_value(std::optional<std::string>(std::move(path)));
    } else {
        // The chooser accepted a location for which GTK has no local file name.
        job->done.set_value(pubcore::fail("선택한 항목은 이 컴퓨터의 파일이 아닙니다."));
    }
    // Drops the reference the native dialog was created with.
    g_object_unref(dialog);
}

gboolean show_dialog(gpointer data) {
    auto* job = static_cast<PickJob*>(data);
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(nullptr, main_window(), GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, job->filter.name.c_str());
    for (const auto& ext : job->filter.extensions)
        gtk_file_filter_add_pattern(filter, extension_pattern(ext).c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);  // takes the filter
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), job);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    return G_SOURCE_REMOVE;
}

// Called on a pool worker: the dialog runs on the main loop while we wait.
PickResult pick_file(const FileFilter& filter) {
    auto* job = new PickJob{filter, {}};
    auto answer = job->done.get_future();
    g_main_context_invoke(nullptr, show_dialog, job);
    // Blocks until on_response sets the value. This must not be called on the main thread, which
    // has to run the dialog for that to happen.
    return answer.get();
}

// Shared by the two callbacks and the waiting caller, so the loop is freed by whichever lets go
// last.
struct ClearWait {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    bool finished = false;
    bool timed_out = false;
    ~ClearWait() { g_main_loop_unref(loop); }
};
using ClearWaitRef = std::shared_ptr<ClearWait>;

void on_cleared(GObject* source, GAsyncResult* result, gpointer data) {
    // Frees the heap shared_ptr passed to the clear call. The ClearWait lives on while the others
    // still hold it.
    std::unique_ptr<ClearWaitRef> w(static_cast<ClearWaitRef*>(data));
    GError* error = nullptr;
    if (!webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error)) {
        log_warn(kAppLogTarget, std::string("wipe_app_data: web view data: ") + (error ? error->message : "failed"));
        if (error) g_error_free(error);
    }
    (*w)->finished = true;
    g_main_loop_quit((*w)->loop);
}

gboolean on_clear_timeout(gpointer data) {
    // No delete here: the timeout source's destroy notify frees this reference.
    auto& w = *static_cast<ClearWaitRef*>(data);
    w->timed_out = true;
    g_main_loop_quit(w->loop);
    return G_SOURCE_REMOVE;
}

// Main thread. Waits (at most five seconds) for WebKit to drop every store,
// so the folders deleted next are not written again behind our back.
void clear_web_data() {
    WebKitWebView* view = main_web_view();
    if (!view) return;
    WebKitWebsiteDataManager* manager = webkit_web_view_get_website_data_manager(view);
    if (!manager) return;
    auto wait = std::make_shared<ClearWait>();
    webkit_website_data_manager_clear(manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, on_cleared,
                                      new ClearWaitRef(wait));
    guint timeout = g_timeout_add_full(G_PRIORITY_DEFAULT, 5000, on_clear_timeout, new ClearWaitRef(wait),
                                       [](gpointer d) { delete static_cast<ClearWaitRef*>(d); });
    while (!wait->finished && !wait->timed_out) g_main_loop_run(wait->loop);
    // Removing the source also runs its destroy notify. After a timeout the source is already
    // gone, because it returned G_SOURCE_REMOVE.
    if (!wait->timed_out) g_source_remove(timeout);
    else if (!wait->finished) log_warn(kAppLogTarget, "wipe_app_data: web view data was not cleared in time");
}

}  // namespace

LibraryPlatform library_platform() {
    LibraryPlatform p;
    p.pick_file = pick_file;
    p.clear_web_data = clear_web_data;
    return p;
}

}  // namespace brindal
