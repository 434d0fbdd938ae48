/*
 * Turns a "bytes=" Range value into a byte span and builds the 200 or 206 answers that go with it.
 * requested_span and file_range_response read the same grammar through split_range and
 * parse_range_number, but they treat bad numbers differently. requested_span lets an unparsable
 * number fall back to a default (0 or the last byte). file_range_response gives up and answers
 * nothing, so the caller turns to the in-memory path. partial_response and full_response fix the
 * header set and its order for every answer, and range_response picks between them for a body
 * already in hand.
 */
#include "lib/serve/range.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace brindal {

namespace {

// Both parsers need this exact lowercase prefix, so "Bytes=" or a leading space is not read as a
// range.
constexpr std::string_view kPrefix = "bytes=";

struct RangeText {
    std::string_view first;
    std::string_view second;
};

// Splits the text behind "bytes=" at its first "-" only.
RangeText split_range(std::string_view spec) {
    // Only the first dash splits. "0-1,5-9" gives second "1,5-9", which fails to parse, so the
    // range runs open-ended from its first start. "5" with no dash gives an empty second.
    auto dash = spec.find('-');
    if (dash == std::string_view::npos) return {spec, {}};
    return {spec.substr(0, dash), spec.substr(dash + 1)};
}

// Owns the descriptor so that every early return in file_range_response closes it.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

// Accepts one optional '+' followed by one or more decimal digits. An empty text, a lone '+',
// whitespace or a '-' yields nothing.
std::optional<uint64_t> parse_range_number(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests before multiplying: value*10+digit exceeds UINT64_MAX exactly when value >
        // (UINT64_MAX-digit)/10. "18446744073709551615" passes, while "18446744073709551616" fails
        // at its last digit.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<ByteSpan> requested_span(uint64_t total, std::string_view range) {
    if (range.size() < kPrefix.size() || !range.starts_with(kPrefix)) return std::nullopt;
    // The index of the final byte. For an empty body it is 0, and the start < total test below
    // then rejects every span.
    const uint64_t last = total == 0 ? 0 : total - 1;
    auto parts = split_range(range.substr(kPrefix.size()));
    uint64_t start = 0, end = last;
    // A suffix "-N" asks for the last N bytes. With total 1000, "bytes=-200" gives 800..999, and N
    // above 1000 starts at 0. An unparsable or zero N makes start equal total, so nothing is
    // returned.
    if (parts.first.empty()) {
        uint64_t n = parse_range_number(parts.second).value_or(0);
        start = n > total ? 0 : total - n;
    } else {
        // An unparsable start counts as 0, and a missing or unparsable end stays at the last byte,
        // so "bytes=abc-" serves the whole body as 0..999. An end past the body is clamped: total
        // 1000 with "bytes=500-5000" gives 500..999.
        start = parse_range_number(parts.first).value_or(0);
        if (auto e = parse_range_number(parts.second)) end = std::min(*e, last);
    }
    // An inverted span, or one starting at or past the end, gives nothing, and range_response then
    // answers 200 with the whole body.
    if (start <= end && start < total) return ByteSpan{start, end};
    return std::nullopt;
}

// Reads only the first number, strictly, so a suffix range or an unparsable start never counts as
// past the end. With total 1000, "bytes=1000-" is true and "bytes=999-" is false.
bool range_starts_past_end(uint64_t total, std::string_view range) {
    if (!range.starts_with(kPrefix)) return false;
    auto first = parse_range_number(split_range(range.substr(kPrefix.size())).first);
    return first && *first >= total;
}

// Span 0..99 of 1000 bytes gives "bytes 0-99/1000".
std::string content_range(ByteSpan span, uint64_t total) {
    return "bytes " + std::to_string(span.first) + "-" + std::to_string(span.last) + "/" + std::to_string(total);
}

// Content-Length is the inclusive count last - first + 1. Each caller passes exactly that many
// bytes as the part.
SchemeResponse partial_response(std::string_view mime, ByteSpan span, uint64_t total, pubcore::Bytes part) {
    SchemeResponse r;
    r.status = 206;
    r.headers = {
        {"Access-Control-Expose-Headers", "*"},
        {"Content-Type", std::string(mime)},
        {"Accept-Ranges", "bytes"},
        {"Content-Range", content_range(span, total)},
        {"Content-Length", std::to_string(span.length())},
    };
    r.body = std::move(part);
    return r;
}

// The body stays empty here; range_response moves it in afterwards.
SchemeResponse full_response(std::string_view mime, uint64_t total) {
    SchemeResponse r;
    r.status = 200;
    r.headers = {
        {"Access-Control-Expose-Headers", "*"},
        {"Content-Type", std::string(mime)},
        {"Accept-Ranges", "bytes"},
        {"Content-Length", std::to_string(total)},
    };
    return r;
}

SchemeResponse range_response(std::string_view mime, pubcore::Bytes body,
                              std::optional<std::string_view> range) {
    const uint64_t total = body.size();
    if (range) {
        // requested_span has already kept the span inside the body, so substr returns exactly
        // span->length() bytes.
        if (auto span = requested_span(total, *range))
            return partial_response(mime, *span, total, body.substr(span->first, span->length()));
    }
    SchemeResponse r = full_response(mime, total);
    r.body = std::move(body);
    return r;
}

std::optional<SchemeResponse> file_range_response(const std::string& path, std::string_view mime,
                                                  std::string_view range) {
    // A value without the prefix answers nothing, and the file is never opened.
    if (range.size() < kPrefix.size() || !range.starts_with(kPrefix)) return std::nullopt;
    Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return std::nullopt;
    struct stat st {};
    // The length comes from the open descriptor, so the span checks and the reads below refer to
    // the same open file.
    if (::fstat(file.fd, &st) != 0 || st.st_size < 0) return std::nullopt;
    const uint64_t length = static_cast<uint64_t>(st.st_size);
    const uint64_t last = length == 0 ? 0 : length - 1;

    auto parts = split_range(range.substr(kPrefix.size()));
    uint64_t start = 0, end = last;
    if (parts.first.empty()) {
        // Unlike requested_span, an unparsable suffix or start answers nothing here, which leaves
        // the decision to the in-memory path.
        auto n = parse_range_number(parts.second);
        if (!n) return std::nullopt;
        start = *n > length ? 0 : length - *n;
    } else {
        auto s = parse_range_number(parts.first);
        if (!s) return std::nullopt;
        start = *s;
        if (auto e = parse_range_number(parts.second)) end = std::min(*e, last);
    }
    if (!(start <= end && start < length)) return std::nullopt;

    // Fits in 64 bits because start <= end <= last was checked just above.
    const uint64_t count = end - start + 1;
    pubcore::Bytes bytes(count, '\0');
    uint64_t done = 0;
    // pread may return fewer bytes than asked, so it loops with a moving offset until count bytes
    // are in, and an interrupted call simply retries.
    while (done < count) {
        ssize_t n = ::pread(file.fd, bytes.data() + done, count - done,
                            static_cast<off_t>(start + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;  // error, or the file shrank
        done += static_cast<uint64_t>(n);
    }
    return partial_response(mime, ByteSpan{start, end}, length, std::move(bytes));
}

}  // namespace brindal
