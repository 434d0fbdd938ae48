// The publication manifest and the positions list.
#include <gtest/gtest.h>

#include <map>

#include "pubcore/manifest.h"

using nlohmann::json;
using pubcore::manifest_json;
using pubcore::synth_positions;

namespace {

// The map is moved into the lambda, so the returned SizeSource owns its table. A path missing from
// the table gives nullopt, the same answer as an entry with no known size.
pubcore::SizeSource sizes_from(std::map<std::string, uint64_t> table) {
    return [table = std::move(table)](const std::string& path) -> std::optional<uint64_t> {
        auto it = table.find(path);
        if (it == table.end()) return std::nullopt;
        return it->second;
    };
}

json item(const std::string& href) { return {{"href", href}, {"type", "application/xhtml+xml"}}; }

// A failed synth_positions becomes a test failure and returns null JSON, so the comparisons that
// follow fail rather than dereference an error result.
json positions_of(const json& order, const pubcore::SizeSource& sizes) {
    auto p = synth_positions(order, sizes);
    EXPECT_TRUE(p.ok()) << p.error();
    return p.ok() ? *p : json();
}

}  // namespace

TEST(Positions, EmptyReadingOrder) {
    EXPECT_EQ(positions_of(json::array(), sizes_from({})).dump(), R"({"positions":[],"total":0})");
    EXPECT_EQ(pubcore::empty_positions().dump(), R"({"positions":[],"total":0})");
}

// 3000 bytes hold 2 whole kibibytes (3000 / 1024 = 2), giving two positions. Progression within
// the item is index / 2, so 0 and 0.5, and totalProgression is the same here because there is only
// one item.
TEST(Positions, OneItemOfThreeThousandBytes) {
    auto p = positions_of(json::array({item("a.xhtml")}), sizes_from({{"a.xhtml", 3000}}));
    json want = {
        {"positions",
         json::array({
             {{"href", "a.xhtml"},
              {"type", "application/xhtml+xml"},
              {"locations", {{"position", 1}, {"progression", 0.0}, {"totalProgression", 0.0}}}},
             {{"href", "a.xhtml"},
              {"type", "application/xhtml+xml"},
              {"locations", {{"position", 2}, {"progression", 0.5}, {"totalProgression", 0.5}}}},
         })},
        {"total", 2}};
    EXPECT_EQ(p, want);
    // The numeric kinds are checked as well as the values, because 0.0 and 0 compare equal but
    // serialize differently.
    EXPECT_TRUE(p["total"].is_number_unsigned());
    EXPECT_TRUE(p["positions"][0]["locations"]["position"].is_number_integer());
    EXPECT_TRUE(p["positions"][0]["locations"]["progression"].is_number_float());
    EXPECT_TRUE(p["positions"][0]["locations"]["totalProgression"].is_number_float());
}

TEST(Positions, WeightsByWholeKibibytes) {
    struct Case {
        std::optional<uint64_t> size;
        uint64_t weight;
    } cases[] = {{std::nullopt, 1}, {0, 1}, {1023, 1}, {1024, 1}, {2047, 1}, {2048, 2},
                 {3071, 2},         {3072, 3}, {10240, 10}, {1ull << 40, pubcore::kMaxPositionsPerItem}};
    for (const auto& c : cases) {
        std::map<std::string, uint64_t> table;
        if (c.size) table["x.xhtml"] = *c.size;
        auto p = positions_of(json::array({item("x.xhtml")}), sizes_from(table));
        EXPECT_EQ(p["total"], c.weight) << (c.size ? std::to_string(*c.size) : "missing");
        EXPECT_EQ(p["positions"].size(), c.weight);
    }
}

