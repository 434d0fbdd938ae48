// The arguments of every start of the program: the first start's, and those
// of each later start that the running instance receives (the later process
// then exits). The deep-link listener hooks itself in here.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace brindal {

// `args` are as the start got them, the program's own path first.
using LaunchHandler = std::function<void(const std::vector<std::string>& args, bool first_start)>;

// Installs the one handler, called on the main thread. Starts that arrived
// before it was installed are handed to it at once, in order.
void set_launch_handler(LaunchHandler handler);

// Called by the application for each start.
void deliver_launch(std::vector<std::string> args, bool first_start);

}  // namespace brindal
