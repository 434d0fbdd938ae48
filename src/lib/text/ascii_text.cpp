/*
 * Case-insensitive comparison and trimming that look only at ASCII bytes.
 */
#include "lib/text/ascii_text.h"

namespace brindal {

bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

std::string_view trim_ascii(std::string_view s, std::string_view strip) {
    size_t b = s.find_first_not_of(strip);
    // A string made only of strip bytes, or an empty one, trims to an empty view.
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(strip);
    return s.substr(b, e - b + 1);
}

}  // namespace brindal
