// The page's command messages: {"cmd": string, "args": object}, read from
// the JSON text the bridge hands over. Nesting is bounded while the text is
// read, so a hostile message cannot make later copies, dumps or argument
// checks recurse without end.
#pragma once

#include <string>
#include <string_view>

#include "lib/app/command_api.h"
#include "pubcore/result.h"

namespace brindal {

// Levels of arrays and objects a message may hold, the message itself
// counted as the first. No command of the page comes near it.
inline constexpr int kMaxMessageDepth = 64;

struct CommandMessage {
    std::string cmd;
    Json args;  // an empty object when the message has none
};

// The message, or an error text that says what is wrong with it.
pubcore::Result<CommandMessage> parse_command_message(std::string_view text);

}  // namespace brindal
