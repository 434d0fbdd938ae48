// Media type of an image by its first bytes: JPEG, PNG, GIF, WebP or SVG,
// else "application/octet-stream". Stored covers and picked images carry no
// type of their own, so this is the only place their type comes from.
#pragma once

#include <string_view>

namespace brindal {

std::string_view image_mime(std::string_view bytes);

}  // namespace brindal
