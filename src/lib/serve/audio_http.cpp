/*
 * Turns request-head text into a request, and a request into an answer for the loopback audio
 * address. parse_request_head checks the request line and the field names. answer_audio_request
 * checks the method and the token path, then finds the audio item and opens its track under the
 * book's lock. It then picks a whole or a ranged answer. answer_head writes the status line and
 * the fields, taking Content-Length from body_length.
 */
#include "lib/serve/audio_http.h"

#include <mutex>

#include "lib/app/log.h"
#include "lib/serve/audio_items.h"
#include "lib/serve/epub_responses.h"
#include "lib/serve/origin_rules.h"
#include "lib/text/ascii_text.h"

namespace brindal {

namespace {

constexpr std::string_view kFieldSpace = " \t";

// Only these characters may form a method or a field name.
bool token_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Whether a comma-separated header value lists `word` (case-insensitive).
bool lists(const std::string* value, std::string_view word) {
    if (!value) return false;
    std::string_view rest = *value;
    while (!rest.empty()) {
        // Each item is trimmed and compared ignoring case, so "Keep-Alive, Upgrade" lists
        // "keep-alive".
        auto comma = rest.find(',');
        if (iequals_ascii(trim_ascii(rest.substr(0, comma), kFieldSpace), word)) return true;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return false;
}

// Reason phrases for the statuses this file produces; any other status gets "Error".
std::string_view reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 206: return "Partial Content";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 416: return "Range Not Satisfiable";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
    }
    return "Error";
}

// Whether nothing of `total` bytes can be sent for the range: its first byte
// lies at or past the end, a first byte too large to count among them.
bool starts_past_end(uint64_t total, std::string_view range) {
    // Besides the shared rule, a first position of digits (after an optional '+') that
    // parse_range_number does not accept also counts as past the end.
    if (range_starts_past_end(total, range)) return true;
    constexpr std::string_view prefix = "bytes=";
    if (!range.starts_with(prefix)) return false;
    std::string_view first = range.substr(prefix.size());
    // For "bytes=500-999" the first position is "500"; for "bytes=-500" it is empty, so a suffix
    // range never matches here.
    first = first.substr(0, first.find('-'));
    if (first.starts_with('+')) first.remove_prefix(1);
    const bool digits = !first.empty() && first.find_first_not_of("0123456789") == std::string_view::npos;
    return digits && !parse_range_number(first);
}

}  // namespace

std::optional<HttpRequestHead> parse_request_head(std::string_view head) {
    // Without any CRLF the whole text is the request line and there are no fields.
    auto line_end = head.find("\r\n");
    std::string_view line = head.substr(0, line_end);
    auto sp1 = line.find(' ');
    // The second space is searched after the first, so any extra space stays in the version and
    // fails its exact 8-byte check.
    auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp1 == std::string_view::npos || sp2 == std::string_view::npos) return std::nullopt;
    HttpRequestHead r;
    r.method = std::string(line.substr(0, sp1));
    r.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
    std::string_view version = line.substr(sp2 + 1);
    // "HTTP/1.1" gives minor 1, while "HTTP/2.0" or "HTTP/1.10" are refused.
    if (r.method.empty() || r.target.empty() || version.size() != 8 || !version.starts_with("HTTP/1.") ||
        version[7] < '0' || version[7] > '9')
        return std::nullopt;
    for (char c : r.method)
        if (!token_char(c)) return std::nullopt;
    // Spaces, control bytes and bytes 0x7f and above make the target invalid.
    for (char c : r.target)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f) return std::nullopt;
    r.minor_version = version[7] - '0';

    std::string_view rest = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
    while (!rest.empty()) {
        auto end = rest.find("\r\n");
        std::string_view field = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
        // Empty lines are skipped, so a stray CRLF does not end parsing.
        if (field.empty()) continue;
        auto colon = field.find(':');
        // A field with no colon or an empty name refuses the whole head.
        if (colon == std::string_view::npos || colon == 0) return std::nullopt;
        std::string_view name = field.substr(0, colon);
        for (char c : name)
            if (!token_char(c)) return std::nullopt;
        r.headers.emplace_back(std::string(name), std::string(trim_ascii(field.substr(colon + 1), kFieldSpace)));
    }
    return r;
}

