// Which page origins may read from the "epub" scheme, and the header-value
// test the server applies to "origin" and "range".
#pragma once

#include <string_view>

namespace brindal {

// Bytes 0x20..0x7E and tab only.
bool is_visible_ascii(std::string_view value);

// True for the page's own origin ("app://localhost"), "epub://localhost",
// "http://epub.localhost" and the loopback development servers
// ("http://localhost:", "http://127.0.0.1:", "http://[::1]:" plus any port).
// Byte comparison, case-sensitive.
bool viewer_origin(std::string_view origin);

}  // namespace brindal
