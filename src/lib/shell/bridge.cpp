#include "lib/shell/bridge.h"

#include <algorithm>
#include <thread>

#include "lib/app/command_message.h"
#include "lib/app/commands.h"
#include "lib/app/framework_context.h"
#include "lib/app/log.h"
#include "lib/app/pending_answers.h"
#include "lib/app/random_token.h"
#include "lib/app/plugin_commands.h"
#include "lib/app/thread_pool.h"
#include "lib/text/url.h"
#include "lib/shell/dialogs.h"
#include "lib/shell/main_loop.h"
#include "lib/shell/opener.h"
#include "lib/shell/page_answers.h"
#include "lib/shell/window_access.h"

namespace brindal {

namespace {

// Made once per run; the injected script embeds it, so a message that did not pass through that
// script's wrapper lacks the prefix.
const std::string& message_key() {
    static const std::string key = random_hex_token();
    return key;
}

// At least four workers, or more when hardware_concurrency reports more cores; a report of 0 still
// gives four.
ThreadPool& task_pool() {
    // Never destroyed: a task still running at exit must not hold the exit up.
    static ThreadPool* pool = new ThreadPool(std::max(4u, std::thread::hardware_concurrency()));
    return *pool;
}

// Compact output, with invalid UTF-8 replaced rather than thrown, so bad text inside an answer
// cannot make serialisation throw.
std::string json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// A raw answer waits under a ticket for the page's bridge to fetch it;
// unread tickets are swept once their time is up. Where the page extension
// is present the bytes are also sent to it at once (page_answers.h), and the
// reply says so with "shared":true.
Json keep_for_page(pubcore::Bytes bytes) {
    std::string ticket = random_hex_token();
    // Offered to the page extension before the bytes are moved into pending_answers by put_answer
    // below.
    bool shared = offer_answer_to_page(ticket, bytes);
    Json reply = {{"ok", true}, {"bytes", ticket}};
    if (shared) reply["shared"] = true;
    put_answer(pending_answers(), std::move(ticket), std::move(bytes), AnswerClock::now());
    // Each parked answer adds a one-shot timer, running one second past kAnswerLifetime, that
    // sweeps every expired answer, not just this one.
    g_timeout_add_seconds(
        static_cast<guint>(kAnswerLifetime.count()) + 1,
        [](gpointer) -> gboolean {
            drop_expired_answers(pending_answers(), AnswerClock::now());
            return G_SOURCE_REMOVE;
        },
        nullptr);
    return reply;
}

// One pending reply to the page; answered exactly once, on the main thread.
// Replies are JSON text: {"ok":true,"value":...}, {"ok":false,"error":"..."},
// or {"ok":true,"bytes":"<ticket>"} for raw bytes, which are moved into the
// pending answers (and copied once into shared memory for the page extension).
struct Reply {
    // Both reply and context hold references taken in keep_reply, and send gives both up after
    // returning the value.
    WebKitScriptMessageReply* reply;
    JSCContext* context;

