// What the "epub" scheme does with entries a hostile book names: one out of
// all proportion is refused with its reason; one asked for several times at
// once is inflated once, and a large one is answered while it inflates; a
// markup document whose own entities would expand without bound reaches no
// parser, a short document saying so stands in its place.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "lib/serve/entry_bounds.h"
#include "lib/serve/epub_server.h"
#include "lib/serve/markup_guard.h"
#include "lib/app/serve_token.h"
#include "support/fixtures.h"
#include "support/header_value.h"
#include "support/served_zip.h"
#include "support/zip_writer.h"

using namespace brindal;
using testsupport::bytes_read_so_far;
using testsupport::entity_chain_doctype;
using testsupport::header;
using Served = testsupport::ServedZip;
using testsupport::TempDir;
namespace zip = testsupport::zip;

namespace {

// Text that deflates about tenfold: large, but nowhere near the ratio bound.
std::string chapter_text(size_t n) {
    // Appends numbered lines until at least n bytes exist, then truncates to exactly n, so the
    // length is exact and the text compresses well.
    std::string s;
    for (int i = 0; s.size() < n; ++i) s += "Line " + std::to_string(i) + " of a very long chapter.\n";
    s.resize(n);
    return s;
}

// The prolog comes first so a DOCTYPE with entity declarations precedes the root element.
std::string xhtml(const std::string& prolog, const std::string& body) {
    return prolog + "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title></head><body>" + body +
           "</body></html>";
}

// Sets only the size the archive declares, leaving the stored data untouched, so a small entry can
// claim to be huge.
zip::Entry claiming(zip::Entry e, uint64_t usize) {
    e.claimed_usize = usize;
    return e;
}

}  // namespace

// disproportionate_entry returns a reason when it refuses and nothing when it serves; the reason
// must name the entry.
TEST(EntryBounds, NothingButATrackIsServedOutOfAllProportion) {
    auto entry = [](const char* name, uint16_t method, uint64_t csize, uint64_t usize) {
        pubcore::ZipEntry e;
        e.name = name;
        e.method = method;
        e.compressed_size = csize;
        e.uncompressed_size = usize;
        return e;
    };
    struct Case {
        pubcore::ZipEntry e;
        const char* mime;
        bool served;
    };
    const Case cases[] = {
        {entry("big.png", 8, 917504, 900ull << 20), "image/png", false},     // 900 MiB of zeros
        {entry("huge.png", 0, 300ull << 20, 300ull << 20), "image/png", false},
        {entry("zeros.css", 8, 2000, 8ull << 20), "text/css", false},          // 4,000 times
        {entry("big.mp3", 8, 917504, 900ull << 20), "audio/mpeg", true},
        {entry("film.mp4", 0, 900ull << 20, 900ull << 20), "video/mp4", true},
        {entry("wide.png", 8, 2ull << 20, 200ull << 20), "image/png", true},   // 100 times
        {entry("blank.svg", 8, 100, 900ull << 10), "image/svg+xml", true},     // small, however compressed
        {entry("edge.bin", 0, 256ull << 20, 256ull << 20), "application/octet-stream", true},
    };
    for (const auto& c : cases) {
        auto refused = disproportionate_entry(c.e, c.mime);
        EXPECT_EQ(!refused.has_value(), c.served) << c.e.name << ": " << refused.value_or("served");
        if (refused) {
            EXPECT_NE(refused->find(c.e.name), std::string::npos) << *refused;
        }
    }
}

TEST(HostileEntries, AnEntryOutOfAllProportionIsRefusedWithItsReasonForEveryAddress) {
    // Only 4096 real bytes sit behind a claimed 900 MiB; every query form of the address hits the
    // same refusal, with no streamed body.
    Served served({claiming(zip::deflated("OEBPS/big.png", std::string(4096, '\0')), 900ull << 20)});
    for (const char* href : {"OEBPS/big.png", "OEBPS/big.png?0", "OEBPS/big.png?2"}) {
        auto r = served.get(href);
        EXPECT_EQ(r.status, 404) << href;
        EXPECT_NE(r.body.find("too large to serve"), std::string::npos) << r.body;
        EXPECT_FALSE(r.streamed.has_value());
    }
}

