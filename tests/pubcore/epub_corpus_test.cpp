// The EPUB reader on the real sample publications.
#include <gtest/gtest.h>

#include "pubcore/epub.h"
#include "pubcore/paths.h"
#include "pubcore/toc.h"
#include "pubcore/zip.h"
#include "support/fixtures.h"

using nlohmann::json;

namespace {

// The four sample publications; each test skips any sample that testsupport::corpus_file cannot
// locate, signalled by an empty path.
const char* kSamples[] = {"moby-dick.epub", "wasteland-otf-obf.epub", "page-blanche.epub",
                          "regime-anticancer-arabic.epub"};

// Walks depth-first and pushes a parent's href before its children's; an entry without an href is
// skipped, but its children are still visited.
void collect_toc_hrefs(const json& entries, std::vector<std::string>& out) {
    for (const auto& e : entries) {
        if (e.contains("href")) out.push_back(e["href"]);
        if (e.contains("children")) collect_toc_hrefs(e["children"], out);
    }
}

// Counts nesting levels, so a flat list gives 1 and one level of children gives 2; an empty array
// also gives 1, because the result is always depth + 1.
int toc_depth(const json& entries) {
    int depth = 0;
    for (const auto& e : entries)
        if (e.contains("children")) depth = std::max(depth, toc_depth(e["children"]));
    return depth + 1;
}

// Only href and type are required, and both must be strings; rel, properties and other members are
// not checked.
bool is_link(const json& l) {
    return l.is_object() && l.contains("href") && l["href"].is_string() && l.contains("type") && l["type"].is_string();
}

// The structure a Readium Web Publication Manifest must have.
void expect_manifest_structure(const json& m, const std::string& name) {
    ASSERT_TRUE(m.is_object()) << name;
    EXPECT_EQ(m["@context"], "https://readium.org/webpub-manifest/context.jsonld") << name;
    ASSERT_TRUE(m["links"].is_array()) << name;
    // Exactly two links: the self link first and the positions list second.
    ASSERT_EQ(m["links"].size(), 2u) << name;
    EXPECT_EQ(m["links"][0]["rel"], "self") << name;
    EXPECT_EQ(m["links"][0]["type"], "application/webpub+json") << name;
    EXPECT_EQ(m["links"][1]["href"], "positions.json") << name;
    EXPECT_EQ(m["links"][1]["type"], "application/vnd.readium.position-list+json") << name;
    const json& md = m["metadata"];
    ASSERT_TRUE(md.is_object()) << name;
    // All four keys must be present as strings; optional members such as author or layout are not
    // checked here.
    for (const char* key : {"title", "language", "identifier", "conformsTo"})
        EXPECT_TRUE(md.contains(key) && md[key].is_string()) << name << " " << key;
    EXPECT_EQ(md["conformsTo"], "https://readium.org/webpub-manifest/profiles/epub") << name;
    ASSERT_TRUE(m["readingOrder"].is_array()) << name;
    EXPECT_FALSE(m["readingOrder"].empty()) << name;
    for (const auto& l : m["readingOrder"]) EXPECT_TRUE(is_link(l)) << name << " " << l.dump();
    ASSERT_TRUE(m["resources"].is_array()) << name;
    for (const auto& l : m["resources"]) EXPECT_TRUE(is_link(l)) << name << " " << l.dump();
    ASSERT_TRUE(m.contains("toc")) << name;
    ASSERT_TRUE(m["toc"].is_array()) << name;
    EXPECT_FALSE(m["toc"].empty()) << name;
    // nlohmann::json's default object keeps its keys sorted, so this list is alphabetical ('@'
    // sorts before letters); the comparison catches a missing or extra top-level key, not
    // insertion order.
    std::vector<std::string> keys;
    for (auto it = m.begin(); it != m.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"@context", "links", "metadata", "readingOrder", "resources", "toc"}))
        << name;
}

}  // namespace

