// Start-up inputs: "--size", the navigation filter and PAGE_ORIGINS, the
// clearing of unfinished downloads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "lib/app/nav_filter.h"
#include "lib/app/size_arg.h"
#include "lib/app/startup_cleanup.h"
#include "lib/text/url.h"
#include "support/fixtures.h"

using namespace brindal;

// Values may come as "--size v" or "--size=v". The x may be upper case, spaces may surround the
// numbers, and decimals, exponents and signs are accepted. No range check applies, so 10.5 and -2
// pass.
TEST(ShellSizeArg, Values) {
    using Args = std::vector<std::string>;
    struct Case {
        Args args;
        std::optional<WindowSize> expected;
    };
    // Only the first --size decides: a bad first value gives no size even when a good one follows.
    // A bare --size as the last argument has nothing to read. Argument zero is scanned too.
    const std::vector<Case> cases = {
        {{"prog", "--size", "1024x768"}, WindowSize{1024, 768}},
        {{"prog", "--size=1024X768"}, WindowSize{1024, 768}},
        {{"prog", "--size= 1024 x 768 "}, WindowSize{1024, 768}},
        {{"prog", "--size=1e3x600"}, WindowSize{1000, 600}},
        {{"prog", "--size=+10.5x-2"}, WindowSize{10.5, -2}},
        {{"prog", "--size=.5x5."}, WindowSize{0.5, 5}},
        {{"prog", "--size=abc"}, std::nullopt},
        {{"prog", "--size=800x"}, std::nullopt},
        {{"prog", "--size=x600"}, std::nullopt},
        {{"prog", "--size=1e3x1e"}, std::nullopt},
        {{"prog", "--size=0x10x20"}, std::nullopt},
        {{"prog", "--size="}, std::nullopt},
        {{"prog", "--size=bad", "--size=200x200"}, std::nullopt},  // the first occurrence decides
        {{"prog", "--size", "bad", "--size=200x200"}, std::nullopt},
        {{"prog", "--size=200x300", "--size", "bad"}, WindowSize{200, 300}},
        {{"prog", "--size"}, std::nullopt},                        // last argument: ignored
        {{"prog", "x", "--size"}, std::nullopt},
        {{"prog", "--sizes=10x10"}, std::nullopt},
        {{"prog"}, std::nullopt},
        {{"--size=5x6"}, WindowSize{5, 6}},  // the walk starts at the program's own path
    };
    for (const auto& c : cases) {
        std::string shown;
        // Each argument is shown in brackets so a failure reveals empty strings and spaces
        // exactly.
        for (const auto& a : c.args) shown += "[" + a + "]";
        EXPECT_EQ(size_arg_of(c.args), c.expected) << shown;
    }
}

