// The "--size WxH" / "--size=WxH" option: the window's inner size in logical
// units. The first occurrence decides, even when its value is invalid.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brindal {

using WindowSize = std::pair<double, double>;

std::optional<WindowSize> size_arg_of(const std::vector<std::string>& args);
// Of the process arguments (process_args.h).
std::optional<WindowSize> size_arg();

}  // namespace brindal