// Three concurrent requests for one 16 MiB entry must each get the whole text while the archive is
// read about once.
TEST(HostileEntries, RequestsForOneEntryAtOnceInflateItOnce) {
    const std::string data = chapter_text(16u << 20);
    Served served({zip::deflated("OEBPS/wide.bin", data)});
    const uint64_t compressed = zip::raw_deflate(data).size();
    const uint64_t before = bytes_read_so_far();
    // The vector is sized before the threads start, so each lambda's reference to its own element
    // stays valid until join.
    std::vector<SchemeResponse> answers(3);
    std::vector<std::thread> readers;
    for (auto& a : answers) readers.emplace_back([&] { a = served.get("OEBPS/wide.bin"); });
    for (auto& t : readers) t.join();
    const uint64_t read = bytes_read_so_far() - before;
    for (const auto& a : answers) {
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(header(a, "Content-Length"), std::to_string(data.size()));
        EXPECT_TRUE(a.body == data);
    }
    // One inflation reads the entry's compressed bytes once.
    EXPECT_LT(read, compressed * 3 / 2) << "read " << read << " bytes of an entry of " << compressed;
}

TEST(HostileEntries, ALargeEntryIsAnsweredWhileItInflates) {
    const std::string data = chapter_text(16u << 20);
    Served served({zip::deflated("OEBPS/wide.bin", data)});
    std::optional<SchemeResponse> answer;
    bool inflating_when_answered = false;
    // The callback records whether the stream had ended when the answer arrived, so the test can
    // show the answer came before inflation finished.
    answer_resource(served.read("OEBPS/wide.bin"), served.kept, [&](SchemeResponse r) {
        inflating_when_answered = r.streamed && !r.streamed->source->state().ended;
        answer = std::move(r);
    });
    ASSERT_TRUE(answer && answer->streamed);
    EXPECT_TRUE(inflating_when_answered);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(header(*answer, "Content-Length"), std::to_string(data.size()));
    const auto& body = *answer->streamed;
    // wait_for(UINT64_MAX) blocks until everything is inflated; an empty error means the stream
    // ended cleanly.
    EXPECT_TRUE(body.source->wait_for(UINT64_MAX).error.empty());
    std::string got(body.length, '\0');
    got.resize(body.source->copy(body.first, got.data(), got.size()));
    EXPECT_TRUE(got == data);

    // A streamed entry that proves damaged at its end fails its readers.
    auto bad = zip::deflated("OEBPS/bad.bin", data);
    // One flipped bit makes the declared checksum wrong while the data inflates normally, so
    // damage shows only at the end.
    bad.claimed_crc = zip::crc_of(data) ^ 1u;
    Served damaged({bad});
    std::optional<SchemeResponse> streamed;
    answer_resource(damaged.read("OEBPS/bad.bin"), damaged.kept, [&](SchemeResponse r) { streamed = std::move(r); });
    ASSERT_TRUE(streamed && streamed->streamed);
    EXPECT_NE(streamed->streamed->source->wait_for(UINT64_MAX).error.find("CRC-32"), std::string::npos);
    // After the stream has failed, a plain request for the same entry answers 404 carrying the
    // CRC-32 text.
    auto whole = damaged.get("OEBPS/bad.bin");
    EXPECT_EQ(whole.status, 404);
    EXPECT_NE(whole.body.find("CRC-32"), std::string::npos) << whole.body;
}

