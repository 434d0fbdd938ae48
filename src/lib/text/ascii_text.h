// ASCII-only text helpers for protocol and argument text (header names,
// digests, sizes): comparisons and trimming that never depend on the
// process locale.
#pragma once

#include <string_view>

namespace brindal {

inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
inline char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Equal when they match byte for byte with A-Z folded to a-z.
bool iequals_ascii(std::string_view a, std::string_view b);

// The ASCII white space that std::isspace knows in the C locale.
inline constexpr std::string_view kAsciiSpace = " \t\n\v\f\r";

// `s` without leading and trailing bytes from `strip`.
std::string_view trim_ascii(std::string_view s, std::string_view strip = kAsciiSpace);

}  // namespace brindal
