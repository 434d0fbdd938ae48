/*
 * Builds the scheme's fixed response shapes on a plain header list and edits resource responses
 * afterwards. After these edits, a response carries at most one allow-origin header and exactly
 * one policy header. Header names are matched ignoring ASCII letter case throughout.
 */
#include "lib/serve/epub_responses.h"

#include <algorithm>
#include <strings.h>

#include "lib/serve/origin_rules.h"

namespace brindal {

namespace {
// Comparing lengths first means strncasecmp, bounded by a.size(), never reads past the end of b.
bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}
}  // namespace

const std::string* find_header(const HeaderList& headers, std::string_view name) {
    for (const auto& [k, v] : headers)
        if (same_name(k, name)) return &v;
    return nullptr;
}

SchemeResponse route_answer(int status, std::string_view content_type, pubcore::Bytes body,
                            const std::optional<std::string>& origin) {
    SchemeResponse r;
    r.status = status;
    // The origin is not checked here; it is added only when the caller passes one.
    r.headers = {{"Access-Control-Expose-Headers", "*"}, {"Content-Type", std::string(content_type)}};
    if (origin) r.headers.emplace_back("Access-Control-Allow-Origin", *origin);
    r.body = std::move(body);
    return r;
}

SchemeResponse preflight_answer(const std::optional<std::string>& origin) {
    SchemeResponse r;
    r.status = 204;
    r.headers = {
        {"Access-Control-Allow-Origin", origin.value_or("")},
        {"Access-Control-Allow-Methods", "GET, HEAD, OPTIONS"},
        {"Access-Control-Allow-Headers", "Range, Content-Type"},
        {"Access-Control-Max-Age", "86400"},
    };
    return r;
}

SchemeResponse with_acao(SchemeResponse response, const std::optional<std::string>& origin) {
    // Removing every copy first, whatever its case, keeps an earlier value from standing beside
    // the new one. An origin that is not visible ASCII leaves the response with no allow-origin
    // header at all.
    std::erase_if(response.headers,
                  [](const auto& h) { return same_name(h.first, "access-control-allow-origin"); });
    if (origin && is_visible_ascii(*origin))
        response.headers.emplace_back("access-control-allow-origin", *origin);
    return response;
}

SchemeResponse with_publication_policy(SchemeResponse response) {
    std::erase_if(response.headers,
                  [](const auto& h) { return same_name(h.first, "content-security-policy"); });
    // Any policy the response carried is replaced, not merged, so a resource cannot loosen it.
    response.headers.emplace_back("Content-Security-Policy", std::string(kPublicationPolicy));
    return response;
}

}  // namespace brindal
