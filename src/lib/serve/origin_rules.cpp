/*
 * Checks header values and request origins. is_visible_ascii accepts only tabs and printable
 * ASCII, and viewer_origin accepts three exact origins plus loopback http origins with a port.
 */
#include "lib/serve/origin_rules.h"

namespace brindal {

bool is_visible_ascii(std::string_view value) {
    for (unsigned char c : value) {
        if (c == '\t') continue;
        // Control bytes, DEL and any non-ASCII byte reject the value, and an empty value passes.
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

bool viewer_origin(std::string_view origin) {
    static constexpr std::string_view whole[] = {
        "epub://localhost",
        "http://epub.localhost",
        "app://localhost",  // the embedded page
    };
    static constexpr std::string_view prefixes[] = {
        "http://localhost:",
        "http://127.0.0.1:",
        "http://[::1]:",
    };
    for (auto w : whole)
        if (origin == w) return true;
    // Each prefix ends at the colon, so any port (even an empty one) matches, but a host like
    // "localhost.example" does not.
    for (auto p : prefixes)
        if (origin.starts_with(p)) return true;
    return false;
}

}  // namespace brindal