// An origin is the lower-cased scheme and host. The default port and any user info are dropped,
// 127.1 becomes dotted form, backslashes act as slashes and outer spaces are trimmed. file:,
// epub:, app: and about: give "null". An empty host, a space in the host, port 99999, a port with
// letters and text without a scheme do not parse.
TEST(ShellUrl, OriginsAndHosts) {
    struct Case {
        const char* text;
        const char* origin;  // nullptr: does not parse
    };
    const std::vector<Case> cases = {
        {"https://example.org/a/b?c#d", "https://example.org"},
        {"HTTPS://EXAMPLE.org:443/", "https://example.org"},
        {"http://example.org:80", "http://example.org"},
        {"http://example.org:8080/x", "http://example.org:8080"},
        {"http://user:pw@example.org/", "http://example.org"},
        {"http://127.1/", "http://127.0.0.1"},
        {"http://[::1]:3000/", "http://[::1]:3000"},
        {"http:\\\\example.org\\x", "http://example.org"},
        {"  https://example.org  ", "https://example.org"},
        {"file:///etc/passwd", "null"},
        {"epub://localhost/x", "null"},
        {"app://localhost/index.html", "null"},
        {"about:blank", "null"},
        {"http://", nullptr},
        {"http://exa mple.org/", nullptr},
        {"http://example.org:99999/", nullptr},
        {"http://example.org:8x/", nullptr},
        {"example.org", nullptr},
        {"1http://x/", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        auto url = parse_url(c.text);
        if (!c.origin) {
            EXPECT_FALSE(url) << c.text;
        } else {
            ASSERT_TRUE(url) << c.text;
            EXPECT_EQ(url_origin(*url), c.origin) << c.text;
        }
    }
}

namespace {
// Sets or clears PAGE_ORIGINS for one scope and clears it on exit. A later test never sees this
// value, and any earlier value is not restored.
struct EnvGuard {
    explicit EnvGuard(const char* value) {
        if (value)
            setenv("PAGE_ORIGINS", value, 1);
        else
            unsetenv("PAGE_ORIGINS");
    }
    ~EnvGuard() { unsetenv("PAGE_ORIGINS"); }
};
}  // namespace

// Entries are split on commas, spaces and newlines, and each is reduced to its origin. Pieces that
// do not parse and empty pieces are skipped, and file: keeps the origin "null". An absent value
// gives an empty list.
TEST(ShellNavFilter, PageOrigins) {
    EXPECT_TRUE(page_origins_of(std::nullopt).empty());
    EXPECT_TRUE(page_origins_of(std::string("\xff\xfe")).empty());  // not valid text
    EXPECT_EQ(page_origins_of(std::string("https://a.example/x?y, http://b.example:80\n"
                                          "not a url,,https://c.example:8443 file:///x")),
              (std::vector<std::string>{"https://a.example", "http://b.example", "https://c.example:8443", "null"}));
}

// page_allowed reads PAGE_ORIGINS at each call and compares origins. The listed path and query are
// ignored, http port 80 equals no port, and with no variable every page is refused. The listed
// file: URL's "null" origin still does not admit file: pages.
TEST(ShellNavFilter, PageAllowed) {
    {
        EnvGuard env(nullptr);
        EXPECT_FALSE(page_allowed("https://example.org/"));
    }
    EnvGuard env("https://a.example/some/path, http://b.example:80 ::bad:: file:///tmp/x");
    EXPECT_TRUE(page_allowed("https://a.example/other?q"));
    EXPECT_TRUE(page_allowed("http://b.example/"));
    EXPECT_TRUE(page_allowed("http://b.example:80/x"));
    EXPECT_FALSE(page_allowed("http://b.example:8080/"));  // another port
    EXPECT_FALSE(page_allowed("http://a.example/"));       // another scheme
    EXPECT_FALSE(page_allowed("file:///tmp/x"));
    EXPECT_FALSE(page_allowed("not a url"));
}

TEST(ShellNavFilter, NavAllowed) {
    EnvGuard env("https://pages.example");
    for (const char* ok : {"about:blank", "about:srcdoc", "ABOUT:Blank", "about:blank#top",
                           "blob:app://localhost/1234", "epub://localhost/t/x", "app://localhost/index.html",
                           "https://pages.example/reader?x"})
        EXPECT_TRUE(nav_allowed(ok)) << ok;
    // What a publication's frame could be sent to away from its chapter: a
    // page of its own making (data:), another page's or a foreign blob:, or
    // any about: page but the empty one.
    for (const char* refused : {"data:text/html,<h1>SPOOFED PAGE</h1>", "DATA:text/html,hi", "about:config",
                                "about:blankx", "blob:epub://localhost/1234", "blob:https://pages.example/1",
                                "blob:app://localhost:8080/1", "blob:null/1", "file:///etc/passwd",
                                "mailto:a@b.example", "javascript:alert(1)", "https://other.example/",
                                "http://epub.localhost:1234/x", "http://localhost/", "ftp://pages.example/",
                                "not a url"})
        EXPECT_FALSE(nav_allowed(refused)) << refused;
    // check_navigation refuses the same URL; the log-target test relies on this call writing its
    // refusal record.
    EXPECT_FALSE(check_navigation("file:///etc/passwd"));
}

// Only names ending in lower-case ".part" with something before it are removed, and not
// directories. A bare ".part", "a.PART", "part", "x.partial" and the folder "folder.part" all
// stay.
TEST(ShellStartup, RemovesOnlyPartFiles) {
    testsupport::TempDir dir;
    for (const char* name : {"a.epub.part", "b.part", "a.PART", ".part", "keep.epub", "part", "x.partial"})
        testsupport::write_file(dir / name, "x");
    std::filesystem::create_directory(dir / "folder.part");
    remove_part_files(dir.path().string());
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".part", "a.PART", "folder.part", "keep.epub", "part", "x.partial"}));
    remove_part_files((dir / "missing").string());  // no folder: nothing happens
}
