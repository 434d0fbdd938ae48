/*
 * Runs blocking HTTP transfers on libcurl's easy interface. get loops over hops and uses a fresh
 * handle for each one. In each hop, on_header_line builds the response head in a Hop and decides
 * whether it is a redirect, and on_body drops redirect bodies and passes the rest to the caller
 * under the size cap. After each hop the loop turns the Hop flags into a GetResult or moves on to
 * the redirect target. post sends one body, drops the response and answers the status. Both
 * functions call global_init first, refuse any scheme but http and https, and turn libcurl errors
 * into HttpFailure chains through curl_failure.
 */
#include "lib/net/http_client.h"

#include <curl/curl.h>

#include <cstring>
#include <mutex>

#include "lib/text/ascii_text.h"

namespace brindal::http {

namespace {

// curl_global_init is not meant to run concurrently, so call_once runs it a single time per
// process, however many threads enter get or post at once.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Header lines lose spaces, tabs and line ends only.
std::string trim(std::string_view s) { return std::string(trim_ascii(s, " \t\r\n")); }

// 300 and 304 are not on this list, so they reach the caller as final responses.
bool is_redirect_status(long s) { return s == 301 || s == 302 || s == 303 || s == 307 || s == 308; }

// Parses with libcurl's own URL parser, so the check agrees with how libcurl will read the
// address. A string that fails to parse, or has any scheme other than exactly "http" or "https",
// gives false.
bool is_http_url(const std::string& url) {
    CURLU* u = curl_url();
    bool ok = false;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme) {
            ok = std::strcmp(scheme, "http") == 0 || std::strcmp(scheme, "https") == 0;
            curl_free(scheme);
        }
    }
    curl_url_cleanup(u);
    return ok;
}

// State of one hop of a transfer.
struct Hop {
    // Needed so the header callback can read the status code libcurl has parsed.
    CURL* curl = nullptr;
    // All three pointers point at get's arguments, which outlive the transfer.
    const GetOptions* options = nullptr;
    const OnHead* on_head = nullptr;
    const OnData* on_data = nullptr;
    // Holds the headers of the latest response head seen in this hop, including one that follows
    // an interim 1xx head.
    ResponseHead head;
    // Set only when a non-1xx head has ended with its blank line.
    bool head_done = false;
    bool redirect = false;  // this hop's response is a redirect: discard its body
    // Set when on_head or on_data returned false; get reports it as stopped, not as a failure.
    bool stopped = false;
    bool too_large = false;
    // Counts the bytes handed to on_data, including a piece that on_data then refused.
    uint64_t body_bytes = 0;
};

// libcurl calls this once per header line, including each status line and the blank line that ends
// a head. Returning anything other than n aborts the transfer; get checks the Hop flags before rc,
// so such an abort is not reported as a libcurl error.
size_t on_header_line(char* data, size_t size, size_t count, void* user) {
    auto* hop = static_cast<Hop*>(user);
    size_t n = size * count;
    std::string_view line(data, n);
    // Clearing here drops the headers of an interim head, such as 100 Continue, before the real
    // head's headers arrive.
    if (line.rfind("HTTP/", 0) == 0) {  // a new status line: a new response head
        hop->head.headers.clear();
        hop->head_done = false;
        return n;
    }
    // The blank line ends a head. Its status is read from libcurl rather than parsed from the
    // status line.
    if (trim(line).empty()) {
        long status = 0;
        curl_easy_getinfo(hop->curl, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 100 && status < 200) return n;  // interim response
        hop->head.status = status;
        hop->head_done = true;
        // A redirect status without a Location header counts as a final response and goes to
        // on_head. A real redirect is never shown to on_head; the loop in get decides about it.
        hop->redirect = is_redirect_status(status) && hop->head.header("location").has_value();
        // Returning 0 makes libcurl abort. stopped is set first so get does not report the abort
        // as a failure.
        if (!hop->redirect && *hop->on_head && !(*hop->on_head)(hop->head)) {
            hop->stopped = true;
            return 0;
        }
        return n;
    }
    // A line with no colon is dropped. The name and the value are trimmed separately, so
    // "Content-Length :  12" becomes ("Content-Length", "12").
    auto colon = line.find(':');
    if (colon != std::string_view::npos)
        hop->head.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    return n;
}