TEST(MarkupGuard, DocumentsWhoseEntitiesWouldExplodeAreAnsweredByARefusal) {
    std::string heavy = "<!DOCTYPE html [<!ENTITY b \"" + std::string(100000, 'x') + "\">]>";
    std::string uses;
    // 50,000 uses of a 100,000-character entity would expand to five billion characters.
    for (int i = 0; i < 50000; ++i) uses += "&b;";
    const std::string padding = "<p>" + chapter_text(5u << 20) + "</p>";
    const std::string fine = xhtml("<!DOCTYPE html [<!ENTITY me \"Moby\">]>", "<p>&me; Dick</p>");
    struct Case {
        std::string what;
        zip::Entry entry;
        bool refused;
    };
    const std::vector<Case> cases = {
        {"stored, entities of entities", zip::stored("OEBPS/a.xhtml", xhtml(entity_chain_doctype(), "<p>&e9;</p>")), true},
        {"deflated, one large entity used 50,000 times", zip::deflated("OEBPS/b.xhtml", xhtml(heavy, "<p>" + uses + "</p>")), true},
        {"larger than a whole answer", zip::deflated("OEBPS/c.xhtml", xhtml(entity_chain_doctype(), "<p>&e9;</p>" + padding)), true},
        {"behind a screen of white space", zip::deflated("OEBPS/d.xhtml", std::string(300000, ' ') + xhtml(entity_chain_doctype(), "<p>&e9;</p>" + padding)), true},
        {"an HTML name", zip::deflated("OEBPS/e.html", xhtml(entity_chain_doctype(), "<p>&e9;</p>")), true},
        {"an SVG image", zip::deflated("OEBPS/f.svg", entity_chain_doctype("svg") + "<svg xmlns=\"http://www.w3.org/2000/svg\"><text>&e9;</text></svg>"), true},
        {"a small entity", zip::deflated("OEBPS/g.xhtml", fine), false},
        {"a large image without entities", zip::deflated("OEBPS/h.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><text>" + padding + "</text></svg>"), false},
    };
    std::vector<zip::Entry> entries;
    for (const auto& c : cases) entries.push_back(c.entry);
    Served served(entries);
    for (const auto& c : cases) {
        auto r = served.get(c.entry.name);
        EXPECT_EQ(r.status, 200) << c.what;
        const bool stands_in = r.body.find(kRefusedDocumentText) != std::string::npos;
        EXPECT_EQ(stands_in, c.refused) << c.what;
        if (c.refused) {
            EXPECT_EQ(header(r, "Content-Length"), std::to_string(r.body.size())) << c.what;
        } else {
            EXPECT_TRUE(r.body == c.entry.plain) << c.what;
        }
    }
    EXPECT_TRUE(served.get("OEBPS/f.svg").body.starts_with("<svg"));
    EXPECT_TRUE(served.get("OEBPS/a.xhtml").body.starts_with("<?xml"));

    // A document the core made itself is held to the same bounds.
    served.current.book->memory_resources["OEBPS/m.xhtml"] = xhtml(entity_chain_doctype(), "<p>&e9;</p>");
    EXPECT_NE(served.get("OEBPS/m.xhtml").body.find(kRefusedDocumentText), std::string::npos);
}

// Markup is recognised by '<' after optional whitespace, in UTF-8 with or without a byte-order
// mark and in UTF-16 of either byte order; CSS, image bytes and empty input are not markup.
TEST(MarkupGuard, MarkupIsToldByItsFirstTagInEveryEncoding) {
    struct Case {
        std::string bytes;
        bool markup;
    };
    const Case cases[] = {
        {"<html/>", true},
        {"\xEF\xBB\xBF  \n<?xml version=\"1.0\"?>", true},
        {std::string("\xFF\xFE<\0h\0", 6), true},
        {std::string("\xFE\xFF\0<\0h", 6), true},
        {std::string(" \0<\0", 4), true},
        {std::string("\0<\0s", 4), true},
        {"body { color: red }", false},
        {"\x89PNG\r\n", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(looks_like_markup(c.bytes), c.markup) << testing::PrintToString(c.bytes);
}
