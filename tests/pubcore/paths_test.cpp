/*
 * Checks the path helpers that turn hrefs into zip entry names and resolve them against a base
 * directory. Each is driven by a table of input and expected text.
 */
#include <gtest/gtest.h>

#include "pubcore/paths.h"

namespace {

struct Case {
    std::string input;
    std::string expected;
};

// The href is cut at the first ? or #, whichever comes first, and then percent-decoded. Malformed
// escapes stay literal, and + is left alone. Decoded bytes pass through utf8_lossy, and dot
// segments are not resolved.
TEST(ZipEntryPath, CutsQueryAndFragmentThenPercentDecodes) {
    const Case cases[] = {
        {"Text/chapter%201.xhtml#p3", "Text/chapter 1.xhtml"},
        {"a.xhtml?x=1#y", "a.xhtml"},
        {"a.xhtml#y?x=1", "a.xhtml"},
        {"#top", ""},
        {"?q", ""},
        {"a%zzb.png", "a%zzb.png"},
        {"a%2", "a%2"},
        {"100%", "100%"},
        {"%C3%28", "\xEF\xBF\xBD("},
        {"%e2%82%ac", "\xE2\x82\xAC"},
        {"a+b.png", "a+b.png"},
        {"/OEBPS/./../x.xhtml", "/OEBPS/./../x.xhtml"},
        {"Caps/File.XHTML", "Caps/File.XHTML"},
        {"%2F", "/"},
    };
    for (const auto& c : cases) EXPECT_EQ(pubcore::zip_entry_path(c.input), c.expected) << c.input;
}

// Well-formed sequences pass through unchanged. A valid but truncated prefix becomes one mark,
// while bytes that can never begin a valid sequence each get their own mark.
TEST(Utf8Lossy, ReplacesEachIllFormedPrefixOnce) {
    const Case cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"\xFF", "\xEF\xBF\xBD"},
        {"a\xE2\x82", "a\xEF\xBF\xBD"},               // truncated 3-byte sequence: one mark
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: each byte
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},      // overlong
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
    };
    for (const auto& c : cases) EXPECT_EQ(pubcore::utf8_lossy(c.input), c.expected) << c.input;
}

TEST(JoinNormalize, ResolvesDotsWithoutClimbingAboveTheRoot) {
    struct JoinCase {
        std::string base, href, expected;
    };
    const JoinCase cases[] = {
        {"OEBPS", "../Images/c.jpg", "Images/c.jpg"},
        {"OEBPS", "../../../c.jpg", "c.jpg"},
        {"", "./Text/./a.xhtml", "Text/a.xhtml"},
        {"OEBPS", "/img/a.png", "OEBPS/img/a.png"},
        {"OEBPS", "x%20y.xhtml", "OEBPS/x%20y.xhtml"},
        {"Text", "ch1.xhtml#s2", "Text/ch1.xhtml#s2"},
        {"OEBPS/Text", "a//b/", "OEBPS/Text/a/b"},
        {"", "..", ""},
        {"", "a.xhtml", "a.xhtml"},
        {"a/b", "../../..", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pubcore::join_normalize(c.base, c.href), c.expected) << c.base << " + " << c.href;
}

TEST(DirOf, IsThePartBeforeTheLastSlash) {
    // A name with no slash, or with only a leading slash, has an empty directory.
    const Case cases[] = {
        {"content.opf", ""},
        {"/content.opf", ""},
        {"OEBPS/Text/a.xhtml", "OEBPS/Text"},
        {"OEBPS/", "OEBPS"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(pubcore::dir_of(c.input), c.expected) << c.input;
}

}  // namespace
