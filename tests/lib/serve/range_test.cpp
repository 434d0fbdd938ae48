// The Range grammar, answered alike from memory (a coded or compressed ZIP
// entry), from the span of a stored ZIP entry, from the kept inflated entry
// and straight from a plain file (a PDF source).
#include <gtest/gtest.h>

#include "lib/serve/epub_server.h"
#include "lib/serve/range.h"
#include "lib/app/serve_token.h"
#include "support/fixtures.h"
#include "support/header_value.h"

using namespace brindal;
using testsupport::header;
using testsupport::TempDir;

namespace {

// Cycles the lowercase alphabet over 1000 bytes, so a slice's content depends on where it starts:
// byte 990 is 'a' + 990 % 26 = 'c'. A body taken from the wrong offset therefore fails the
// comparison.
std::string thousand_bytes() {
    std::string s(1000, '\0');
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
}

// When no kept entry is passed, a fresh local LastInflatedEntry is used and dropped after the
// call, so nothing carries over from one request to the next. The Range header is added only when
// one is given.
SchemeResponse get(CurrentBook& current, const std::string& sub, std::optional<std::string> range,
                   LastInflatedEntry* kept = nullptr) {
    SchemeRequest req;
    req.uri = protocol_base() + sub;
    req.headers = {{"Origin", "app://localhost"}};
    if (range) req.headers.emplace_back("Range", *range);
    LastInflatedEntry fresh;
    return handle_epub_request(req, current, kept ? *kept : fresh);
}

// One row of the grammar table: the Range header sent and the status, Content-Range and
// Content-Length expected back.
struct RangeCase {
    std::string range;
    int status;
    std::string content_range;  // "<none>" for a full answer
    std::string length;
};

// Expected readings, as the rows show: a suffix longer than the body ("-5000") clamps to all of
// it. A start at or past the size (1000-, UINT64_MAX-), a reversed pair, "-0" and any other unit
// give 200. An unparsable start (x, " 1", 2^64) reads as 0, and an unparsable end (99,200-299 or
// 2-3) reads as the last byte.
const RangeCase kCases[] = {
    {"bytes=0-0", 206, "bytes 0-0/1000", "1"},
    {"bytes=990-2000", 206, "bytes 990-999/1000", "10"},
    {"bytes=-10", 206, "bytes 990-999/1000", "10"},
    {"bytes=-5000", 206, "bytes 0-999/1000", "1000"},
    {"bytes=-0", 200, "<none>", "1000"},
    {"bytes=-", 200, "<none>", "1000"},
    {"bytes=1000-", 200, "<none>", "1000"},
    {"bytes=500-100", 200, "<none>", "1000"},
    {"bytes=x-5", 206, "bytes 0-5/1000", "6"},
    {"bytes=+3-+4", 206, "bytes 3-4/1000", "2"},
    {"bytes=5", 206, "bytes 5-999/1000", "995"},
    {"bytes=10-", 206, "bytes 10-999/1000", "990"},
    {"bytes=0-99,200-299", 206, "bytes 0-999/1000", "1000"},
    {"bytes=1-2-3", 206, "bytes 1-999/1000", "999"},
    {"bytes= 1-2", 206, "bytes 0-2/1000", "3"},
    {"bytes=18446744073709551616-", 206, "bytes 0-999/1000", "1000"},
    {"bytes=18446744073709551615-", 200, "<none>", "1000"},
    {"items=0-5", 200, "<none>", "1000"},
    {"Bytes=0-5", 200, "<none>", "1000"},
    {"bytes", 200, "<none>", "1000"},
    {"bytes=", 200, "<none>", "1000"},
};

}  // namespace

// The digits may carry one leading plus. UINT64_MAX is the largest value taken; 2^64 and anything
// with a sign, space or letter yield no value.
TEST(Range, NumbersAreDigitsWithOptionalPlus) {
    EXPECT_EQ(parse_range_number("0"), 0u);
    EXPECT_EQ(parse_range_number("+12"), 12u);
    EXPECT_EQ(parse_range_number("18446744073709551615"), UINT64_MAX);
    for (auto bad : {"", "+", "-1", " 1", "1 ", "1a", "18446744073709551616", "++1"})
        EXPECT_FALSE(parse_range_number(bad).has_value()) << bad;
}