TEST(Positions, CountsOnAcrossItemsAndRepeats) {
    // Same file twice, a missing entry, an item without href/type, and an
    // href with a fragment and escapes (looked up by its container path).
    json order = json::array({item("a.xhtml"), item("a.xhtml"), item("gone.xhtml"), json::object(),
                              item("b%20c.xhtml#x")});
    auto p = positions_of(order, sizes_from({{"a.xhtml", 2048}, {"b c.xhtml", 4096}, {"", 9999}}));
    // The weights are: 2048 bytes gives 2 for each copy of a.xhtml, the missing gone.xhtml gives
    // 1, the empty item gives 1, and "b c.xhtml" at 4096 bytes gives 4. That is 10 in all.
    // Positions are numbered from 1 across the whole list.
    ASSERT_EQ(p["total"], 2 + 2 + 1 + 1 + 4);
    const auto& list = p["positions"];
    ASSERT_EQ(list.size(), 10u);
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i]["locations"]["position"], i + 1);
        // totalProgression is the zero-based index divided by the total, so the i-th entry is i /
        // 10.
        EXPECT_DOUBLE_EQ(list[i]["locations"]["totalProgression"].get<double>(), i / 10.0);
    }
    // Entry 1 is the second half of the first a.xhtml (1 / 2). Entry 2 begins the repeated copy,
    // so its progression restarts at 0.
    EXPECT_DOUBLE_EQ(list[1]["locations"]["progression"].get<double>(), 0.5);
    EXPECT_DOUBLE_EQ(list[2]["locations"]["progression"].get<double>(), 0.0);
    EXPECT_TRUE(list[5]["href"].is_null());
    EXPECT_TRUE(list[5]["type"].is_null());
    // The stored href keeps its escape and fragment, even though its size was looked up under the
    // decoded path.
    EXPECT_EQ(list[6]["href"], "b%20c.xhtml#x");
    // Entry 9 is the last of the four positions of "b c.xhtml", so 3 / 4.
    EXPECT_DOUBLE_EQ(list[9]["locations"]["progression"].get<double>(), 0.75);
}

TEST(Positions, WholePublicationIsCappedBeforeAnythingIsBuilt) {
    // Items claiming a terabyte each weigh the per-item maximum; a publication
    // over the whole cap fails at once, however far over it is.
    struct Case {
        size_t huge_items, small_items;
        uint64_t total;
    } cases[] = {{10, 1, pubcore::kMaxPositionsPerPublication + 1}, {11, 0, 1100000}, {100000, 0, 10000000000ull}};
    for (const auto& c : cases) {
        json order = json::array();
        for (size_t i = 0; i < c.huge_items; ++i) order.push_back(item("huge.xhtml"));
        for (size_t i = 0; i < c.small_items; ++i) order.push_back(item("small.xhtml"));
        auto p = synth_positions(order, sizes_from({{"huge.xhtml", 1ull << 40}, {"small.xhtml", 100}}));
        ASSERT_FALSE(p.ok()) << c.total;
        EXPECT_EQ(p.error(), "publication is too large to paginate: " + std::to_string(c.total) +
                                 " positions, the limit is 1000000");
    }
    // Just under the cap is a list like any other.
    json under = json::array({item("huge.xhtml"), item("small.xhtml")});
    // One capped item plus one 100-byte item is 100001, well under the whole-publication limit.
    EXPECT_EQ(positions_of(under, sizes_from({{"huge.xhtml", 1ull << 40}, {"small.xhtml", 100}}))["total"],
              pubcore::kMaxPositionsPerItem + 1);
}

TEST(Manifest, StructureAndKeyOrder) {
    json order = json::array({item("c1.xhtml")});
    json toc = json::array({{{"title", "One"}, {"href", "c1.xhtml"}}});
    auto m = manifest_json("Title", "ko", "urn:x", pubcore::kEpubProfile, order, json::array(), toc);

    std::string text = m.dump();
    // The dump must begin with @context. The top-level and metadata key orders both match the
    // sorted order of nlohmann::json's default object type.
    EXPECT_EQ(text.rfind("{\"@context\":", 0), 0u) << text;
    EXPECT_EQ(m["@context"], "https://readium.org/webpub-manifest/context.jsonld");
    json links = json::array({
        {{"href", "manifest.json"}, {"rel", "self"}, {"type", "application/webpub+json"}},
        {{"href", "positions.json"},
         {"rel", "http://readium.org/position-list"},
         {"type", "application/vnd.readium.position-list+json"}},
    });
    EXPECT_EQ(m["links"], links);
    EXPECT_EQ(m["metadata"].dump(),
              R"({"conformsTo":"https://readium.org/webpub-manifest/profiles/epub","identifier":"urn:x",)"
              R"("language":"ko","title":"Title"})");
    EXPECT_EQ(m["readingOrder"], order);
    EXPECT_EQ(m["resources"], json::array());
    EXPECT_EQ(m["toc"], toc);

    std::vector<std::string> keys;
    for (auto it = m.begin(); it != m.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"@context", "links", "metadata", "readingOrder", "resources", "toc"}));
}

TEST(Manifest, WithoutTocAndEmptyTexts) {
    // manifest_json applies no fallbacks of its own: empty texts stay empty, a nullopt toc leaves
    // out the toc key, and resources stays an array.
    auto m = manifest_json("", "", "", pubcore::kPdfProfile, json::array(), json::array(), std::nullopt);
    EXPECT_FALSE(m.contains("toc"));
    EXPECT_TRUE(m["resources"].is_array());
    EXPECT_EQ(m["metadata"]["title"], "");
    EXPECT_EQ(m["metadata"]["identifier"], "");
}
