// The loopback audio address as plain functions: a request head parsed from
// its text, the answer for it, and the answer's head as text; the socket
// side (audio_server.h) only moves bytes.
//
// Served: GET and HEAD of "/<token>/<href>" where <href> names an audio item
// of the open publication (audio_items.h), with one "bytes=" range honoured
// as the "epub" scheme honours it; a range that starts at or past the end is
// 416. Anything else is refused: 400 for what is not an HTTP/1.x request
// head, 405 for other methods, 404 for other paths.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/app/app_state.h"
#include "lib/serve/last_inflated_entry.h"
#include "lib/serve/range.h"
#include "lib/serve/scheme_types.h"
#include "lib/serve/track_body.h"

namespace brindal {

struct HttpRequestHead {
    std::string method;
    std::string target;
    int minor_version = 1;  // HTTP/1.<minor>
    HeaderList headers;
};

// The request line and header fields up to (not including) the blank line,
// or nothing when they do not make an HTTP/1.x request head.
std::optional<HttpRequestHead> parse_request_head(std::string_view head);

// Whether the connection stays open after the answer.
bool keeps_alive(const HttpRequestHead& request);

// Whether the request says it carries a body (which GET and HEAD never do).
bool has_request_body(const HttpRequestHead& request);

struct AudioAnswer {
    int status = 200;
    HeaderList headers;
    std::string text;               // the body of a refusal
    std::optional<TrackBody> body;  // the track, for 200 and 206
    ByteSpan span;                  // the track's bytes that are sent
    bool send_body = true;          // false for HEAD
};

AudioAnswer answer_audio_request(const HttpRequestHead& request, std::string_view token, CurrentBook& current,
                                 LastInflatedEntry& kept);

// An answer of status and a short text body, for refusals.
AudioAnswer refusal(int status, std::string text);

// How many bytes of the body follow the head (none for an empty track).
uint64_t body_length(const AudioAnswer& answer);

// Status line and header fields, ending with the blank line.
std::string answer_head(const AudioAnswer& answer, bool keep_alive);

}  // namespace brindal