TEST(Range, GrammarIsTheSameFromEverySource) {
    TempDir dir;
    const std::string data = thousand_bytes();
    testsupport::write_zip(dir / "book.zip", {{"deflated.pdf", data, 8}, {"stored.pdf", data, 0}});
    testsupport::write_file(dir / "doc.pdf", data);

    CurrentBook zip_book, file_book, memory_book;
    zip_book.book = pubcore::Book{pubcore::Source::zip((dir / "book.zip").string()), {}, {}, {}, {}};
    file_book.book = pubcore::Book{pubcore::Source::file((dir / "doc.pdf").string()), {}, {}, {}, {}};
    memory_book.book = pubcore::Book{pubcore::Source::zip((dir / "book.zip").string()), {}, {}, {{"memory.pdf", data}}, {}};
    // Shared by every row, so later rows may be answered from what an earlier request kept rather
    // than from a fresh inflate.
    LastInflatedEntry kept_across_the_table;

    struct Source {
        const char* what;
        CurrentBook* book;
        const char* href;
        LastInflatedEntry* kept;  // null: a fresh one for every request
    } sources[] = {
        {"deflated ZIP entry, inflated for each request", &zip_book, "deflated.pdf", nullptr},
        {"deflated ZIP entry, kept between requests", &zip_book, "deflated.pdf", &kept_across_the_table},
        {"stored ZIP entry, read by span", &zip_book, "stored.pdf", nullptr},
        {"in-memory document", &memory_book, "memory.pdf", nullptr},
    };
    // The plain file answers first and is checked against the table. Every other source must then
    // match it exactly.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.range);
        auto from_file = get(file_book, "doc.pdf", c.range);
        EXPECT_EQ(from_file.status, c.status);
        EXPECT_EQ(header(from_file, "Content-Range"), c.content_range);
        EXPECT_EQ(header(from_file, "Content-Length"), c.length);
        EXPECT_EQ(header(from_file, "Accept-Ranges"), "bytes");
        EXPECT_EQ(from_file.body.size(), std::stoul(c.length));
        if (c.status == 206) {
            // substr(6) skips "bytes ", and stoul stops at the dash: "bytes 990-999/1000" gives
            // 990.
            auto first = std::stoul(c.content_range.substr(6));
            EXPECT_EQ(from_file.body, data.substr(first, from_file.body.size()));
        }
        for (const auto& s : sources) {
            SCOPED_TRACE(s.what);
            auto from_zip = get(*s.book, s.href, c.range, s.kept);
            EXPECT_EQ(from_zip.status, from_file.status);
            // HeaderList is compared as a list, so the header order must match too, not just the
            // values.
            EXPECT_EQ(from_zip.headers, from_file.headers);
            EXPECT_EQ(from_zip.body, from_file.body);
        }
    }
}

// Content-Range sits between Accept-Ranges and Content-Length and appears only in the 206 answer.
// "bytes=1-" on "abc" gives 1-2/3 with a length of 2.
TEST(Range, HeaderSetsInOrder) {
    auto full = range_response("text/css", "abc", std::nullopt);
    EXPECT_EQ(full.status, 200);
    EXPECT_EQ(full.headers, (HeaderList{{"Access-Control-Expose-Headers", "*"},
                                         {"Content-Type", "text/css"},
                                         {"Accept-Ranges", "bytes"},
                                         {"Content-Length", "3"}}));
    auto part = range_response("text/css", "abc", "bytes=1-");
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.headers, (HeaderList{{"Access-Control-Expose-Headers", "*"},
                                         {"Content-Type", "text/css"},
                                         {"Accept-Ranges", "bytes"},
                                         {"Content-Range", "bytes 1-2/3"},
                                         {"Content-Length", "2"}}));
    EXPECT_EQ(part.body, "bc");
}

// With a size of 0 no range can be satisfied, so every header, including "bytes=0-", gets the
// whole empty body with 200. Content-Length is expected as the last header.
TEST(Range, EmptyBodyIsAlwaysWhole) {
    for (auto r : {"bytes=0-0", "bytes=-1", "bytes=0-", "bytes=-0"}) {
        auto a = range_response("text/plain", "", std::string(r));
        EXPECT_EQ(a.status, 200) << r;
        EXPECT_EQ(a.headers.back(), (std::pair<std::string, std::string>{"Content-Length", "0"}));
    }
}

// These headers include some that the lenient table still answers (bytes=x-5 as 0-5). No value
// here therefore marks a refusal by the stricter reading, as well as a missing file or a
// directory.
TEST(Range, DirectFileAnswersOnlyWhereItsStricterReadingSucceeds) {
    TempDir dir;
    testsupport::write_file(dir / "f.pdf", thousand_bytes());
    const std::string path = (dir / "f.pdf").string();
    for (auto r : {"bytes=x-5", "bytes=-", "bytes=-x", "bytes=+-3", "bytes=500-100", "bytes=1000-", "items=0-1"})
        EXPECT_FALSE(file_range_response(path, "application/pdf", r).has_value()) << r;
    EXPECT_FALSE(file_range_response((dir / "missing.pdf").string(), "application/pdf", "bytes=0-0"));
    EXPECT_FALSE(file_range_response(dir.path().string(), "application/pdf", "bytes=0-0"));
    auto a = file_range_response(path, "application/pdf", "bytes=2-4");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->body, "cde");
}

// The two bytes after "0-1" are non-ASCII, so the header is ignored and the whole 1000 bytes come
// back with 200 rather than a two-byte part.
TEST(Range, NonAsciiRangeHeaderIsIgnored) {
    TempDir dir;
    testsupport::write_file(dir / "f.pdf", thousand_bytes());
    CurrentBook cb;
    cb.book = pubcore::Book{pubcore::Source::file((dir / "f.pdf").string()), {}, {}, {}, {}};
    auto a = get(cb, "f.pdf", std::string("bytes=0-1\xC3\xA9"));
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body.size(), 1000u);
}
