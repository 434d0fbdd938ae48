// The audio items of the open publication: the reading-order entries whose
// type begins with "audio/". They are all the loopback audio address serves.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace brindal {

struct AudioItem {
    std::string container_path;  // the href as a container path
    std::string mime;            // the reading order's type
};

// The audio item that a request path below the address names (compared as
// container paths, so either side may be percent-encoded), or nothing.
std::optional<AudioItem> audio_item(const nlohmann::json& manifest, std::string_view sub);

}  // namespace brindal
