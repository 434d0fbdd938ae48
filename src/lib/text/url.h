// A small absolute-URL reader for the navigation filter and the page-origin
// list: enough of the WHATWG URL rules to find a URL's scheme, host and port
// and to serialise its origin the way a browser does.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brindal {

struct ParsedUrl {
    std::string scheme;        // lower case, without ":"
    std::string host;          // lower case; empty for URLs without authority
    std::optional<int> port;   // absent when omitted or equal to the scheme's default
    bool special = false;      // http, https, ws, wss, ftp (schemes with a network origin)
};

// Parses an absolute URL; nullopt when the text is not one.
std::optional<ParsedUrl> parse_url(std::string_view text);

// "scheme://host[:port]" for schemes with a network origin, else "null".
std::string url_origin(const ParsedUrl& url);

}  // namespace brindal
