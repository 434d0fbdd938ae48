/*
 * Opens Readium web publication packages, built as zip files with manifest.json ahead of the other
 * entries, through open_any and checks what the Book holds. When the reading order is all HTML or
 * XHTML, the manifest keeps its own links except a self link written as a plain string and the old
 * position list; the package's own two links are appended, and positions are weighed from each
 * entry's size. Any other reading order gets the empty position list. A missing or empty reading
 * order, broken JSON or JSON nested too deep fails with a fixed message.
 */
#include <gtest/gtest.h>

#include "pubcore/book.h"
#include "pubcore/formats.h"
#include "pubcore/manifest.h"
#include "support/fixtures.h"

namespace {

using nlohmann::json;
using testsupport::TempDir;

// Every call writes to the same path in dir, with manifest.json put ahead of the extra entries.
pubcore::Result<pubcore::Book> open_package(const TempDir& dir, const std::string& manifest,
                                            std::vector<testsupport::ZipFixtureEntry> more = {}) {
    more.insert(more.begin(), {"manifest.json", manifest});
    const auto path = dir / "package.webpub";
    testsupport::write_zip(path, more);
    return pubcore::open_any(path.string());
}

}  // namespace

TEST(Rwpm, HtmlReadingOrderGetsPositionsAndOurLinks) {
    TempDir dir;
    const std::string manifest = R"({
      "@context": "https://readium.org/webpub-manifest/context.jsonld",
      "metadata": {"title": "Package", "identifier": "urn:p", "conformsTo": "urn:own"},
      "links": [
        {"rel": "self", "href": "https://example.com/old.json", "type": "application/webpub+json"},
        {"rel": ["self"], "href": "alternate.json"},
        {"rel": "http://readium.org/position-list", "href": "old-positions.json"},
        {"rel": "cover", "href": "cover.jpg"}
      ],
      "readingOrder": [
        {"href": "text/c%201.html", "type": "text/html"},
        {"href": "text/c2.xhtml#top", "type": "application/xhtml+xml"}
      ],
      "toc": [{"href": "text/c%201.html", "title": "One"}]
    })";
    // The entry name holds a real space where the manifest's href writes %20, so the href is
    // decoded to find the file.
    auto book = open_package(dir, manifest,
                             {{"text/c 1.html", std::string(3000, 'a')}, {"text/c2.xhtml", std::string(100, 'b')}});
    ASSERT_TRUE(book.ok()) << book.error();

    auto expected = json::parse(manifest);
    // Only the string rel "self" with an outside href and the old position list are dropped. The
    // array rel, the cover and their order stay, and the package's own self and position-list
    // links come last.
    expected["links"] = json::parse(R"([
        {"rel": ["self"], "href": "alternate.json"},
        {"rel": "cover", "href": "cover.jpg"},
        {"href": "manifest.json", "rel": "self", "type": "application/webpub+json"},
        {"href": "positions.json", "rel": "http://readium.org/position-list",
         "type": "application/vnd.readium.position-list+json"}])");
    EXPECT_EQ(book->manifest, expected);

    // 3,000 bytes weigh 2 positions, the small file 1 (its fragment dropped
    // to find the entry, the href copied as written).
    const auto& positions = book->positions;
    EXPECT_EQ(positions["total"], 3);
    ASSERT_EQ(positions["positions"].size(), 3u);
    EXPECT_EQ(positions["positions"][1]["href"], "text/c%201.html");
    // The second position of a two-position file starts halfway through it, so its progression is
    // 0.5.
    EXPECT_EQ(positions["positions"][1]["locations"]["progression"], 0.5);
    EXPECT_EQ(positions["positions"][2]["href"], "text/c2.xhtml#top");
    EXPECT_EQ(positions["positions"][2]["locations"]["position"], 3);
    EXPECT_EQ(book->source.kind, pubcore::Source::Kind::Zip);
}

TEST(Rwpm, NonHtmlReadingOrderGetsTheEmptyList) {
    // Each order fails the HTML test in one way: pictures only, HTML mixed with a picture, no
    // type, a number as the type, a type in other case, or a bare string as the link.
    const char* orders[] = {
        R"([{"href": "p1.jpg", "type": "image/jpeg"}, {"href": "p2.jpg", "type": "image/jpeg"}])",
        R"([{"href": "c.html", "type": "text/html"}, {"href": "p.png", "type": "image/png"}])",
        R"([{"href": "c.html"}])",
        R"([{"href": "c.html", "type": 3}])",
        R"([{"href": "c.html", "type": "text/HTML"}])",
        R"(["c.html"])",
    };
    TempDir dir;
    for (const char* order : orders) {
        auto book = open_package(dir, std::string(R"({"readingOrder": )") + order + "}");
        ASSERT_TRUE(book.ok()) << order << ": " << book.error();
        EXPECT_EQ(book->positions, pubcore::empty_positions()) << order;
        EXPECT_EQ(book->manifest["readingOrder"], json::parse(order));
    }
}

TEST(Rwpm, Errors) {
    TempDir dir;
    // A reading order that is empty or an object, one that is missing, and a top level that is an
    // array or null all give the same message.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"readingOrder": []})", "readingOrder 비어 있음"},
        {R"({"readingOrder": {}})", "readingOrder 비어 있음"},
        {R"({"metadata": {}})", "readingOrder 비어 있음"},
        {R"([{"readingOrder": [{"href": "a.html"}]}])", "readingOrder 비어 있음"},
        {"null", "readingOrder 비어 있음"},
    };
    for (const auto& [manifest, error] : cases) {
        auto book = open_package(dir, manifest);
        ASSERT_FALSE(book.ok()) << manifest;
        EXPECT_EQ(book.error(), error) << manifest;
    }
    // Truncated JSON gives the parse-failure prefix followed by the parser's own text, which must
    // not be empty.
    auto broken = open_package(dir, "{\"readingOrder\": [");
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().rfind("manifest.json 파싱 실패: ", 0), 0u) << broken.error();
    EXPECT_GT(broken.error().size(), std::string("manifest.json 파싱 실패: ").size());
}

TEST(Rwpm, DeeplyNestedJsonIsRefusedNotCrashed) {
    TempDir dir;
    const int n = 200000;
    // Builds 200,000 levels of arrays inside the manifest, far past the 512 levels the message
    // names.
    auto deep = open_package(dir, R"({"readingOrder": [{"href": "a.html"}], "x": )" + std::string(n, '[') +
                                      std::string(n, ']') + "}");
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error(), "manifest.json 파싱 실패: nested deeper than 512 levels");

    // Brackets inside strings are text, not nesting.
    auto brackets = open_package(dir, R"({"readingOrder": [{"href": "a.html", "title": ")" + std::string(n, '[') +
                                          R"(\"{"}], "y": [[[1]]]})");
    ASSERT_TRUE(brackets.ok()) << brackets.error();
    EXPECT_EQ(brackets->manifest["y"], nlohmann::json::parse("[[[1]]]"));
}