// libcurl's write callback. A redirect body is consumed and dropped, so it never reaches on_data
// or the byte count.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* hop = static_cast<Hop*>(user);
    size_t n = size * count;
    if (hop->redirect) return n;
    const auto& max = hop->options->max_body_bytes;
    // The cap is checked before the piece is counted. With max 10, body_bytes 8 and n 4, 12 > 10,
    // so the piece is refused and body_bytes stays 8.
    if (max && hop->body_bytes + n > *max) {
        hop->too_large = true;
        return 0;
    }
    hop->body_bytes += n;
    if (*hop->on_data && !(*hop->on_data)(std::string_view(data, n))) {
        hop->stopped = true;
        return 0;
    }
    return n;
}

// The first cause is libcurl's generic text for rc. The error buffer is added as a second cause
// only when it holds a message that differs from it.
HttpFailure curl_failure(const std::string& text, CURLcode rc, const char* errbuf) {
    HttpFailure f{text, {}};
    f.causes.push_back(curl_easy_strerror(rc));
    if (errbuf[0] && f.causes.back() != errbuf) f.causes.push_back(errbuf);
    return f;
}

}  // namespace

// Text "a" with causes {"b", "c"} and sep ": " gives "a: b: c". With no causes the text is
// returned alone.
std::string HttpFailure::chain(std::string_view sep) const {
    std::string out = text;
    for (const auto& c : causes) {
        out += sep;
        out += c;
    }
    return out;
}

// A linear scan, so with a repeated header the earliest one in arrival order wins.
std::optional<std::string> ResponseHead::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (iequals_ascii(k, name)) return v;
    return std::nullopt;
}

GetResult get(const std::string& url, const GetOptions& options, const OnHead& on_head,
              const OnData& on_data) {
    // current starts as the caller's url and is replaced by each followed redirect target.
    global_init();
    GetResult result;
    std::string current = url;
    if (!is_http_url(current)) {
        result.failure = HttpFailure{"unsupported address " + current, {"only http and https are allowed"}};
        return result;
    }
    // hops counts the redirects already followed. Each pass is one request with its own handle,
    // header list and error buffer.
    for (int hops = 0;; ++hops) {
        CURL* curl = curl_easy_init();
        if (!curl) {
            result.failure = HttpFailure{"cannot start a transfer for " + current, {}};
            return result;
        }
        // errbuf and hop live on this stack frame, and libcurl writes to both during perform, so
        // they must stay in scope until cleanup.
        char errbuf[CURL_ERROR_SIZE] = {0};
        curl_slist* headers = nullptr;
        for (const auto& h : options.headers) headers = curl_slist_append(headers, h.c_str());
        Hop hop;
        hop.curl = curl;
        hop.options = &options;
        hop.on_head = &on_head;
        hop.on_data = &on_data;
        hop.head.url = current;

        // libcurl is kept from following redirects itself and from speaking any other protocol, so
        // every target goes through the checks below.
        curl_easy_setopt(curl, CURLOPT_URL, current.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        // Keeps libcurl from using signals, which timeouts would otherwise rely on. This is needed
        // when transfers run on several threads.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, options.connect_timeout_ms);
        // libcurl fails the transfer when the average speed stays below stall_bytes_per_second for
        // stall_seconds in a row.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, options.stall_bytes_per_second);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options.stall_seconds);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header_line);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &hop);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &hop);
        if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

        CURLcode rc = curl_easy_perform(curl);
        // CURLINFO_REDIRECT_URL is libcurl's absolute form of the Location header, resolved
        // against current. It is read before cleanup because the returned string belongs to the
        // handle.
        char* redirect_url = nullptr;
        std::string target;
        if (rc == CURLE_OK && hop.redirect &&
            curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &redirect_url) == CURLE_OK && redirect_url)
            target = redirect_url;
        curl_slist_free_all(headers);

        result.head = hop.head;
        // A redirect head is not reported as received, so for a failure the error text below tells
        // a request error from a body error.
        result.head_received = hop.head_done && !hop.redirect;
        result.body_bytes = hop.body_bytes;
        // A stop asked for by a callback is checked before rc. The abort it caused would otherwise
        // look like a libcurl write error.
        if (hop.stopped) {
            curl_easy_cleanup(curl);
            result.stopped = true;
            return result;
        }
        if (hop.too_large) {
            curl_easy_cleanup(curl);
            result.too_large = true;
            result.failure = HttpFailure{"body of " + current + " is larger than " +
                                             std::to_string(*options.max_body_bytes) + " bytes",
                                         {}};
            return result;
        }
        // libcurl failed for its own reasons: connection, timeout, TLS or protocol.
        if (rc != CURLE_OK) {
            std::string text = result.head_received ? "error reading the response body of " + current
                                                    : "error sending request for url (" + current + ")";
            result.failure = curl_failure(text, rc, errbuf);
            // The same code ends a connect that took too long; only a
            // connection that was made can have been too slow.
            curl_off_t connected = 0;
            result.too_slow = rc == CURLE_OPERATION_TIMEDOUT &&
                              curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected) == CURLE_OK &&
                              connected > 0;
            curl_easy_cleanup(curl);
            return result;
        }
        // A final, non-redirect response that completed.
        curl_easy_cleanup(curl);
        if (!hop.redirect) {
            result.head_received = true;
            return result;
        }

        // A redirect: decide by hand.
        auto stop_here = [&] {
            result.head_received = true;
            if (on_head && !on_head(result.head)) result.stopped = true;
            return result;
        };
        // An empty target means libcurl gave no redirect address.
        if (target.empty() || !is_http_url(target)) {
            result.failure = HttpFailure{"error following redirect for url (" + current + ")",
                                         {"redirect target is not an http or https address"}};
            return result;
        }
        // The caller's decision comes before the hop limit, so Stop still works after
        // max_redirects hops. An error from it becomes the failure text with no causes.
        if (options.on_redirect) {
            auto decision = options.on_redirect(hop.head, target);
            if (!decision) {
                result.failure = HttpFailure{decision.error(), {}};
                return result;
            }
            if (*decision == RedirectAction::Stop) return stop_here();
        }
        // With max_redirects 10, hops 0 through 9 pass (hops + 1 ≤ 10) and the eleventh redirect
        // fails. With 0, the first redirect fails.
        if (hops + 1 > options.max_redirects) {
            result.failure = HttpFailure{"error following redirect for url (" + current + ")",
                                         {"too many redirects"}};
            return result;
        }
        current = target;
    }
}

