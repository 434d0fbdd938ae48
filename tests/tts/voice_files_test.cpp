/*
 * Checks the JSON readers for a voice's configuration, style and indexer files. Each fault becomes
 * "<path>: " followed by a message naming the field or type, plus the line and column where the
 * reader stopped. Tables of broken texts are written in turn to one temporary file and read back
 * with read_config, read_style or read_indexer.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/fixtures.h"
#include "supertonic/voice_files.h"

using namespace brindal::supertonic;

namespace {

// These are valid records used to build longer configuration texts; the accepted case checks that
// sample_rate 1 and latent_dim 4 come through.
const char* kAe = R"({"sample_rate": 1, "base_chunk_size": 8})";
const char* kTtl = R"({"chunk_compress_factor": 2, "latent_dim": 4})";

struct Case {
    const char* name;
    std::string text;
    std::string expected;  // after "<path>: "; empty: the file is accepted
};

// Each file's faults: the text after the path, with the place in the file.
// Columns count characters, so the Korean key counts two.
TEST(VoiceFiles, FaultsNameTheFieldAndThePlace) {
    testsupport::TempDir dir;
    const auto file = dir / "voice.json";
    // Known keys may not repeat at any depth, but unknown keys may. A repeat is reported at the
    // end of the repeated key, for example column 39 for the second sample_rate. Empty input
    // reports column 0, and the 65th bracket is one level too deep.
    const std::vector<Case> config = {
        {"repeated inner key", R"({"ae": {"sample_rate": 1, "sample_rate": 2}})",
         "duplicate field `sample_rate` at line 1 column 39"},
        {"repeated record on line 4",
         std::string("{\n  \"ae\": ") + kAe + ",\n  \"ttl\": " + kTtl + ",\n  \"ttl\": {}\n}",
         "duplicate field `ttl` at line 4 column 7"},
        {"after Korean", std::string(R"({"음성": 1, "ae": {"sample_rate": 1, "base_chunk_size": 8}, "ae": 0})"),
         "duplicate field `ae` at line 1 column 62"},
        {"missing record", R"({"ae": {"sample_rate": 1, "base_chunk_size": 8}})", "missing field `ttl` at line 1 column 48"},
        {"wrong type", R"({"ae": [], "ttl": {}})", "invalid type: sequence, expected struct RawAe at line 1 column 9"},
        {"negative", R"({"ae": {"sample_rate": -1, "base_chunk_size": 8}})",
         "invalid value: integer `-1`, expected u32 at line 1 column 25"},
        {"syntax", "{not json",
         "syntax error while parsing object key - invalid literal; last read: '{no'; expected string literal at line 1 "
         "column 3"},
        {"cut short", R"({"ae": 1)", "syntax error while parsing object - unexpected end of input; expected '}' at line 1 column 8"},
        {"empty", "", "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 1 column 0"},
        {"too deep", std::string(100, '['), "nesting deeper than 64 levels at line 1 column 65"},
        {"unknown keys may repeat", std::string(R"({"x": 1, "x": 2, "ae": )") + kAe + R"(, "ttl": )" + kTtl + "}", ""},
    };
    // An empty expectation marks a text that must load.
    for (const auto& c : config) {
        testsupport::write_file(file, c.text);
        auto r = read_config(file);
        if (c.expected.empty()) {
            ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
            EXPECT_EQ(r->sample_rate, 1u);
            EXPECT_EQ(r->latent_dim, 4u);
            continue;
        }
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error(), file.string() + ": " + c.expected) << c.name;
    }

    const std::string dp = R"("style_dp": {"dims": [1, 1, 1], "data": [[[1]]]})";
    // In the first case, the first empty style_ttl fails for its missing dims at its closing
    // brace, column 16, before the repeat is ever reached.
    const std::vector<Case> style = {
        {"repeated component", R"({"style_ttl": {}, "style_ttl": {}})", "missing field `dims` at line 1 column 16"},
        {"repeated dims", R"({"style_ttl": {"dims": [1, 1, 1], "dims": [1, 1, 1], "data": [[[1]]]}, )" + dp + "}",
         "duplicate field `dims` at line 1 column 40"},
        {"repeated style", R"({"style_ttl": {"dims": [1, 1, 1], "data": [[[1]]]}, "style_ttl": 0, )" + dp + "}",
         "duplicate field `style_ttl` at line 1 column 63"},
        {"not a number", "{\"style_ttl\": {\"dims\": [1, 1, 2],\n \"data\": [[[1, true]]]}, " + dp + "}",
         "invalid type: boolean `true`, expected f32 at line 2 column 19"},
    };
    for (const auto& c : style) {
        testsupport::write_file(file, c.text);
        auto r = read_style(file);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error(), file.string() + ": " + c.expected) << c.name;
    }

    // Indexer entries must fit a signed 64-bit integer: 2^64 − 1 is refused, and a top level that
    // is not a list is refused too.
    const std::vector<Case> indexer = {
        {"string", R"([0, 1, "x"])", "invalid type: string \"x\", expected i64 at line 1 column 10"},
        {"beyond i64", "[18446744073709551615]",
         "invalid value: integer `18446744073709551615`, expected i64 at line 1 column 21"},
        {"not a list", "7", "invalid type: integer `7`, expected a sequence at line 1 column 1"},
    };
    for (const auto& c : indexer) {
        testsupport::write_file(file, c.text);
        auto r = read_indexer(file);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error(), file.string() + ": " + c.expected) << c.name;
    }
    // The largest i64 and negative ids load unchanged.
    testsupport::write_file(file, "[5, -1, 9223372036854775807]");
    auto ids = read_indexer(file);
    ASSERT_TRUE(ids.ok()) << ids.error();
    EXPECT_EQ(*ids, (std::vector<int64_t>{5, -1, 9223372036854775807}));
}

}  // namespace
