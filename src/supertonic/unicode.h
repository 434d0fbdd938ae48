// Small Unicode helpers for text preparation: UTF-8 <-> code points (invalid
// bytes become U+FFFD), the White_Space property and NFKD through utf8proc.
#pragma once

#include <string>
#include <string_view>

namespace brindal::supertonic {

std::u32string utf8_to_u32(std::string_view text);
std::string u32_to_utf8(std::u32string_view text);

// Characters with the Unicode White_Space property.
bool is_blank(char32_t c);

// Compatibility decomposition (NFKD) without recomposition.
std::u32string nfkd(std::u32string_view text);

}  // namespace brindal::supertonic