TEST(EpubCorpus, EverySampleOpensAndEveryHrefReadsBack) {
    for (const char* name : kSamples) {
        SCOPED_TRACE(name);
        auto path = testsupport::corpus_file(name);
        // An absent sample is skipped, so the test passes with no corpus installed.
        if (path.empty()) continue;
        auto book = pubcore::epub::parse(path.string());
        // ASSERT returns from the whole test, so the samples after a failing one are not checked.
        ASSERT_TRUE(book.ok()) << book.error();
        const json& m = book->manifest;
        expect_manifest_structure(m, name);

        // Gathers every href the manifest exposes (reading order, resources, and all toc levels)
        // and checks that each one reads back from the book.
        std::vector<std::string> hrefs;
        for (const char* key : {"readingOrder", "resources"})
            for (const auto& l : m[key]) hrefs.push_back(l["href"]);
        collect_toc_hrefs(m["toc"], hrefs);
        for (const auto& href : hrefs) {
            auto bytes = pubcore::read_resource(*book, href);
            EXPECT_TRUE(bytes.ok()) << href << ": " << bytes.error();
        }

        // Positions: numbered 1..total, item by item in reading order.
        const json& pos = book->positions;
        // The list length must equal the declared total.
        ASSERT_EQ(pos["positions"].size(), pos["total"].get<size_t>());
        for (size_t i = 0; i < pos["positions"].size(); ++i)
            ASSERT_EQ(pos["positions"][i]["locations"]["position"], i + 1);
        // The first position must point at the first reading-order item.
        EXPECT_EQ(pos["positions"][0]["href"], m["readingOrder"][0]["href"]);

        // Parsing again gives the same manifest: nothing depends on hash order.
        auto again = pubcore::epub::parse(path.string());
        ASSERT_TRUE(again.ok());
        EXPECT_EQ(again->manifest, m);
    }
}

TEST(EpubCorpus, SampleSpecifics) {
    if (auto p = testsupport::corpus_file("wasteland-otf-obf.epub"); !p.empty()) {
        auto book = pubcore::epub::parse(p.string());
        ASSERT_TRUE(book.ok()) << book.error();
        EXPECT_TRUE(book->coded_entries.empty());
        // Obfuscated fonts are served exactly as stored.
        auto archive = pubcore::ZipArchive::open(p.string());
        ASSERT_TRUE(archive.ok());
        int fonts = 0;
        for (const auto& r : book->manifest["resources"]) {
            // A resource counts as a font when its type contains "font" or its href contains
            // ".otf"; anything else is skipped.
            if (r["type"].get<std::string>().find("font") == std::string::npos &&
                r["href"].get<std::string>().find(".otf") == std::string::npos)
                continue;
            ++fonts;
            std::string href = r["href"];
            auto served = pubcore::read_resource(*book, href);
            // zip_entry_path maps a manifest href to the archive entry name, so the served bytes
            // can be compared with the raw stored bytes.
            auto stored = pubcore::read_entry(*archive, pubcore::zip_entry_path(href));
            ASSERT_TRUE(served.ok() && stored.ok()) << href;
            EXPECT_EQ(*served, *stored) << href;
        }
        // Guards against a vacuous pass in which the loop matched no font.
        EXPECT_GT(fonts, 0);
    }
    if (auto p = testsupport::corpus_file("regime-anticancer-arabic.epub"); !p.empty()) {
        auto book = pubcore::epub::parse(p.string());
        ASSERT_TRUE(book.ok()) << book.error();
        EXPECT_EQ(book->manifest["metadata"]["readingProgression"], "rtl");
    }
    if (auto p = testsupport::corpus_file("page-blanche.epub"); !p.empty()) {
        auto book = pubcore::epub::parse(p.string());
        ASSERT_TRUE(book.ok()) << book.error();
        EXPECT_EQ(book->manifest["metadata"]["layout"], "fixed");
    }
    if (auto p = testsupport::corpus_file("moby-dick.epub"); !p.empty()) {
        auto book = pubcore::epub::parse(p.string());
        ASSERT_TRUE(book.ok()) << book.error();
        const json& m = book->manifest;
        // Lower bounds only, so the check survives small changes to the sample.
        EXPECT_GE(m["readingOrder"].size(), 144u);
        // Its navigation document lists every chapter in one flat list
        // (the package lists no NCX).
        EXPECT_GE(m["toc"].size(), 140u);
        EXPECT_EQ(toc_depth(m["toc"]), 1);
        const std::string nav_href = "OPS/toc.xhtml";
        auto archive = pubcore::ZipArchive::open(p.string());
        ASSERT_TRUE(archive.ok());
        auto nav_text = pubcore::read_entry(*archive, nav_href);
        ASSERT_TRUE(nav_text.ok());
        // The nav is parsed against its own folder, so its relative links resolve the same way the
        // reader resolves them; equality shows that the manifest's toc comes from this document.
        auto from_nav = pubcore::parse_nav_toc(*nav_text, pubcore::dir_of(nav_href));
        ASSERT_TRUE(from_nav);
        EXPECT_EQ(m["toc"], *from_nav);
        auto cover = pubcore::epub::cover_link(m);
        ASSERT_TRUE(cover);
        // rfind with start position 0 returning 0 is a starts-with test on the media type.
        EXPECT_EQ(cover->type.rfind("image/", 0), 0u);
        EXPECT_TRUE(pubcore::read_resource(*book, cover->href).ok());
    }
}