bool keeps_alive(const HttpRequestHead& request) {
    const std::string* connection = find_header(request.headers, "connection");
    // HTTP/1.0 closes unless keep-alive is listed; 1.1 and later stay open unless close is listed.
    if (request.minor_version == 0) return lists(connection, "keep-alive");
    return !lists(connection, "close");
}

bool has_request_body(const HttpRequestHead& request) {
    // Any Transfer-Encoding, or a Content-Length other than exactly "0" (so "00" counts), means a
    // body.
    if (find_header(request.headers, "transfer-encoding")) return true;
    const std::string* length = find_header(request.headers, "content-length");
    return length && *length != "0";
}

AudioAnswer refusal(int status, std::string text) {
    AudioAnswer a;
    a.status = status;
    a.headers = {{"Content-Type", "text/plain"}};
    // A 405 names the allowed methods.
    if (status == 405) a.headers.emplace_back("Allow", "GET, HEAD");
    a.text = std::move(text);
    return a;
}

AudioAnswer answer_audio_request(const HttpRequestHead& request, std::string_view token, CurrentBook& current,
                                 LastInflatedEntry& kept) {
    const bool head_only = request.method == "HEAD";
    if (request.method != "GET" && !head_only) return refusal(405, "method not allowed");

    std::string_view path = request.target;
    // Query and fragment are cut off before matching.
    path = path.substr(0, path.find_first_of("?#"));
    // With token "ab", "/ab/x.mp3" gives sub "x.mp3", while "/ab/" (nothing after the slash) and
    // "/abc/x" (no slash after the token) are 404.
    if (!path.starts_with('/') || path.size() <= token.size() + 2 || path.substr(1, token.size()) != token ||
        path[token.size() + 1] != '/')
        return refusal(404, "not found");
    const std::string sub(path.substr(token.size() + 2));

    std::optional<TrackBody> body;
    std::string mime;
    {
        // The lock covers only the lookup and the track's opening; the answer itself is built
        // after it is released.
        std::lock_guard lock(current.mutex);
        if (!current.book) return refusal(404, "no book open");
        auto item = audio_item(current.book->manifest, sub);
        if (!item) return refusal(404, "not found");
        mime = item->mime;
        auto opened = open_track(*current.book, item->container_path, kept);
        if (!opened) {
            log_warn(kServeLogTarget, "[audio] " + sub + " 실패: " + opened.error());
            return refusal(404, opened.error());
        }
        body = std::move(*opened);
    }

    AudioAnswer a;
    a.send_body = !head_only;
    const uint64_t total = body->size;
    const std::string* range = find_header(request.headers, "range");
    std::optional<ByteSpan> span;
    // A range with bytes outside visible ASCII is ignored, and the whole track is sent.
    if (range && is_visible_ascii(*range)) {
        if (starts_past_end(total, *range)) {
            a = refusal(416, "");
            a.headers.emplace_back("Content-Range", "bytes */" + std::to_string(total));
            return a;
        }
        // When requested_span gives nothing, the answer below is a whole-track 200.
        span = requested_span(total, *range);
    }
    a.headers = {{"Content-Type", mime}, {"Accept-Ranges", "bytes"}, {"Cache-Control", "no-store"}};
    if (span) {
        a.status = 206;
        a.span = *span;
        a.headers.emplace_back("Content-Range", content_range(*span, total));
    } else {
        a.status = 200;
        // An empty track gets span {0,0}; body_length reports 0 for it rather than the span's
        // length.
        a.span = ByteSpan{0, total == 0 ? 0 : total - 1};
    }
    a.body = std::move(body);
    return a;
}

uint64_t body_length(const AudioAnswer& answer) {
    // A refusal's body is its text.
    if (!answer.body) return answer.text.size();
    return answer.body->size == 0 ? 0 : answer.span.length();
}

std::string answer_head(const AudioAnswer& answer, bool keep_alive) {
    // The status line always says HTTP/1.1, whatever minor version the request used.
    std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " " + std::string(reason(answer.status)) + "\r\n";
    for (const auto& [k, v] : answer.headers) head += k + ": " + v + "\r\n";
    head += "Content-Length: " + std::to_string(body_length(answer)) + "\r\n";
    head += keep_alive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    return head + "\r\n";
}

}  // namespace brindal
