// The framework commands the page may call that need no window: the
// application's name, version and identifier, the page's log records and
// event subscriptions. Dialog and opener commands live in the shell.
#pragma once

#include <optional>
#include <string_view>

#include "lib/app/command_api.h"

namespace brindal {

// nullopt when `command` is not one of these (the caller then tries the
// window's own); the grant check has already been made by the caller.
std::optional<pubcore::Result<Json>> answer_plugin_command(std::string_view command, const Json& args);

}  // namespace brindal
