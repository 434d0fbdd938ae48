/*
 * Builds the single application window and its web view, and keeps both in file-level pointers
 * that main_window and main_web_view hand out. create_main_window makes the web context first
 * (data folders, schemes, page extension, optional automation), then the view with the bridge and
 * the autoplay policy, then the window that holds it, and finally loads the start page. Handlers
 * on the view filter navigation, refuse new windows, log the first painted frame and close the
 * window; the window's destroy handler resets both pointers to null.
 */
#include "lib/shell/window.h"

#include <cmath>
#include <string>

#include "lib/app/app_dirs.h"
#include "lib/app/framework_context.h"
#include "lib/app/log.h"
#include "lib/app/nav_filter.h"
#include "lib/library/disk_room.h"
#include "lib/shell/bridge.h"
#include "lib/shell/page_answers.h"
#include "lib/shell/schemes.h"
#include "lib/shell/window_access.h"
#include "lib/shell/window_icon.h"

namespace brindal {

namespace {

// Both are set by create_main_window and cleared together when the window is destroyed; they are
// null before and after.
GtkWindow* g_window = nullptr;
WebKitWebView* g_view = nullptr;

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    // Response decisions are left to WebKit's default handling; only navigation actions reach the
    // filter below.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // One window only; links meant for the system go through the opener.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    // A request without a URI is checked as an empty string, so the filter decides that case too.
    if (!check_navigation(uri ? uri : "")) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

// Logs once when the page's first frame has been painted (two animation
// frames after the load), which the start-up benchmark waits for.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    // The flag makes only the first finished load trigger the log, even when the page is loaded
    // again later.
    static bool logged = false;
    if (event != WEBKIT_LOAD_FINISHED || logged) return;
    logged = true;
    webkit_web_view_call_async_javascript_function(
        view, "return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))));", -1,
        nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
            GError* error = nullptr;
            // The result is finished only to release it; an error is discarded and the line is
            // logged either way.
            JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (v) g_object_unref(v);
            g_clear_error(&error);
            log_info(kAppLogTarget, "first frame of the page painted");
        },
        nullptr);
}

// An automation session never gets a new view; it drives the existing one, which is null once the
// window is gone.
WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer) { return g_view; }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(product_name()).c_str());
    webkit_application_info_set_version(info, 1, 8, 3);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), nullptr);
}

WebKitWebContext* make_context(ManagedState& state, bool automation) {
    std::string data, cache;
    // Without application folders the context falls back to an ephemeral data manager, so nothing
    // the page stores persists.
    if (auto dirs = app_dirs()) {
        data = web_view_data_folder(dirs->data);
        cache = dirs->cache + "/webview";
    }
    WebKitWebsiteDataManager* manager =
        data.empty() ? webkit_website_data_manager_new_ephemeral()
                     : webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory",
                                                       cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    // The context keeps its own reference to the manager.
    g_object_unref(manager);
    use_page_extension(context);
    // The schemes are registered on the context before any view loads the start page from it.
    register_schemes(context, state);
    if (automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
    }
    return context;
}

}  // namespace

GtkWindow* main_window() { return g_window; }
WebKitWebView* main_web_view() { return g_view; }

pubcore::Status create_main_window(GtkApplication* app, ManagedState& state, const WindowOptions& options) {
    // A second call returns success and changes nothing while a window exists.
    if (g_window) return pubcore::ok_status();
    set_default_window_icon();
    WebKitWebContext* context = make_context(state, options.automation);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    install_bridge(content);
    // Read-aloud plays through Web Audio, which stays suspended unless
    // autoplay is allowed.
    WebKitWebsitePolicies* policies =
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content, "website-policies", policies, "is-controlled-by-automation",
                                              options.automation ? TRUE : FALSE, nullptr));
    g_object_unref(policies);
    g_object_unref(content);
    // The view now holds the context, content manager and policies, so the local references are
    // dropped.
    g_object_unref(context);
    if (!view) return pubcore::fail("cannot create the web view");
    g_view = WEBKIT_WEB_VIEW(view);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    // window.close() from the page or the end of an automation session.
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer) {
                         // Destroying the window runs its destroy handler, which also clears the
                         // view pointer.
                         if (g_window) gtk_widget_destroy(GTK_WIDGET(g_window));
                     }),
                     nullptr);

    GtkWidget* window = gtk_application_window_new(app);
    if (!window) return pubcore::fail("cannot create the window");
    g_window = GTK_WINDOW(window);
    gtk_window_set_title(g_window, "brindalvoke");
    gtk_widget_set_name(window, "main");
    gtk_window_set_default_size(g_window, 800, 600);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {
                         g_window = nullptr;
                         g_view = nullptr;
                     }),
                     nullptr);
    // The start page comes from the app scheme, which serves it from the embedded assets.
    webkit_web_view_load_uri(g_view, "app://localhost/index.html");
    gtk_widget_show_all(window);
    return pubcore::ok_status();
}

pubcore::Status set_inner_size(double width, double height) {
    if (!g_window) return pubcore::fail("no window");
    // GTK takes whole pixels of at least 1; other values are brought into range.
    auto whole = [](double v) {
        // For example 640.4 gives 640, -5 gives 1, infinity gives 100000, and NaN, for which v > 0
        // is false, gives 1.
        if (!std::isfinite(v)) return v > 0 ? 100000 : 1;
        return static_cast<int>(std::clamp(std::lround(v), 1L, 100000L));
    };
    gtk_window_resize(g_window, whole(width), whole(height));
    return pubcore::ok_status();
}

}  // namespace brindal
