/*
 * Converts between UTF-8 and UTF-32 through utf8proc, putting U+FFFD in place of bytes that do not
 * decode and values that do not encode. It also tests White_Space by a fixed list of code points.
 * NFKD is taken by encoding to UTF-8, mapping with utf8proc_map and decoding back.
 */
#include "supertonic/unicode.h"

#include <utf8proc.h>

#include <cstdlib>

namespace brindal::supertonic {

std::u32string utf8_to_u32(std::string_view text) {
    std::u32string out;
    // The byte count is an upper bound, because each code point takes at least one byte.
    out.reserve(text.size());
    auto p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
    while (left > 0) {
        utf8proc_int32_t cp = 0;
        utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
        // A decoding error costs one byte and one U+FFFD, so a broken multi-byte sequence can
        // yield several replacements before decoding finds its place again.
        if (n <= 0) {
            out.push_back(U'\uFFFD');
            ++p;
            --left;
            continue;
        }
        out.push_back(static_cast<char32_t>(cp));
        p += n;
        left -= n;
    }
    return out;
}

std::string u32_to_utf8(std::u32string_view text) {
    std::string out;
    // One byte per character is a lower bound; longer encodings grow the string.
    out.reserve(text.size());
    utf8proc_uint8_t buf[4];
    for (char32_t c : text) {
        auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), buf);
        // A value utf8proc will not encode becomes U+FFFD instead of being dropped.
        if (n <= 0) n = utf8proc_encode_char(0xFFFD, buf);
        out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
    }
    return out;
}

bool is_blank(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::u32string nfkd(std::u32string_view text) {
    // Empty input returns early, before any call into utf8proc.
    if (text.empty()) return {};
    std::string utf8 = u32_to_utf8(text);  // well-formed by construction
    utf8proc_uint8_t* mapped = nullptr;
    auto n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(utf8.data()),
                          static_cast<utf8proc_ssize_t>(utf8.size()), &mapped,
                          static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPAT |
                                                         UTF8PROC_DECOMPOSE));
    if (n < 0 || mapped == nullptr) return std::u32string(text);  // only on allocation failure
    std::u32string out = utf8_to_u32(
        std::string_view(reinterpret_cast<const char*>(mapped), static_cast<size_t>(n)));
    // utf8proc_map allocates its output with malloc, so it is released with free once copied.
    std::free(mapped);
    return out;
}

}  // namespace brindal::supertonic
