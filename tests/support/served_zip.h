// A ZIP book made current for the "epub" scheme in a temporary folder, and the
// requests the serving tests send it.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "lib/app/serve_token.h"
#include "lib/serve/epub_server.h"
#include "support/fixtures.h"
#include "support/zip_writer.h"

namespace testsupport {

struct ServedZip {
    // `path` is built from `dir` in its initialiser, so `dir` must stay declared before it.
    TempDir dir;
    std::string path = (dir / "book.zip").string();
    brindal::CurrentBook current;
    brindal::LastInflatedEntry kept;

    explicit ServedZip(const std::vector<zip::Entry>& entries) {
        write(entries);
        // The book is a ZIP source at `path`, with every other field left empty.
        current.book = pubcore::Book{pubcore::Source::zip(path), {}, {}, {}, {}};
    }
    // Rewrites the same path, so `current` sees the new bytes without being rebuilt.
    void write(const std::vector<zip::Entry>& entries) { write_file(path, zip::build(entries).bytes); }
    brindal::SchemeRequest request(const std::string& href, std::optional<std::string> range = std::nullopt) {
        brindal::SchemeRequest req;
        // The URI is protocol_base() plus the href, and a Range header is added only when one is
        // given.
        req.uri = brindal::protocol_base() + href;
        if (range) req.headers.emplace_back("Range", *range);
        return req;
    }
    brindal::SchemeResponse get(const std::string& href, std::optional<std::string> range = std::nullopt) {
        // `kept` is passed to every request, so whatever it holds carries over between requests in
        // one test.
        return brindal::handle_epub_request(request(href, std::move(range)), current, kept);
    }
    brindal::ResourceRead read(const std::string& href) {
        auto routed = brindal::route_epub_request(request(href), current);
        EXPECT_TRUE(std::holds_alternative<brindal::ResourceRead>(routed)) << href;
        // If routing answered something other than a ResourceRead, the EXPECT above records it and
        // std::get then throws bad_variant_access.
        return std::get<brindal::ResourceRead>(std::move(routed));
    }
};

}  // namespace testsupport
