/*
 * Tests how open_any turns a zip holding publication.json into a book. The reading order, metadata
 * and resources come from the JSON, and missing or ill-typed fields fall back to fixed values.
 * Cases with no usable reading order, or with malformed JSON, must fail with fixed error texts
 * instead of returning a partial book. The helpers parse_w3c_duration, w3c_link and w3c_name are
 * also called directly, so each conversion rule is checked once in isolation and once through the
 * whole book.
 */
#include <gtest/gtest.h>

#include "pubcore/book.h"
#include "pubcore/formats.h"
#include "pubcore/manifest.h"
#include "support/fixtures.h"

namespace {

using nlohmann::json;
using testsupport::TempDir;

// The archive holds only publication.json and audio/1.mp3, so reading-order entries such as
// audio/2.mp3 have no file behind them; the expected manifest still lists them, because building
// it does not look them up.
pubcore::Result<pubcore::Book> open_lpf(const TempDir& dir, const std::string& publication) {
    const auto path = dir / "book.lpf";
    testsupport::write_zip(path, {{"publication.json", publication}, {"audio/1.mp3", "ID3"}});
    return pubcore::open_any(path.string());
}

}  // namespace

TEST(Lpf, AudiobookWithDurations) {
    TempDir dir;
    auto book = open_lpf(dir, R"({
      "@context": ["https://schema.org", "https://www.w3.org/ns/pub-context"],
      "conformsTo": "https://www.w3.org/TR/audiobooks/",
      "id": "urn:isbn:123",
      "name": [{"language": "en", "value": "Flatland"}],
      "inLanguage": "en",
      "duration": "PT1H",
      "readingOrder": [
        {"url": "audio/1.mp3", "encodingFormat": "audio/mpeg", "name": "Part one", "duration": "PT1H2M3.5S"},
        {"url": "audio/2.mp3", "duration": "pt90s"},
        {"url": "audio/3.M4A", "name": {"value": "Part three"}, "duration": "P1DT2H"},
        "audio/4.ogg",
        {"name": "no url"},
        42
      ],
      "resources": [{"url": "cover.jpg", "encodingFormat": "", "rel": "cover"}],
      "links": [{"url": "ignored.html"}]
    })");
    ASSERT_TRUE(book.ok()) << book.error();
    const auto& m = book->manifest;
    EXPECT_EQ(m["metadata"]["title"], "Flatland");
    EXPECT_EQ(m["metadata"]["identifier"], "urn:isbn:123");
    EXPECT_EQ(m["metadata"]["language"], "en");
    EXPECT_EQ(m["metadata"]["conformsTo"], pubcore::kAudiobookProfile);
    // How the expected list is reached: 1H2M3.5S is 3600 + 120 + 3.5 = 3723.5 seconds, and the
    // lower-case pt90s is still accepted. The item with P1DT2H keeps no duration, because day
    // parts are refused. A bare string becomes an href. Items with no url, and the number 42, are
    // dropped. A missing encodingFormat falls back to the type of the extension, and the
    // upper-case M4A falls back to octet-stream.
    EXPECT_EQ(m["readingOrder"], json::parse(R"([
        {"href": "audio/1.mp3", "type": "audio/mpeg", "title": "Part one", "duration": 3723.5},
        {"href": "audio/2.mp3", "type": "audio/mpeg", "duration": 90.0},
        {"href": "audio/3.M4A", "type": "application/octet-stream", "title": "Part three"},
        {"href": "audio/4.ogg", "type": "audio/ogg"}])"));
    // A present but empty encodingFormat stays "" and is not guessed, rel is dropped, and the
    // links array plays no part here because resources is present.
    EXPECT_EQ(m["resources"], json::parse(R"([{"href": "cover.jpg", "type": ""}])"));
    EXPECT_FALSE(m.contains("toc"));
    // Audiobooks get the empty positions list rather than a synthesized one.
    EXPECT_EQ(book->positions, pubcore::empty_positions());
    EXPECT_EQ(m["links"][0]["href"], "manifest.json");
}

TEST(Lpf, TitleLanguageIdentifierAndResourceFallbacks) {
    struct Case {
        std::string extra;  // keys added beside a valid reading order
        std::string title, language, identifier;
        json resources;
    };
    TempDir dir;
    const std::string path = (dir / "book.lpf").string();
    // No case gives an id string, so the identifier falls back to the archive path each time. In
    // the name array, the first string found wins, even one nested inside an inner array.
    // Non-string names and languages give the defaults. links become resources only when the
    // resources key is absent; an explicit null gives an empty list.
    const std::vector<Case> cases = {
        {R"("name": "")", "", "und", path, json::array()},
        {R"("name": {"language": "en"})", "Audiobook", "und", path, json::array()},
        {R"("name": [3, {"value": 4}, ["inner"], "outer"])", "inner", "und", path, json::array()},
        {R"("name": 7, "inLanguage": ["en", "fr"], "id": 12)", "Audiobook", "und", path, json::array()},
        {R"("resources": null, "links": ["a.css"])", "Audiobook", "und", path, json::array()},
        {R"("links": ["a.css", {"url": "b.json", "name": "B"}])", "Audiobook", "und", path,
         json::parse(R"([{"href": "a.css", "type": "text/css"},
                         {"href": "b.json", "type": "application/json", "title": "B"}])")},
    };
    for (const auto& c : cases) {
        auto book = open_lpf(dir, "{" + c.extra + R"(, "readingOrder": ["audio/1.mp3"]})");
        ASSERT_TRUE(book.ok()) << c.extra << ": " << book.error();
        const auto& md = book->manifest["metadata"];
        EXPECT_EQ(md["title"], c.title) << c.extra;
        EXPECT_EQ(md["language"], c.language) << c.extra;
        EXPECT_EQ(md["identifier"], c.identifier) << c.extra;
        EXPECT_EQ(book->manifest["resources"], c.resources) << c.extra;
    }
}

