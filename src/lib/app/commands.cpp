/*
 * Holds the command table, a mutex-guarded map of registered bodies, and argument checking whose
 * error texts describe values as "integer `5`" or "string \"a\"". dispatch looks up the spec and
 * body and takes an order number. It then calls run_command, which checks arguments against the
 * table before calling the body, either in place or on the host's pool, with the answer posted
 * back to the main loop. Bodies may be registered or replaced at any time, but only for names
 * already in the table.
 */
#include "lib/app/commands.h"

#include <atomic>
#include <charconv>
#include <map>
#include <mutex>

#include "lib/app/log.h"

namespace brindal {

namespace {

using A = ArgType;

// A function-local static is built on first use, whatever the start-up order of other files;
// std::less<> lets body_of look up a string_view without building a string.
std::map<std::string, CommandBody, std::less<>>& bodies() {
    static std::map<std::string, CommandBody, std::less<>> b;
    return b;
}
std::mutex& bodies_mutex() {
    static std::mutex m;
    return m;
}

// These texts finish the "expected ..." part of a type mismatch, e.g. "invalid type: null,
// expected a string".
std::string_view expected_text(ArgType type) {
    switch (type) {
        case A::String:
        case A::OptionalString:
        case A::Path: return "a string";
        case A::Number: return "f32";
        case A::StringArray: return "a sequence";
    }
    return "a value";
}

std::string invalid_args(std::string_view key, std::string_view name, std::string_view cause) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(name) + "`: " + std::string(cause);
}

std::string type_mismatch(const Json& value, std::string_view expected) {
    return "invalid type: " + unexpected_value(value) + ", expected " + std::string(expected);
}

// Rust's debug form of a string: quoted, with escapes for quotes, backslashes
// and control characters.
std::string debug_quoted(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[12];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    return out + "\"";
}

// Shortest fixed notation with ".0" added when there is no point, so 2.5 gives "2.5" and 3.0 gives
// "3.0".
std::string float_text(double v) {
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string s = ec == std::errc() ? std::string(buf, end) : std::to_string(v);
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

// An empty optional, meaning no error text, means the value passes. An OptionalString null never
// reaches here, because read_args turns it into null first.
std::optional<std::string> check_value(const Json& v, ArgType type) {
    switch (type) {
        case A::String:
        case A::OptionalString:
            if (v.is_string()) return std::nullopt;
            return type_mismatch(v, expected_text(type));
        case A::Path: {
            if (!v.is_string()) return type_mismatch(v, expected_text(type));
            const auto& text = v.get_ref<const std::string&>();
            if (text.find('\0') != std::string::npos) return std::string("a path may not hold a NUL byte");
            // The limit counts bytes of the UTF-8 text, not characters.
            if (text.size() > kMaxPathBytes)
                return "a path of " + std::to_string(text.size()) + " bytes is longer than the " +
                       std::to_string(kMaxPathBytes) + " a file name may have";
            return std::nullopt;
        }
        case A::Number:
            // Any JSON number passes, integers included.
            if (v.is_number()) return std::nullopt;
            return type_mismatch(v, expected_text(type));
        case A::StringArray:
            // An empty array passes; otherwise the first non-string item is the one reported.
            if (!v.is_array()) return type_mismatch(v, expected_text(type));
            for (const auto& item : v)
                if (!item.is_string()) return type_mismatch(item, "a string");
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

const std::vector<CommandSpec>& command_table() {
    // Built once and never changed, so the CommandSpec pointers handed out stay valid for the
    // whole run, which the task closure in dispatch relies on. Each command's argument order sets
    // the order of checks, and so which error comes first.
    static const std::vector<CommandSpec> table = {
        // Tasks, like the download: reading a package of tens of thousands
        // of items takes the better part of a second, and on the main loop
        // the window would not answer meanwhile.
        {"open_epub", {{"path", A::Path}}, RunsOn::Task, AnswerKind::Json},
        // A task, so the download never holds the main loop (the window keeps
        // painting and progress events arrive while the bytes do).
        {"open_epub_url", {{"url", A::String}, {"sha", A::OptionalString}}, RunsOn::Task, AnswerKind::Json},
        {"library_list", {}, RunsOn::Task, AnswerKind::Json},
        {"library_open", {{"file", A::Path}}, RunsOn::Task, AnswerKind::Json},
        {"library_remove", {{"file", A::Path}}, RunsOn::Main, AnswerKind::Null},
        {"annots_load", {}, RunsOn::Main, AnswerKind::Json},
        {"annots_save", {{"json", A::String}}, RunsOn::Main, AnswerKind::Null},
        {"annots_set_aside", {}, RunsOn::Main, AnswerKind::Json},
        // A task: the check writes to the disk, which may be slow to answer.
        {"storage_room", {{"bytes", A::Number}}, RunsOn::Task, AnswerKind::Null},
        {"audio_base", {}, RunsOn::Main, AnswerKind::Json},
        {"wipe_app_data", {}, RunsOn::Main, AnswerKind::Json},
        {"pick_publication", {{"extensions", A::StringArray}}, RunsOn::Task, AnswerKind::Json},
        {"pick_image", {}, RunsOn::Task, AnswerKind::Json},
        {"initial_deep_link", {}, RunsOn::Main, AnswerKind::Json},
        {"initial_page", {}, RunsOn::Main, AnswerKind::Json},
        {"upload_events", {{"batch", A::String}}, RunsOn::Task, AnswerKind::Null},
        {"tts_list_voices", {}, RunsOn::Main, AnswerKind::Json},
        {"tts_install_voice", {{"id", A::String}}, RunsOn::Task, AnswerKind::Null},
        {"tts_remove_voice", {{"id", A::String}}, RunsOn::Task, AnswerKind::Null},
        {"tts_synthesize",
         {{"id", A::String}, {"text", A::String}, {"speed", A::Number}, {"lang", A::String}},
         RunsOn::Task,
         AnswerKind::Bytes},
    };
    return table;
}

// A linear scan by exact name; an unknown name gives nullptr.
const CommandSpec* find_command(std::string_view name) {
    for (const auto& c : command_table())
        if (c.name == name) return &c;
    return nullptr;
}

std::string unexpected_value(const Json& v) {
    // A discarded value, as left by a failed parse, reads as "unit value".
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        case Json::value_t::number_float: return "floating point `" + float_text(v.get<double>()) + "`";
        case Json::value_t::string: return "string " + debug_quoted(v.get<std::string>());
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        case Json::value_t::binary: return "byte array";
        case Json::value_t::discarded: return "unit value";
    }
    return "unit value";
}

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

pubcore::Result<Json> read_args(const CommandSpec& spec, const Payload& payload) {
    Json out = Json::object();
    const Json* object = std::get_if<Json>(&payload);
    // Only keys named in the table are copied, so extra keys in the payload are dropped.
    for (const auto& arg : spec.args) {
        // A bytes payload fails at the first argument, so a command with no arguments accepts one
        // and gets an empty object.
        if (!object) {
            return pubcore::fail(invalid_args(arg.key, spec.name,
                                              "command " + std::string(spec.name) + " expected a value for key " +
                                                  std::string(arg.key) + " but the IPC call used a bytes payload"));
        }
        const Json* value = nullptr;
        // A JSON payload that is not an object is treated as having no keys at all.
        if (object->is_object()) {
            auto it = object->find(std::string(arg.key));
            if (it != object->end()) value = &*it;
        }
        // An absent key or a null for an OptionalString becomes null, so open_epub_url given
        // {"url":"x"} yields {"url":"x","sha":null}. A null for a required String goes on to
        // check_value and reads "invalid type: null, expected a string".
        if (!value || (arg.type == A::OptionalString && value->is_null())) {
            if (arg.type == A::OptionalString) {
                out[std::string(arg.key)] = nullptr;
                continue;
            }
            return pubcore::fail(invalid_args(arg.key, spec.name,
                                              "command " + std::string(spec.name) + " missing required key " +
                                                  std::string(arg.key)));
        }
        if (auto mismatch = check_value(*value, arg.type))
            return pubcore::fail(invalid_args(arg.key, spec.name, *mismatch));
        out[std::string(arg.key)] = *value;
    }
    return out;
}

std::uint64_t next_command_order() {
    // The counter starts at 0 and is pre-incremented, so the first number is 1 and a CommandCall's
    // default 0 is never handed out; concurrent callers still get distinct numbers.
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

void set_command_body(const std::string& name, CommandBody body) {
    // A name outside the table is logged and dropped; registering a name again replaces its body.
    if (!find_command(name)) {
        log_warn(kAppLogTarget, "command body for a name outside the table ignored: " + name);
        return;
    }
    std::lock_guard lock(bodies_mutex());
    bodies()[name] = std::move(body);
}

namespace {

CommandBody body_of(std::string_view name) {
    std::lock_guard lock(bodies_mutex());
    auto it = bodies().find(name);
    // A copy is returned, so the body runs without the lock and a later set_command_body does not
    // touch a call in flight.
    return it == bodies().end() ? CommandBody() : it->second;
}

// Runs the whole command: arguments, then the body. A body that throws
// fails the call with the exception's text instead of ending the process.
pubcore::Result<Answer> run_command(const CommandSpec& spec, const CommandBody& body, const Payload& payload,
                                    const EmitEvent& emit, std::uint64_t order) {
    auto args = read_args(spec, payload);
    if (!args) return std::move(args).take_error();
    try {
        pubcore::Result<Answer> answer = body(CommandCall{*args, emit, order});
        // Only a successful answer of a Bytes command is checked for its kind; the body's own
        // errors pass through unchanged.
        if (answer && spec.answer == AnswerKind::Bytes && !std::holds_alternative<RawBytes>(*answer))
            return pubcore::fail("command " + std::string(spec.name) + " answered JSON where bytes were expected");
        return answer;
    } catch (const std::exception& e) {
        return pubcore::fail("command " + std::string(spec.name) + " failed: " + e.what());
    } catch (...) {
        return pubcore::fail("command " + std::string(spec.name) + " failed");
    }
}

}  // namespace

bool dispatch(const std::string& name, Payload payload, ReplyFn reply, const DispatchHost& host) {
    const CommandSpec* spec = find_command(name);
    // Both false returns come before an order number is taken.
    if (!spec) return false;
    CommandBody body = body_of(name);
    if (!body) return false;
    // The number is taken on the dispatching thread, so order follows the sequence of dispatch
    // calls even when pool workers start out of order.
    const std::uint64_t order = next_command_order();
    if (spec->runs_on == RunsOn::Main) {
        reply(run_command(*spec, body, payload, host.emit, order));
        return true;
    }
    // The closure owns copies of everything it needs, so it may outlive the caller's payload and
    // host; dispatch returns true before it has run.
    host.run_task([spec, body = std::move(body), payload = std::move(payload), reply = std::move(reply),
                   emit = host.emit, post = host.post_to_main, order]() mutable {
        // Holding the answer in a shared_ptr means copying the posted closure never copies the
        // answer's bytes.
        auto answer = std::make_shared<pubcore::Result<Answer>>(run_command(*spec, body, payload, emit, order));
        post([reply = std::move(reply), answer] { reply(std::move(*answer)); });
    });
    return true;
}

}  // namespace brindal
