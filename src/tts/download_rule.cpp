/*
 * Decides whether an address may serve a voice file that has no configured digest. libcurl parses
 * the address, so the scheme and host judged here are the ones it will actually connect to. The
 * matching refusal text is built here too.
 */
#include "tts/download_rule.h"

#include <curl/curl.h>

#include "lib/text/ascii_text.h"

namespace brindal::tts {

namespace {

// A part of the address as libcurl, which makes the connection, reads it.
std::string url_part(CURLU* u, CURLUPart part) {
    char* text = nullptr;
    std::string out;
    // A failed lookup, or a part the address lacks, yields an empty string, which matches none of
    // the allowed schemes or hosts.
    if (curl_url_get(u, part, &text, 0) == CURLUE_OK && text) out = text;
    curl_free(text);
    return out;
}

}  // namespace

bool unverified_download_allowed(const std::string& url) {
    CURLU* u = curl_url();
    if (!u) return false;
    bool allowed = false;
    // An address libcurl cannot parse stays refused. The IPv6 loopback is matched in its bracketed
    // form, and only "localhost" is compared without regard to case.
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        const std::string scheme = url_part(u, CURLUPART_SCHEME);
        const std::string host = url_part(u, CURLUPART_HOST);
        allowed = iequals_ascii(scheme, "https") ||
                  (iequals_ascii(scheme, "http") &&
                   (host == "127.0.0.1" || host == "[::1]" || iequals_ascii(host, "localhost")));
    }
    curl_url_cleanup(u);
    return allowed;
}

std::string unverified_download_refusal(const std::string& file, const std::string& url) {
    return "refusing to download " + file + " from " + url +
           ": with no sha256 configured for it, a voice file comes only over https "
           "(plain http only from 127.0.0.1, ::1 or localhost)";
}

}  // namespace brindal::tts
