// Text helpers for outside input that must become valid UTF-8: lossy
// decoding (invalid sequences become U+FFFD), code points and the
// form-encoded pairs of a URL query (percent-decoding is pubcore's).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brindal {

// The text with every invalid byte replaced by U+FFFD (one per byte, unlike
// pubcore::utf8_lossy, which folds a maximal ill-formed prefix into one).
std::string utf8_lossy(std::string_view bytes);

// The code points of valid UTF-8 text (call utf8_lossy first).
std::vector<char32_t> utf8_code_points(std::string_view text);
std::string utf8_encode(char32_t code_point);

// application/x-www-form-urlencoded pairs: split at "&", "+" read as a
// blank, percent-decoded, invalid UTF-8 replaced. Empty pieces are skipped.
std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view query);

}  // namespace brindal
