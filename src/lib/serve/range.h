// Byte-range answers of the "epub" scheme. One "bytes=" range is honoured
// (a list of ranges is read as one range from its first start); anything the
// grammar cannot serve gets the whole body with status 200.
//
// range_response slices a body already in memory; file_range_response reads
// only the requested bytes of a plain file and answers nothing when its
// stricter reading of the Range text does not succeed, so that the caller
// falls back to the in-memory answer, which then gives the same result.
// requested_span and partial_response let a caller that knows the length
// without holding the body (a ZIP entry) answer exactly as range_response.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/serve/scheme_types.h"

namespace brindal {

// "+"? digits, fitting in 64 unsigned bits.
std::optional<uint64_t> parse_range_number(std::string_view text);

// First and last byte, inclusive.
struct ByteSpan {
    uint64_t first = 0;
    uint64_t last = 0;
    uint64_t length() const { return last - first + 1; }
};

// The span range_response answers with 206 for a body of `total` bytes;
// nothing when it answers the whole body with 200.
std::optional<ByteSpan> requested_span(uint64_t total, std::string_view range);

// Whether a "bytes=" range's first byte lies at or past the end of `total`
// bytes: nothing of the body can be sent for it.
bool range_starts_past_end(uint64_t total, std::string_view range);

// The "Content-Range" value for `span` of `total` bytes.
std::string content_range(ByteSpan span, uint64_t total);

// The 206 answer range_response gives for `span` of `total` bytes, around
// the span's bytes.
SchemeResponse partial_response(std::string_view mime, ByteSpan span, uint64_t total, pubcore::Bytes part);

// The 200 answer range_response gives for a body of `total` bytes, without
// the body (for a caller that hands it over otherwise).
SchemeResponse full_response(std::string_view mime, uint64_t total);

// 200 or 206 with "Access-Control-Expose-Headers", "Content-Type",
// "Accept-Ranges", ["Content-Range"], "Content-Length". Consumes the body.
SchemeResponse range_response(std::string_view mime, pubcore::Bytes body,
                              std::optional<std::string_view> range);

// 206 from the file itself, or nothing.
std::optional<SchemeResponse> file_range_response(const std::string& path, std::string_view mime,
                                                  std::string_view range);

}  // namespace brindal
