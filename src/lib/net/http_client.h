// A blocking HTTP(S) GET on libcurl that streams the body to a callback.
// Only http and https are spoken. Every transfer has a connect time limit and
// a stall limit, and may stop at a maximum body size. Redirects are decided
// here hop by hop (libcurl never follows them itself), so a caller can vet
// each target address with its own rule.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pubcore/result.h"

namespace brindal::http {

// A failure with its chain of underlying causes, outermost first.
struct HttpFailure {
    std::string text;
    std::vector<std::string> causes;
    // text, then each cause, joined by sep (": " or " ← ").
    std::string chain(std::string_view sep) const;
};

struct ResponseHead {
    long status = 0;
    std::string url;  // the address that answered
    std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
    // First header of that name (ASCII case ignored).
    std::optional<std::string> header(std::string_view name) const;
};

enum class RedirectAction { Follow, Stop };
// Asked before each redirect with the redirect response and the absolute
// target. Follow: go on; Stop: answer the redirect response itself as final;
// an error fails the transfer with that text.
using OnRedirect =
    std::function<pubcore::Result<RedirectAction>(const ResponseHead& redirect, const std::string& target)>;

struct GetOptions {
    std::vector<std::string> headers;    // extra request headers, "Name: value"
    long connect_timeout_ms = 30000;
    long stall_seconds = 60;             // fail when slower than stall_bytes_per_second
    long stall_bytes_per_second = 1;     //   for stall_seconds in a row
    int max_redirects = 10;
    OnRedirect on_redirect;              // empty: follow every http(s) redirect
    std::optional<uint64_t> max_body_bytes;
};

// Called once with the head of the final response; false stops the transfer.
using OnHead = std::function<bool(const ResponseHead&)>;
// Called with each piece of the final response's body; false stops it.
using OnData = std::function<bool(std::string_view)>;

struct GetResult {
    std::optional<HttpFailure> failure;  // the transfer failed
    bool head_received = false;          // the final response head arrived
    ResponseHead head;
    uint64_t body_bytes = 0;             // bytes handed to on_data
    bool stopped = false;                // a callback asked to stop (no failure)
    bool too_large = false;              // stopped at max_body_bytes (also a failure)
    bool too_slow = false;               // failed for moving slower than the stall limit
};

GetResult get(const std::string& url, const GetOptions& options, const OnHead& on_head,
              const OnData& on_data);

// A blocking POST of one body. The response body is read and dropped; the
// answer is the final status. Redirects are not followed (a 3xx is the
// answer). Time limits as for GET, plus an optional limit on the whole call.
struct PostOptions {
    std::vector<std::string> headers;    // "Name: value"
    long connect_timeout_ms = 30000;
    long stall_seconds = 60;
    long stall_bytes_per_second = 1;
    long total_timeout_ms = 0;           // 0: no limit on the whole call
};

struct PostResult {
    std::optional<HttpFailure> failure;
    long status = 0;
};

PostResult post(const std::string& url, std::string_view body, const PostOptions& options);

// "404 Not Found"; a code without a standard phrase gives "499 <unknown status code>".
std::string status_text(long status);

}  // namespace brindal::http
