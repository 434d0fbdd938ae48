// Text helpers for outside input that must become valid UTF-8: lossy
// decoding (invalid sequences become U+FFFD), percent-decoding and the
// form-encoded pairs of a URL query.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brindal {

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The code points of valid UTF-8 text (call utf8_lossy first).
std::vector<char32_t> utf8_code_points(std::string_view text);
std::string utf8_encode(char32_t code_point);

// "%xx" escapes decoded to bytes; a "%" not followed by two hex digits stays.
std::string percent_decode_bytes(std::string_view text);

// application/x-www-form-urlencoded pairs: split at "&", "+" read as a
// blank, percent-decoded, invalid UTF-8 replaced. Empty pieces are skipped.
std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view query);

}  // namespace brindal
