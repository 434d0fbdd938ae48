// What a command body sees. The dispatcher (commands.h) owns the command
// table: names, argument keys and types, the thread each runs on. Each area
// of the back end registers the bodies of its commands; a command whose body
// is not registered answers "Command {} not found".
//
// Arguments reach a body already checked against the table, so a body reads
// its keys directly. A body answers JSON, raw bytes (tts_synthesize), or one
// error text. Bodies of task commands run on the thread pool and may block.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "pubcore/result.h"

namespace brindal {

using Json = nlohmann::ordered_json;

struct RawBytes {
    pubcore::Bytes bytes;
};
using Answer = std::variant<Json, RawBytes>;

// Sends an event to the page. Safe to call from any thread: delivery happens
// on the main loop.
using EmitEvent = std::function<void(const std::string& event, const Json& payload)>;

// A number larger than every one handed out before. The dispatcher takes
// one for each invocation on the main thread, in the order the page sent
// them, before a task command waits for a worker; callers outside the
// dispatcher take their own.
std::uint64_t next_command_order();

struct CommandCall {
    const Json& args;   // the checked argument object
    EmitEvent emit;
    std::uint64_t order = 0;  // this invocation's place in the page's order
};

using CommandBody = std::function<pubcore::Result<Answer>(const CommandCall&)>;

// Installs the body of a command of the table (commands.cpp). Called once per
// command during start-up, before the page can invoke anything.
void set_command_body(const std::string& name, CommandBody body);

}  // namespace brindal
