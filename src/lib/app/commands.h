// The command table and the dispatcher: every command the page may invoke,
// its argument keys and JSON types in order, and the thread it runs on.
//
// Main-thread commands run and answer inside dispatch(). Task commands are
// handed whole (argument reading included) to the host's pool; their answer
// is posted back to the main loop. Argument failures use the texts
// "invalid args `{key}` for command `{name}`: {cause}".
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/app/command_api.h"

namespace brindal {

// Path: a string naming a file, refused here when the system could not take
// it as one: longer than kMaxPathBytes, or holding a NUL byte (which would
// cut it short at the first system call and name another file).
enum class ArgType { String, OptionalString, Number, StringArray, Path };
inline constexpr size_t kMaxPathBytes = 4096;
enum class RunsOn { Main, Task };
enum class AnswerKind { Json, Null, Bytes };

struct ArgSpec {
    std::string_view key;
    ArgType type;
};

struct CommandSpec {
    std::string_view name;
    std::vector<ArgSpec> args;
    RunsOn runs_on;
    AnswerKind answer;
};

const std::vector<CommandSpec>& command_table();
const CommandSpec* find_command(std::string_view name);

// What the page sent as arguments: a JSON value (normally an object) or raw bytes.
using Payload = std::variant<Json, RawBytes>;

// The checked argument object, keys in table order (an absent optional key
// becomes null), or the invalid-args text of the first failing key.
pubcore::Result<Json> read_args(const CommandSpec& spec, const Payload& payload);

// serde-style description of a JSON value's kind, e.g. "integer `5`",
// "string \"a\"", "null", "sequence", "map".
std::string unexpected_value(const Json& value);

std::string command_not_found(std::string_view name);  // "Command {} not found"

struct DispatchHost {
    EmitEvent emit;
    std::function<void(std::function<void()>)> run_task;      // on the pool
    std::function<void(std::function<void()>)> post_to_main;  // onto the main loop
};

using ReplyFn = std::function<void(pubcore::Result<Answer>)>;

// Runs one invocation; false when the name is not in the table or its body
// is not registered (the caller then answers command_not_found). `reply` is
// always called on the main thread.
bool dispatch(const std::string& name, Payload payload, ReplyFn reply, const DispatchHost& host);

}  // namespace brindal
