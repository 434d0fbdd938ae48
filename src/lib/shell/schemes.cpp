/*
 * Answers the web view's requests on two custom schemes. Requests on "app" are served on the main
 * thread from the embedded assets, or, for paths that carry a ticket, from the pending raw
 * answers. Requests on "epub" are routed against the current book: an immediate answer is finished
 * at once, while a resource read goes to a separate thread pool and its answer is posted back to
 * the main thread. Every path ends in finish, which turns a SchemeResponse into a WebKit response.
 */
#include "lib/shell/schemes.h"

#include <libsoup/soup.h>

#include <memory>
#include <variant>

#include "lib/app/embedded_assets.h"
#include "lib/serve/epub_server.h"
#include "lib/app/framework_context.h"
#include "lib/app/log.h"
#include "lib/app/pending_answers.h"
#include "lib/app/thread_pool.h"
#include "lib/shell/bridge.h"
#include "lib/shell/inflation_stream.h"
#include "lib/shell/main_loop.h"
#include "lib/shell/window_access.h"
#include "pubcore/mime.h"

namespace brindal {

namespace {

// Case-insensitive lookup of the first header with this name; a missing header yields an empty
// string, so an empty value and an absent one look the same.
std::string header_value(const HeaderList& headers, std::string_view name) {
    for (const auto& [k, v] : headers)
        if (g_ascii_strcasecmp(k.c_str(), std::string(name).c_str()) == 0) return v;
    return {};
}

// The body is handed to WebKit as it is (moved, not copied), or read from
// its inflation as that goes on.
void finish(WebKitURISchemeRequest* request, SchemeResponse&& answer) {
    GInputStream* stream = nullptr;
    gint64 size = 0;
    // A streamed body reports its full length up front, so WebKit gets the size before the stream
    // has produced every byte.
    if (answer.streamed) {
        stream = inflation_stream_new(*answer.streamed);
        size = static_cast<gint64>(answer.streamed->length);
    } else {
        // The moved body stays on the heap for as long as the GBytes wraps it; its free function
        // deletes it when the last reference goes.
        auto* body = new pubcore::Bytes(std::move(answer.body));
        size = static_cast<gint64>(body->size());
        GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                                   [](gpointer b) { delete static_cast<pubcore::Bytes*>(b); }, body);
        stream = g_memory_input_stream_new_from_bytes(bytes);
        // The memory stream holds its own reference to the bytes, so this one can be dropped at
        // once.
        g_bytes_unref(bytes);
    }
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    const char* reason = soup_status_get_phrase(answer.status);
    webkit_uri_scheme_response_set_status(response, answer.status, reason);
    std::string type = header_value(answer.headers, "Content-Type");
    if (!type.empty()) webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [k, v] : answer.headers) soup_message_headers_append(headers, k.c_str(), v.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// Reads of the open publication run here, never on the main thread: a
// resource can take seconds to inflate. A few workers, apart from the task
// commands' pool, so that a book's large entries hold up neither.
ThreadPool& epub_read_pool() {
    // Never destroyed: a read still running at exit must not hold it up.
    static ThreadPool* pool = new ThreadPool(4);
    return *pool;
}

// Pages and text files get an explicit UTF-8 charset; any other path, say "/app.js", takes
// whatever type the extension table gives.
std::string asset_type(std::string_view path) {
    if (path.ends_with(".html")) return "text/html; charset=utf-8";
    if (path.ends_with(".txt")) return "text/plain; charset=utf-8";
    return std::string(pubcore::mime_for(path));
}

// The bytes of a raw answer, once, and only for the application's own page
// in the main window (the same rule as for its commands); anything else is
// a plain 404 that names nothing.
SchemeResponse pending_answer(WebKitURISchemeRequest* request, const std::string& ticket) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    // A request counts as from the page only when it comes from the main web view, that view is on
    // the application's origin, and the method is GET or unknown.
    bool from_page = view && view == main_web_view() && on_app_origin(view) && (!method || std::string(method) == "GET");
    if (!from_page) {
        log_warn(kAppLogTarget, "명령 응답 거부: 앱 페이지가 아닌 곳에서 온 요청");
        return SchemeResponse{404, {{"Content-Type", "text/plain"}}, {}, {}};
    }
    // A ticket for which take_answer returns nothing gives the same bare 404 as a foreign request.
    auto bytes = take_answer(pending_answers(), ticket, AnswerClock::now());
    if (!bytes) return SchemeResponse{404, {{"Content-Type", "text/plain"}}, {}, {}};
    return SchemeResponse{200,
                          {{"Content-Type", "application/octet-stream"}, {"Cache-Control", "no-store"}},
                          std::move(*bytes), {}};
}

void on_app_request(WebKitURISchemeRequest* request, gpointer) {
    std::string path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "";
    // Ticket paths come first; a path under the answer prefix that yields no ticket still ends in
    // a 404 rather than falling through to the start page.
    if (auto ticket = ticket_of_path(path)) {
        finish(request, pending_answer(request, *ticket));
        return;
    }
    if (path.starts_with(kAnswerPathPrefix)) {
        finish(request, SchemeResponse{404, {{"Content-Type", "text/plain"}}, {}, {}});
        return;
    }
    const EmbeddedAsset* asset = find_embedded_asset(path);
    if (!asset) {
        path = "/index.html";  // every unknown path answers the start page
        asset = find_embedded_asset(path);
    }
    SchemeResponse answer;
    if (!asset) {
        answer = SchemeResponse{404, {{"Content-Type", "text/plain"}}, "not found", {}};
    } else if (auto bytes = asset_bytes(*asset); !bytes) {
        log_error(kAppLogTarget, bytes.error());
        answer = SchemeResponse{500, {{"Content-Type", "text/plain"}}, bytes.error(), {}};
    } else {
        answer.status = 200;
        answer.headers = {{"Content-Type", asset_type(path)},
                          {"Content-Security-Policy", std::string(content_security_policy())}};
        answer.body = std::move(*bytes);
    }
    finish(request, std::move(answer));
}

void on_epub_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* state = static_cast<ManagedState*>(data);
    SchemeRequest req;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    // A request without a method is treated as GET, and its headers are copied into the list the
    // router sees.
    req.method = method ? method : "GET";
    req.uri = webkit_uri_scheme_request_get_uri(request);
    if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
        soup_message_headers_foreach(
            h,
            [](const char* name, const char* value, gpointer list) {
                static_cast<HeaderList*>(list)->emplace_back(name, value);
            },
            &req.headers);
    }
    EpubRoute routed;
    // A throw from the router becomes a 500 carrying the exception text, so the request is still
    // answered.
    try {
        routed = route_epub_request(req, state->current_book);
    } catch (const std::exception& e) {
        routed = SchemeResponse{500, {{"Content-Type", "text/plain"}}, e.what(), {}};
    }
    if (auto* now = std::get_if<SchemeResponse>(&routed)) {
        finish(request, std::move(*now));
        return;
    }
    // The extra reference keeps the request alive across the worker thread until the answer has
    // been finished on the main thread, which drops it.
    g_object_ref(request);
    epub_read_pool().submit([read = std::get<ResourceRead>(std::move(routed)), request, state] {
        answer_resource(read, state->last_inflated, [request](SchemeResponse answer) {
            // WebKit is only touched on the main thread; the answer sits in a shared pointer so
            // the closure can carry it and finish can still move out of it.
            post_to_main([request, answer = std::make_shared<SchemeResponse>(std::move(answer))] {
                finish(request, std::move(*answer));
                g_object_unref(request);
            });
        });
    });
}

}  // namespace

// The epub handler keeps the address of state, so state must outlive the web context.
void register_schemes(WebKitWebContext* context, ManagedState& state) {
    webkit_web_context_register_uri_scheme(context, "app", on_app_request, nullptr, nullptr);
    webkit_web_context_register_uri_scheme(context, "epub", on_epub_request, &state, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    for (const char* scheme : {"app", "epub"}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
}

}  // namespace brindal
