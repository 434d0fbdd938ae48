// What the "epub" scheme hands the page for chapters as books come: one that
// is not well-formed arrives rewritten so that the page's XML parser takes
// it, one past the bounds reduced with a note, one with nothing to show (no
// bytes, garbage, a symbolic link stored in the book) as a short page that
// says so, and one that uses an external entity as a page that says it
// declares entities it may not use.
#include <gtest/gtest.h>

#include "lib/serve/markup_guard.h"
#include "pubcore/xml.h"
#include "support/header_value.h"
#include "support/served_zip.h"
#include "support/zip_writer.h"

using namespace brindal;
using testsupport::header;
using Served = testsupport::ServedZip;
namespace zip = testsupport::zip;

namespace {

std::string xhtml(const std::string& body, const std::string& prolog = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + prolog +
           "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title></head><body>" + body + "</body></html>";
}

zip::Entry link_entry(std::string name, std::string target) {
    auto e = zip::stored(std::move(name), std::move(target));
    e.mode = 0120777u;
    return e;
}

}  // namespace

TEST(ReadableChapters, EveryChapterReachesThePageAsOneItsParserTakes) {
    std::string line;
    while (line.size() < (50u << 20)) line += "<p>All work and no play makes Jack a dull boy.</p>";
    const std::string fine = xhtml("<p>Call me Ishmael.</p>");
    struct Case {
        std::string what;
        zip::Entry entry;
        std::string shows;  // what the answer holds; empty: the entry as it is
    };
    const std::vector<Case> cases = {
        {"well-formed", zip::deflated("OEBPS/a.xhtml", fine), ""},
        {"an undeclared entity and an unclosed tag", zip::stored("OEBPS/b.xhtml", xhtml("<p>An&nbsp;undeclared entity and an unclosed<br> tag</p>")),
         "An\xC2\xA0undeclared entity and an unclosed<br/> tag"},
        {"mismatched tags", zip::deflated("OEBPS/c.xhtml", xhtml("<p>unclosed paragraph <b>bold</p>")), "<b>bold</b>"},
        {"eleven bytes of garbage", zip::stored("OEBPS/d.xhtml", std::string("\x89\x00\xFE\x13\x37\x00\xDE\xAD\xBE\xEF\x07", 11)),
         std::string(kNothingToShowText)},
        {"no byte at all", zip::stored("OEBPS/e.xhtml", ""), std::string(kNothingToShowText)},
        {"a symbolic link", link_entry("OEBPS/f.xhtml", "a.xhtml"), std::string(kNothingToShowText)},
        {"50 MB on one line, inflated past a whole answer", zip::deflated("OEBPS/g.xhtml", xhtml("<h1>Line</h1>" + line)),
         std::string(kCutChapterText)},
        {"one word of 5 MB, deflated a thousandfold and more", zip::deflated("OEBPS/i.xhtml", xhtml("<p>" + std::string(5u << 20, 'x') + "</p>")),
         std::string(kCutChapterText)},
        {"an external entity", zip::stored("OEBPS/h.xhtml", xhtml("<p>&x;</p>", "<!DOCTYPE html [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>")),
         std::string(kExternalEntityText)},
    };
    std::vector<zip::Entry> entries;
    for (const auto& c : cases) entries.push_back(c.entry);
    Served served(entries);
    for (const auto& c : cases) {
        auto r = served.get(c.entry.name);
        EXPECT_EQ(r.status, 200) << c.what;
        EXPECT_EQ(header(r, "Content-Length"), std::to_string(r.body.size())) << c.what;
        if (c.shows.empty()) {
            EXPECT_TRUE(r.body == c.entry.plain) << c.what;
            continue;
        }
        EXPECT_NE(r.body.find(c.shows), std::string::npos) << c.what << ": " << r.body.substr(0, 400);
        auto strict = pubcore::check_xml_as_is(r.body);
        EXPECT_TRUE(strict.ok()) << c.what << ": " << (strict.ok() ? "" : strict.error());
    }
    // Expansion past the bounds keeps its own sentence.
    EXPECT_EQ(served.get("OEBPS/h.xhtml").body.find(kRefusedDocumentText), std::string::npos);
}