    void send(pubcore::Result<Answer>&& answer) {
        Json r;
        if (!answer) {
            r = {{"ok", false}, {"error", answer.error()}};
        } else if (auto* raw = std::get_if<RawBytes>(&*answer)) {
            r = keep_for_page(std::move(raw->bytes));
        } else {
            r = {{"ok", true}, {"value", std::move(std::get<Json>(*answer))}};
        }
        // The page receives the reply as a JSON string, not as a JS object.
        JSCValue* value = jsc_value_new_string(context, json_text(r).c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }
};

// Takes references on the reply and its JS context so they survive the handler's return when the
// answer comes later from a pool job or a dialog. The shared_ptr lets those callbacks share one
// Reply.
std::shared_ptr<Reply> keep_reply(WebKitScriptMessageReply* reply, JSCValue* message) {
    webkit_script_message_reply_ref(reply);
    JSCContext* context = jsc_value_get_context(message);
    g_object_ref(context);
    return std::shared_ptr<Reply>(new Reply{reply, context});
}

// Order: the permission check, then the commands answer_plugin_command knows, then the dialog and
// opener handled here, and otherwise not found.
void answer_plugin(const std::string& cmd, const Json& args, const std::shared_ptr<Reply>& reply) {
    if (!plugin_command_granted(cmd)) {
        reply->send(pubcore::fail(acl_refusal(cmd)));
        return;
    }
    // Nothing means answer_plugin_command does not know this command; otherwise the command's own
    // result is sent.
    if (auto answer = answer_plugin_command(cmd, args)) {
        if (*answer)
            reply->send(Answer(**answer));
        else
            reply->send(pubcore::fail(answer->error()));
        return;
    }
    if (cmd == "plugin:dialog|message") {
        // The reply is sent from the dialog's callback, after the handler has already returned.
        show_message_dialog(args, [reply](pubcore::Result<Json> r) {
            if (r)
                reply->send(Answer(*r));
            else
                reply->send(pubcore::fail(r.error()));
        });
        return;
    }
    if (cmd == "plugin:opener|open_url") {
        // Anything other than an object with a string "url" counts as empty and gets the fixed
        // argument error.
        std::string url = args.is_object() && args.contains("url") && args["url"].is_string()
                              ? args["url"].get<std::string>()
                              : "";
        if (url.empty()) {
            reply->send(pubcore::fail("invalid args `url` for command `open_url`: command open_url missing required key url"));
            return;
        }
        auto status = open_url(url);
        // A successful open answers JSON null.
        reply->send(status ? pubcore::Result<Answer>(Answer(Json(nullptr))) : pubcore::fail(status.error()));
        return;
    }
    reply->send(pubcore::fail(command_not_found(cmd)));
}

// Every path sends on the reply and returns TRUE, so WebKit waits for this handler's reply.
gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* raw_reply, gpointer) {
    auto reply = keep_reply(raw_reply, message);
    WebKitWebView* view = main_web_view();
    // Checks the view's current URI, so messages that arrive while the view shows any other page
    // are refused.
    if (!view || !on_app_origin(view)) {
        log_warn(kAppLogTarget, "명령 거부: 앱 페이지가 아닌 곳에서 온 메시지");
        reply->send(pubcore::fail("commands are accepted only from the application's own page"));
        return TRUE;
    }
    std::string text;
    // A non-string message leaves text empty, which then fails the key check.
    if (jsc_value_is_string(message)) {
        char* s = jsc_value_to_string(message);
        text = s;
        g_free(s);
    }
    const std::string& key = message_key();
    if (text.size() < key.size() || text.compare(0, key.size(), key) != 0) {
        log_warn(kAppLogTarget, "명령 거부: 앱 페이지의 최상위 문서가 보낸 메시지가 아님");
        reply->send(pubcore::fail("commands are accepted only from the application's own page"));
        return TRUE;
    }
    // Parses only the text after the key: "<key>{...}" hands "{...}" to the parser.
    auto parsed = parse_command_message(std::string_view(text).substr(key.size()));
    if (!parsed) {
        log_warn(kAppLogTarget, "명령 거부: " + parsed.error());
        reply->send(pubcore::fail(parsed.error()));
        return TRUE;
    }
    std::string cmd = std::move(parsed->cmd);
    Json args = std::move(parsed->args);
    if (cmd.starts_with("plugin:")) {
        answer_plugin(cmd, args, reply);
        return TRUE;
    }
    // Commands run their work through task_pool and come back to the main thread by post_to_main,
    // where the reply is sent.
    DispatchHost host{event_emitter(), [](std::function<void()> job) { task_pool().submit(std::move(job)); },
                      post_to_main};
    bool handled = dispatch(cmd, Payload(std::move(args)), [reply](pubcore::Result<Answer> a) { reply->send(std::move(a)); }, host);
    // dispatch returns false for a command name it does not have.
    if (!handled) reply->send(pubcore::fail(command_not_found(cmd)));
    return TRUE;
}

// Runs in the top frame of the page only: stamps every message with the
// run's key, and hands qualifying link clicks to the system (the opener).
std::string bridge_script() {
    // The key is spliced into the script text. postMessage is swapped for a non-writable,
    // non-configurable wrapper that adds the key, so later page code cannot restore the bare
    // handler. Link clicks are passed on only for unmodified left clicks with target _blank, or
    // Ctrl/Shift clicks, and only for http, https, mailto and tel URLs.
    return R"JS((() => {
  const w = window;
  const h = w.webkit && w.webkit.messageHandlers && w.webkit.messageHandlers.brindalvoke;
  if (!h) return;
  const post = h.postMessage.bind(h);
  const key = ")JS" + message_key() + R"JS(";
  Object.defineProperty(h, "postMessage", {
    value: (m) => post(key + String(m)), writable: false, configurable: false, enumerable: true,
  });
  w.addEventListener("click", (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const a = e.composedPath().find((n) => n instanceof HTMLAnchorElement || n instanceof HTMLAreaElement);
    if (!a || !a.href) return;
    if (!(a.target === "_blank" || e.ctrlKey || e.shiftKey)) return;
    let u;
    try { u = new URL(a.href); } catch { return; }
    if (!["http:", "https:", "mailto:", "tel:"].includes(u.protocol)) return;
    e.preventDefault();
    post(key + JSON.stringify({ cmd: "plugin:opener|open_url", args: { url: a.href } })).catch(() => {});
  });
})();)JS";
}

}  // namespace

PendingAnswers& pending_answers() {
    static PendingAnswers* answers = new PendingAnswers();  // lives to the end of the process
    return *answers;
}

bool on_app_origin(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    if (!uri) return false;
    auto url = parse_url(uri);
    return url && url->scheme == "app" && url->host == "localhost" && !url->port;
}

void install_bridge(WebKitUserContentManager* manager) {
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "brindalvoke", nullptr);
    g_signal_connect(manager, "script-message-with-reply-received::brindalvoke", G_CALLBACK(on_message), nullptr);
    // WebKit reads the allow list up to the null entry.
    const char* allow[] = {"app://localhost/*", nullptr};
    std::string source = bridge_script();
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

// The payload is serialised on the caller's thread, and the WebKit call runs on the main thread.
// The page receives name and payload as strings, and nothing happens when
// window.__brindalvokeEvent is not defined.
void emit_event(const std::string& name, const Json& payload) {
    std::string text = json_text(payload);
    post_to_main([name, text] {
        WebKitWebView* view = main_web_view();
        // Events are for the application's page only.
        if (!view || !on_app_origin(view)) return;
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&b, "{sv}", "name", g_variant_new_string(name.c_str()));
        g_variant_builder_add(&b, "{sv}", "payload", g_variant_new_string(text.c_str()));
        webkit_web_view_call_async_javascript_function(
            view, "window.__brindalvokeEvent && window.__brindalvokeEvent(name, payload)", -1,
            g_variant_builder_end(&b), nullptr, nullptr, nullptr, nullptr, nullptr);
    });
}

// Wraps emit_event as the EmitEvent given to DispatchHost.
EmitEvent event_emitter() { return [](const std::string& name, const Json& payload) { emit_event(name, payload); }; }

}  // namespace brindal
