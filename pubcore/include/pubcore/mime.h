// Media types by file extension (case-sensitive, as publications name them).
#pragma once

#include <string_view>

namespace pubcore {

std::string_view mime_for(std::string_view path);

}  // namespace pubcore
