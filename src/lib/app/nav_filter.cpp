#include "lib/app/nav_filter.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "lib/text/ascii_text.h"
#include "lib/app/log.h"
#include "lib/text/url.h"

namespace brindal {

namespace {

bool valid_utf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
        i += n;
    }
    return true;
}

}  // namespace

std::vector<std::string> page_origins_of(const std::optional<std::string>& value) {
    std::vector<std::string> out;
    if (!value || !valid_utf8(*value)) return out;
    std::string_view rest = *value;
    while (true) {
        size_t cut = rest.find_first_of(", \n");
        std::string_view piece = trim_ascii(rest.substr(0, cut));
        if (!piece.empty()) {
            if (auto url = parse_url(piece)) out.push_back(url_origin(*url));
        }
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    return out;
}

std::vector<std::string> page_origins() {
    const char* v = std::getenv("PAGE_ORIGINS");
    return page_origins_of(v ? std::optional<std::string>(v) : std::nullopt);
}

bool page_allowed(std::string_view address) {
    auto origins = page_origins();
    auto url = parse_url(address);
    if (!url) return false;
    if (url->scheme != "http" && url->scheme != "https") return false;
    std::string origin = url_origin(*url);
    return std::find(origins.begin(), origins.end(), origin) != origins.end();
}

namespace {

// The text behind "<scheme>:", up to a query or fragment.
std::string_view after_scheme(std::string_view address) {
    std::string_view rest = address.substr(address.find(':') + 1);
    return rest.substr(0, rest.find_first_of("?#"));
}

// A blob: address the page made itself carries the page's origin. No other
// document in the window can make one (publication scripts never run), so
// any other blob: address is one a publication reached for.
bool page_blob(std::string_view address) {
    auto inner = parse_url(after_scheme(address));
    return inner && inner->scheme == "app" && inner->host == "localhost" && !inner->port;
}

}  // namespace

bool nav_allowed(std::string_view address) {
    auto url = parse_url(address);
    if (!url) return false;
    const std::string& s = url->scheme;
    if (s == "epub" || s == "app") return true;
    // The page frames documents it made itself (blob:) and starts frames
    // empty (about:blank, about:srcdoc); it never shows a data: page. Any
    // other such address can only come from a publication sending its frame
    // away from the chapter it was given (a refresh, a link or a form).
    if (s == "blob") return page_blob(address);
    if (s == "about") {
        std::string_view what = after_scheme(address);
        return iequals_ascii(what, "blank") || iequals_ascii(what, "srcdoc");
    }
    // Loopback names such as "epub.localhost" get no pass of their own: any
    // local server could answer there.
    if (s == "http" || s == "https") return page_allowed(address);
    return false;
}

bool check_navigation(std::string_view address) {
    if (nav_allowed(address)) return true;
    log_warn(kAppLogTarget, "이동 거부(허용 목록 밖): " + std::string(address));
    return false;
}

}  // namespace brindal
