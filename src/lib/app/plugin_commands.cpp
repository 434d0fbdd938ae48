/*
 * Answers the framework commands that need no window, matched by exact command name: fixed
 * application facts, page log records passed on to log_record, and event listen/unlisten, which
 * only hand out numbers. An unmatched command returns nullopt so the caller can try others; a
 * matched one returns a JSON value or a failure message.
 */
#include "lib/app/plugin_commands.h"

#include <atomic>
#include <cctype>
#include <string>

#include "lib/app/framework_context.h"
#include "lib/app/log.h"

namespace brindal {

namespace {

// The page's log levels: 1 trace, 2 debug, 3 info, 4 warn, 5 error (names
// are accepted too).
std::optional<LogLevel> page_level(const Json& v) {
    // The page's numbering runs opposite to LogLevel's: page 1 (trace) becomes LogLevel::Trace (5)
    // and page 5 (error) becomes Error (1); any other integer, such as 0 or 6, is unknown.
    if (v.is_number_integer()) {
        switch (v.get<int>()) {
            case 1: return LogLevel::Trace;
            case 2: return LogLevel::Debug;
            case 3: return LogLevel::Info;
            case 4: return LogLevel::Warn;
            case 5: return LogLevel::Error;
            default: return std::nullopt;
        }
    }
    if (v.is_string()) {
        std::string s = v.get<std::string>();
        // Names are compared in lower case, so "WARN" and "Warning" both give Warn.
        for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (s == "trace") return LogLevel::Trace;
        if (s == "debug") return LogLevel::Debug;
        if (s == "info") return LogLevel::Info;
        if (s == "warn" || s == "warning") return LogLevel::Warn;
        if (s == "error") return LogLevel::Error;
    }
    return std::nullopt;
}

pubcore::Result<Json> page_log(const Json& args) {
    if (!args.is_object() || !args.contains("message"))
        return pubcore::fail("invalid args `message` for command `log`: command log missing required key message");
    const Json& message = args["message"];
    if (!message.is_string())
        return pubcore::fail("invalid args `message` for command `log`: invalid type, expected a string");
    // A missing level means Info, but a present, unknown one fails the whole command rather than
    // falling back.
    LogLevel level = LogLevel::Info;
    if (args.contains("level")) {
        auto l = page_level(args["level"]);
        if (!l) return pubcore::fail("invalid args `level` for command `log`: unknown log level");
        level = *l;
    }
    std::string target = "webview";
    // Only a non-empty string location extends the target: location "reader" gives
    // "webview:reader", and any other location value is ignored.
    if (args.contains("location") && args["location"].is_string() && !args["location"].get<std::string>().empty())
        target += ":" + args["location"].get<std::string>();
    log_record(level, target, message.get<std::string>());
    return Json(nullptr);
}

}  // namespace

std::optional<pubcore::Result<Json>> answer_plugin_command(std::string_view command, const Json& args) {
    if (command == "plugin:app|name") return Json(std::string(product_name()));
    if (command == "plugin:app|version") return Json(std::string(app_version()));
    if (command == "plugin:app|identifier") return Json(std::string(bundle_identifier()));
    if (command == "plugin:log|log") return page_log(args);
    if (command == "plugin:event|listen") {
        // Every event reaches the page's one entry point, which keeps its own
        // handler lists; the answer is only the subscription's number.
        static std::atomic<long long> next{1};
        // The counter is one static shared by all calls and threads: the first listen answers 1,
        // the next 2, and so on.
        return Json(next++);
    }
    if (command == "plugin:event|unlisten") return Json(nullptr);
    return std::nullopt;
}

}  // namespace brindal
