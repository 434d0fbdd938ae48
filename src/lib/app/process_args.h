// The process arguments of this start, kept by the shell before anything
// else runs, for `--size`, `--automation` and the deep-link fall-back.
#pragma once

#include <string>
#include <vector>

namespace brindal {

void set_process_args(std::vector<std::string> args);
// The arguments as given, the program's own path first (bytes kept as they
// are, even when they are not UTF-8).
const std::vector<std::string>& process_args();

}  // namespace brindal
