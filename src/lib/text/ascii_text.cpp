#include "lib/text/ascii_text.h"

namespace brindal {

namespace {

char fold(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

}  // namespace

bool iequals_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

std::string_view trim_ascii(std::string_view s, std::string_view strip) {
    size_t b = s.find_first_not_of(strip);
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(strip);
    return s.substr(b, e - b + 1);
}

}  // namespace brindal