TEST(Lpf, Errors) {
    TempDir dir;
    // Every case lacks a usable reading order: it is empty, every item is unusable, it is not an
    // array, it is missing, or the document is not an object. All of them give the same error
    // text.
    for (const char* pub : {R"({"readingOrder": []})", R"({"readingOrder": [{"name": "x"}, {"url": 3}]})",
                            R"({"readingOrder": "a.mp3"})", R"({"name": "x"})", "[]"}) {
        auto book = open_lpf(dir, pub);
        ASSERT_FALSE(book.ok()) << pub;
        EXPECT_EQ(book.error(), "LPF readingOrder 비어 있음") << pub;
    }
    auto broken = open_lpf(dir, "{name");
    ASSERT_FALSE(broken.ok());
    // Only the prefix is fixed; the parser's own message follows it.
    EXPECT_EQ(broken.error().rfind("publication.json 파싱 실패: ", 0), 0u) << broken.error();
}

TEST(Lpf, Durations) {
    // A trailing number with no unit is dropped, so PT30 is 0 and PT1M30 is 60. The PT prefix is
    // accepted only as PT or pt, so Pt and pT fail. A number needs at least one digit, so .5 and
    // 5. pass but . fails. Spaces, day parts, unknown units and repeated decimal points are
    // refused.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"PT1H2M3.5S", 3723.5}, {"pt90s", 90}, {"PT30", 0}, {"PT", 0}, {"PT1h1m", 3660},
        {"PT.5S", 0.5},         {"PT5.S", 5},  {"PT1M30", 60},
        {"P1DT2H", std::nullopt}, {"Pt5S", std::nullopt},  {"pT5S", std::nullopt}, {"PT5X", std::nullopt},
        {"PTH", std::nullopt},    {"PT1.2.3S", std::nullopt}, {"PT.S", std::nullopt}, {"PT 5S", std::nullopt},
        {"P", std::nullopt},      {"", std::nullopt},
    };
    for (const auto& [text, seconds] : cases) EXPECT_EQ(pubcore::parse_w3c_duration(text), seconds) << text;
}

TEST(Lpf, LinkAndNameValues) {
    // Extension lookup is case-sensitive, so MP3 gives octet-stream. A non-string encodingFormat
    // is ignored in favour of the extension, the %20 escape stays in the href, and a bare PT gives
    // duration 0.0.
    EXPECT_EQ(pubcore::w3c_link(json("a/b.MP3")), json::parse(R"({"href": "a/b.MP3", "type": "application/octet-stream"})"));
    EXPECT_EQ(pubcore::w3c_link(json::parse(R"({"url": "x%20y.mp3", "encodingFormat": 5, "duration": "PT"})")),
              json::parse(R"({"href": "x%20y.mp3", "type": "audio/mpeg", "duration": 0.0})"));
    EXPECT_EQ(pubcore::w3c_link(json::parse(R"({"url": "a.mp3", "name": {"value": 1}})")),
              json::parse(R"({"href": "a.mp3", "type": "audio/mpeg"})"));
    for (const char* none : {"null", "true", "3", "[\"a.mp3\"]", "{}"})
        EXPECT_EQ(pubcore::w3c_link(json::parse(none)), std::nullopt) << none;
    // w3c_name skips entries whose value is not a string, and returns nullopt when no entry has
    // one.
    EXPECT_EQ(pubcore::w3c_name(json::parse(R"([{"value": 1}, {"value": "v"}])")), "v");
    EXPECT_EQ(pubcore::w3c_name(json::parse("[]")), std::nullopt);
}

TEST(Lpf, DeeplyNestedJsonIsRefusedNotCrashed) {
    TempDir dir;
    // A hundred thousand nested arrays would risk the stack during recursive parsing; the depth
    // limit of 512 turns this into an ordinary parse error.
    auto deep = open_lpf(dir, R"({"readingOrder": ["a.mp3"], "name": )" + std::string(100000, '[') +
                                  std::string(100000, ']') + "}");
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error(), "publication.json 파싱 실패: nested deeper than 512 levels");
}
