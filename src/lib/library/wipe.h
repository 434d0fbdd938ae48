// Deleting the application's own folders for wipe_app_data. Only folders
// whose last component is the application identifier are ever touched, so a
// stray XDG variable can never point the wipe at anything else.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/app/app_dirs.h"

namespace brindal {

// Local data, data, cache, the log folder's "<state>/<id>" parent, config:
// in that order, each once.
std::vector<std::string> wipe_candidates(const AppDirs& dirs, std::string_view identifier);

// Deletes each candidate that exists (a folder with its contents; a link is
// removed, never followed); answers the deleted paths in order. Failures are
// logged and passed over.
std::vector<std::string> wipe_paths(const std::vector<std::string>& candidates, std::string_view identifier);

// Runs `exit_now` on a thread of its own after `delay_ms`, so the answer
// reaches the page first. False when no thread could be started.
bool start_exit_timer(std::function<void()> exit_now, int delay_ms = 300);

}  // namespace brindal
