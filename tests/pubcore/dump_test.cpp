/*
 * Runs the built pubcore-dump program on small EPUBs made here and on corpus books, and checks the
 * JSON it prints. The JSON holds the open result, source, manifest, positions and coded entries.
 * It also holds a report per --read href and, with --check, a pass over every manifest href. Exit
 * status 0 goes with full success; 1 goes with a failed opening, read or check, or with bad usage.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "support/fixtures.h"

namespace {

using nlohmann::json;
using testsupport::TempDir;

// status stays -1 when popen fails, and out is a discarded json value when stdout is not valid
// JSON, which the tests catch with is_object.
struct Run {
    int status = -1;
    json out;
};

// Single-quotes one shell word, and each embedded quote is closed, escaped and reopened: it's
// becomes 'it'\''s'.
std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Builds the command from BUILD_DIR with stderr discarded, and reads all of stdout before pclose.
// A non-normal exit, such as death by a signal, maps to status 128.
Run dump(const std::vector<std::string>& args) {
    std::string cmd = quoted(std::string(BUILD_DIR) + "/pubcore-dump");
    for (const auto& a : args) cmd += " " + quoted(a);
    cmd += " 2>/dev/null";
    Run run;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return run;
    std::string text;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    int st = ::pclose(p);
    run.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128;
    // With exceptions off, bad output gives a discarded value instead of throwing.
    run.out = json::parse(text, nullptr, false);
    return run;
}

// With with_missing_chapter, the manifest and spine also name Text/gone.xhtml, which is never
// written to the zip. Opening succeeds, but reading that chapter fails.
void write_small_epub(const testsupport::fs::path& path, bool with_missing_chapter) {
    std::string opf = R"(<?xml version="1.0"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="id">
  <metadata xmlns:dc="http://purl.org/dc/elements/1.1/">
    <dc:identifier id="id">urn:test:dump</dc:identifier><dc:title>Dump</dc:title><dc:language>en</dc:language>
  </metadata>
  <manifest>
    <item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>
    <item id="c1" href="Text/c1.xhtml" media-type="application/xhtml+xml"/>
    <item id="css" href="style.css" media-type="text/css"/>)";
    if (with_missing_chapter) opf += R"(<item id="c2" href="Text/gone.xhtml" media-type="application/xhtml+xml"/>)";
    opf += R"(</manifest><spine><itemref idref="c1"/>)";
    if (with_missing_chapter) opf += R"(<itemref idref="c2"/>)";
    opf += "</spine></package>";
    const std::string xhtml =
        "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>c</title></head><body><p>Call me.</p></body></html>";
    const std::string nav =
        "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\"><body>"
        "<nav epub:type=\"toc\"><ol><li><a href=\"Text/c1.xhtml#top\">One</a></li></ol></nav></body></html>";
    testsupport::write_zip(path, {{"mimetype", "application/epub+zip", 0},
                                  {"META-INF/container.xml",
                                   R"(<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles></container>)"},
                                  {"OEBPS/content.opf", opf},
                                  {"OEBPS/nav.xhtml", nav},
                                  {"OEBPS/Text/c1.xhtml", xhtml},
                                  {"OEBPS/style.css", "p{margin:0}"}});
}

TEST(PubcoreDump, ReportsReadsOfAMadeBook) {
    TempDir dir;
    auto path = dir / "small.epub";
    write_small_epub(path, false);
    // The first read carries a fragment, which stays in href but is dropped from containerPath.
    auto run = dump({path.string(), "--read", "OEBPS/Text/c1.xhtml#x", "--read", "OEBPS/style.css"});
    ASSERT_TRUE(run.out.is_object()) << "no JSON from pubcore-dump";
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out["open"], json({{"ok", true}}));
    EXPECT_EQ(run.out["source"], json({{"kind", "zip"}, {"path", path.string()}}));
    EXPECT_TRUE(run.out["manifest"].is_object());
    EXPECT_TRUE(run.out["positions"].is_object());
    EXPECT_TRUE(run.out["codedEntries"].is_object());
    EXPECT_FALSE(run.out.contains("check"));
    ASSERT_EQ(run.out["reads"].size(), 2u);
    const auto& r = run.out["reads"][0];
    EXPECT_EQ(r["href"], "OEBPS/Text/c1.xhtml#x");
    EXPECT_EQ(r["containerPath"], "OEBPS/Text/c1.xhtml");
    EXPECT_EQ(r["mime"], "application/xhtml+xml");
    EXPECT_EQ(r["ok"], true);
    EXPECT_EQ(r["error"], nullptr);
    // 11 is the length of p{margin:0}, and the digest is of those same bytes.
    EXPECT_EQ(run.out["reads"][1]["bytes"], 11);
    EXPECT_EQ(run.out["reads"][1]["sha256"], testsupport::sha256_hex("p{margin:0}"));

    // A read of an entry not in the zip still gets a mime from its extension and a null byte
    // count, and it makes the exit status 1.
    auto missing = dump({path.string(), "--read", "OEBPS/none.png"});
    EXPECT_EQ(missing.status, 1);
    const auto& m = missing.out["reads"][0];
    EXPECT_EQ(m["ok"], false);
    EXPECT_EQ(m["mime"], "image/png");
    EXPECT_EQ(m["bytes"], nullptr);
    EXPECT_EQ(m["error"], "entry 'OEBPS/none.png' not found: specified file not found in archive");
}

// The good book yields at least two reads with no failures. The bad one opens but fails on exactly
// the chapter that is not in the zip.
TEST(PubcoreDump, CheckReadsEveryManifestHref) {
    TempDir dir;
    auto good = dir / "good.epub";
    write_small_epub(good, false);
    auto ok = dump({good.string(), "--check"});
    EXPECT_EQ(ok.status, 0);
    ASSERT_TRUE(ok.out["check"].is_object());
    EXPECT_GE(ok.out["check"]["read"].get<int>(), 2);
    EXPECT_EQ(ok.out["check"]["failures"], json::array());

    auto bad = dir / "bad.epub";
    write_small_epub(bad, true);
    auto broken = dump({bad.string(), "--check"});
    ASSERT_TRUE(broken.out["open"]["ok"].get<bool>()) << broken.out.dump();
    EXPECT_EQ(broken.status, 1);
    ASSERT_EQ(broken.out["check"]["failures"].size(), 1u) << broken.out["check"].dump();
    EXPECT_EQ(broken.out["check"]["failures"][0]["href"], "OEBPS/Text/gone.xhtml");
    EXPECT_NE(broken.out["check"]["failures"][0]["error"].get<std::string>().find("not found"), std::string::npos);
}

TEST(PubcoreDump, CorpusBookChecksClean) {
    SKIP_WITHOUT_CORPUS_FILE(moby, "moby-dick.epub");
    auto run = dump({moby.string(), "--check"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out["open"]["ok"], true);
    EXPECT_GT(run.out["manifest"]["readingOrder"].size(), 100u);
    EXPECT_GT(run.out["check"]["read"].get<int>(), 100);
    EXPECT_EQ(run.out["check"]["failures"], json::array());
}

// Reads requested after a failed opening are still reported, each as not ok. With no arguments, or
// with --read lacking its href, the program exits 1.
TEST(PubcoreDump, FailedOpeningAndUsage) {
    TempDir dir;
    testsupport::write_file(dir / "note.txt", "just some text");
    auto run = dump({(dir / "note.txt").string(), "--read", "a.xhtml", "--check"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out["open"]["ok"], false);
    EXPECT_TRUE(run.out["open"]["error"].is_string());
    EXPECT_FALSE(run.out["open"]["error"].get<std::string>().empty());
    EXPECT_EQ(run.out["reads"][0]["ok"], false);

    EXPECT_EQ(dump({}).status, 1);
    EXPECT_EQ(dump({(dir / "note.txt").string(), "--read"}).status, 1);
}

}  // namespace

namespace {

// The sample's fonts are listed with the font-obfuscation method, which the
// core leaves alone: no coded entry, and the fonts read as stored.
TEST(PubcoreDump, ObfuscatedFontsAreNotCodedEntries) {
    SKIP_WITHOUT_CORPUS_FILE(book, "wasteland-otf-obf.epub");
    auto run = dump({book.string(), "--check"});
    EXPECT_EQ(run.status, 0);
    // An empty object means no entry is listed as coded, and the check reads every font entry
    // without a failure.
    EXPECT_EQ(run.out["codedEntries"], json::object());
    EXPECT_EQ(run.out["check"]["failures"], json::array());
}

}  // namespace
