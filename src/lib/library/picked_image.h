// Turning the image file the user picked into a "data:" URL for the page:
// at most 10 MiB (checked before reading), typed by its first bytes.
#pragma once

#include <cstdint>
#include <string>

#include "pubcore/result.h"

namespace brindal {

inline constexpr uint64_t kMaxPickedImageBytes = 10'485'760;

pubcore::Result<std::string> image_data_url(const std::string& path);

// Standard Base64 with "=" padding and no line breaks.
std::string base64_encode(std::string_view bytes);

}  // namespace brindal