// One request and no redirects. Any HTTP status, 4xx and 5xx included, is a success that carries
// status; only libcurl errors fill failure.
PostResult post(const std::string& url, std::string_view body, const PostOptions& options) {
    global_init();
    PostResult result;
    if (!is_http_url(url)) {
        result.failure = HttpFailure{"unsupported address " + url, {"only http and https are allowed"}};
        return result;
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        result.failure = HttpFailure{"cannot start a transfer for " + url, {}};
        return result;
    }
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_slist* headers = nullptr;
    // The caller's headers come first; the empty "Expect:" is appended after them.
    for (const auto& h : options.headers) headers = curl_slist_append(headers, h.c_str());
    headers = curl_slist_append(headers, "Expect:");  // send the body at once, no 100-continue round trip
    // The unary plus turns the capture-less lambda into a plain function pointer. curl_easy_setopt
    // is variadic and needs a function pointer, not a lambda object.
    auto discard = +[](char*, size_t size, size_t count, void*) -> size_t { return size * count; };

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl does not copy POSTFIELDS, so body must stay valid until perform returns. The
    // explicit size lets the body hold zero bytes and go without a terminator.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, options.connect_timeout_ms);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, options.stall_bytes_per_second);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options.stall_seconds);
    // Set only for a positive value, so 0 or a negative value leaves no limit on the whole call.
    if (options.total_timeout_ms > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options.total_timeout_ms);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);

    CURLcode rc = curl_easy_perform(curl);
    if (rc != CURLE_OK) {
        result.failure = curl_failure("error sending request for url (" + url + ")", rc, errbuf);
    } else {
        // Read only after success; on failure status stays 0.
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return result;
}

// Standard reason phrases keyed by code. A code not in the table still gets its number, with the
// unknown text after it.
std::string status_text(long status) {
    static const std::pair<long, const char*> kPhrases[] = {
        {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {200, "OK"},
        {201, "Created"}, {202, "Accepted"}, {203, "Non Authoritative Information"},
        {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"},
        {207, "Multi-Status"}, {208, "Already Reported"}, {226, "IM Used"},
        {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"},
        {303, "See Other"}, {304, "Not Modified"}, {305, "Use Proxy"},
        {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"},
        {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
        {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"},
        {410, "Gone"}, {411, "Length Required"}, {412, "Precondition Failed"},
        {413, "Payload Too Large"}, {414, "URI Too Long"}, {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"}, {417, "Expectation Failed"}, {418, "I'm a teapot"},
        {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"},
        {424, "Failed Dependency"}, {426, "Upgrade Required"}, {428, "Precondition Required"},
        {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"}, {500, "Internal Server Error"},
        {501, "Not Implemented"}, {502, "Bad Gateway"}, {503, "Service Unavailable"},
        {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"},
        {508, "Loop Detected"}, {510, "Not Extended"}, {511, "Network Authentication Required"},
    };
    for (auto [code, phrase] : kPhrases)
        if (code == status) return std::to_string(status) + " " + phrase;
    return std::to_string(status) + " <unknown status code>";
}

}  // namespace brindal::http
