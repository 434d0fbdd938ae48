// The "epub" scheme handler as a plain function: origin, token, preflight,
// cover, manifest and resource steps, and hostile paths.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "lib/library/fault_text.h"
#include "lib/library/openings.h"
#include "lib/serve/book_key.h"
#include "lib/serve/epub_server.h"
#include "lib/library/image_mime.h"
#include "lib/library/library_paths.h"
#include "lib/serve/origin_rules.h"
#include "lib/app/serve_token.h"
#include "support/fixtures.h"
#include "support/header_value.h"

using namespace brindal;
using testsupport::header;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

// No script, plug-in or form, and no frame or page sent away.
const std::string kPolicy = "script-src 'none'; object-src 'none'; form-action 'none'; sandbox allow-same-origin";

// Builds a SchemeRequest for handle_epub_request; the method defaults to GET, and an empty header
// list means the request carries no Origin at all.
SchemeRequest request(const std::string& uri, HeaderList headers = {}, std::string method = "GET") {
    SchemeRequest r;
    r.method = std::move(method);
    r.uri = uri;
    r.headers = std::move(headers);
    return r;
}

// A library folder under a temporary XDG data home, and a small ZIP book.
class EpubServer : public ::testing::Test {
protected:
    // XDG_DATA_HOME is saved before being overwritten so TearDown can put it back; it is set
    // before books_dir() so the library folder it returns lies under home_.
    void SetUp() override {
        const char* old = std::getenv("XDG_DATA_HOME");
        if (old) saved_ = old;
        setenv("XDG_DATA_HOME", home_.path().c_str(), 1);
        auto dir = books_dir();
        ASSERT_TRUE(dir) << dir.error();
        books_ = *dir;
        testsupport::write_zip(home_ / "book.zip", {{"OEBPS/ch1.xhtml", "<html>one</html>", 8},
                                                     {"OEBPS/style.css", "p{}", 0}});
        // secret.txt sits in home_, beside book.zip but outside any publication, so a path that
        // escapes the book would show its text in a response body.
        testsupport::write_file(home_ / "secret.txt", "SECRET");
    }
    void TearDown() override {
        // The variable is restored only if one existed, otherwise removed, so every test leaves
        // the process environment as it found it.
        if (saved_) setenv("XDG_DATA_HOME", saved_->c_str(), 1);
        else unsetenv("XDG_DATA_HOME");
    }
    // Places a Book straight into current_ without parsing anything; tests that need an open book
    // must call this first, or routes past the token answer "no book open".
    void open_zip() {
        pubcore::Book b;
        b.source = pubcore::Source::zip((home_ / "book.zip").string());
        // The identifier is part of what content_key hashes, as ContentKeyFollowsTheContentOnly
        // shows by changing it and back.
        b.manifest = {{"metadata", {{"title", "T"}, {"identifier", "id-1"}}}, {"readingOrder", nlohmann::json::array()}};
        b.positions = {{"positions", nlohmann::json::array()}, {"total", 0}};
        current_.book = std::move(b);
    }
    SchemeResponse get(const std::string& sub, HeaderList headers = {{"Origin", "app://localhost"}}) {
        return handle_epub_request(request(protocol_base() + sub, std::move(headers)), current_, kept_);
    }

    TempDir home_;
    std::optional<std::string> saved_;
    std::string books_;
    CurrentBook current_;
    // The same object is handed to every call within one test, so whatever the handler keeps in it
    // carries over from one request to the next.
    LastInflatedEntry kept_;
};

}  // namespace

// The token is exactly 32 lowercase hex characters and is placed between the host and a trailing
// slash in every served URL.
TEST(ServeToken, FixedLowerHexAndInsideTheBaseUrl) {
    const std::string& t = serve_token();
    ASSERT_EQ(t.size(), 32u);
    EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Comparing addresses shows serve_token returns a reference to one stored string, so all
    // callers see the same token for the life of the process.
    EXPECT_EQ(&t, &serve_token());
    EXPECT_EQ(protocol_base(), "epub://localhost/" + t + "/");
}

// Admission is exact text matching: scheme and host must match exactly, loopback hosts need a port
// (an empty one passes), and https, an upper-case scheme, a trailing slash, "null" and "" are all
// refused.
TEST(ViewerOrigin, AdmittedAndRefused) {
    for (auto o : {"epub://localhost", "http://epub.localhost", "app://localhost", "http://localhost:5173",
                   "http://127.0.0.1:1420", "http://[::1]:8080", "http://localhost:"})
        EXPECT_TRUE(viewer_origin(o)) << o;
    for (auto o : {"http://localhost", "https://epub.localhost", "APP://localhost", "app://localhost/",
                   "http://127.0.0.1", "https://localhost:5173", "null", "", "http://evil.example",
                   "epub://localhost.evil"})
        EXPECT_FALSE(viewer_origin(o)) << o;
}

TEST(ImageMime, FirstBytes) {
    EXPECT_EQ(image_mime("\xFF\xD8\xFF"), "image/jpeg");
    EXPECT_EQ(image_mime("\xFF\xD8"), "application/octet-stream");
    EXPECT_EQ(image_mime("\x89PNG"), "image/png");
    EXPECT_EQ(image_mime("GIF89a"), "image/gif");
    EXPECT_EQ(image_mime("RIFF\0\0\0\0WEBPV"), "application/octet-stream");  // 12 bytes only
    // The explicit length keeps the embedded zero bytes; a plain literal converted by its C-string
    // length would stop at the first one.
    EXPECT_EQ(image_mime(std::string_view("RIFF\0\0\0\0WEBPVP", 14)), "image/webp");
    // A lone '<' counts as SVG, and so does '<' after a UTF-8 byte-order mark; a leading space
    // defeats detection, and empty input falls back to octet-stream.
    EXPECT_EQ(image_mime("<"), "image/svg+xml");
    EXPECT_EQ(image_mime("\xEF\xBB\xBF<svg"), "image/svg+xml");
    EXPECT_EQ(image_mime(" <svg"), "application/octet-stream");
    EXPECT_EQ(image_mime(""), "application/octet-stream");
}

// The lower-case "origin" name is still recognised; a refused origin gets a bare 403 with no CORS,
// CSP or type header and no body.
TEST_F(EpubServer, ForeignOriginIs403WithNothingElse) {
    open_zip();
    for (auto o : {"http://localhost", "https://epub.localhost", "http://evil.example"}) {
        auto r = get("manifest.json", {{"origin", o}});
        EXPECT_EQ(r.status, 403) << o;
        EXPECT_TRUE(r.headers.empty());
        EXPECT_TRUE(r.body.empty());
    }
}

// A request with no Origin, or with one holding non-ASCII bytes, is still served, but neither
// spelling of the allow-origin header appears.
TEST_F(EpubServer, MissingOrNonAsciiOriginIsServedWithoutAllowOrigin) {
    open_zip();
    for (HeaderList h : {HeaderList{}, HeaderList{{"Origin", "http://evil\xC3\xA9"}}}) {
        auto r = get("OEBPS/style.css", h);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(header(r, "access-control-allow-origin"), "<none>");
        EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "<none>");
        EXPECT_EQ(r.body, "p{}");
    }
    // Only the first "origin" header counts.
    auto r = get("OEBPS/style.css", {{"Origin", "http://localhost:1"}, {"origin", "http://evil.example"}});
    EXPECT_EQ(r.status, 200);
    // When two origin headers arrive, only the first is judged and echoed back verbatim; the evil
    // one after it is ignored.
    EXPECT_EQ(header(r, "access-control-allow-origin"), "http://localhost:1");
}

// The host is ignored and one extra leading slash is tolerated, but the token must be whole, exact
// and followed by a slash; a query straight after it fails too.
TEST_F(EpubServer, TokenForms) {
    open_zip();
    const std::string t = serve_token();
    struct Case {
        std::string uri;
        int status;
    } cases[] = {
        {"epub://localhost/" + t + "/OEBPS/style.css", 200},
        {"epub://localhost//" + t + "/OEBPS/style.css", 200},
        {"epub://anyhost/" + t + "/OEBPS/style.css", 200},
        {"epub://localhost/" + t, 404},
        {"epub://localhost/" + t + "?/x", 404},
        {"epub://localhost/" + t + "x/OEBPS/style.css", 404},
        {"epub://localhost/" + std::string(32, '0') + "/OEBPS/style.css", 404},
        {"epub://localhost/" + t.substr(0, 31) + "/OEBPS/style.css", 404},
        {"epub://localhost/", 404},
        {"epub://localhost", 404},
    };
    for (const auto& c : cases) {
        auto r = handle_epub_request(request(c.uri), current_, kept_);
        EXPECT_EQ(r.status, c.status) << c.uri;
        // A mismatch at the token step answers 404 with no headers and no body, unlike 404s from
        // later steps, which carry CORS, type and CSP headers.
        if (c.status == 404) {
            EXPECT_TRUE(r.headers.empty()) << c.uri;
            EXPECT_TRUE(r.body.empty()) << c.uri;
        }
    }
}

// OPTIONS is answered 204 as soon as the token matches: no book is open and the path does not
// exist, yet the four CORS headers come in this fixed order.
TEST_F(EpubServer, PreflightNeedsOnlyTheToken) {
    auto r = handle_epub_request(request(protocol_base() + "nothing/here", {{"Origin", "http://localhost:5173"}}, "OPTIONS"),
                                 current_, kept_);
    EXPECT_EQ(r.status, 204);
    EXPECT_EQ(r.headers, (HeaderList{{"Access-Control-Allow-Origin", "http://localhost:5173"},
                                      {"Access-Control-Allow-Methods", "GET, HEAD, OPTIONS"},
                                      {"Access-Control-Allow-Headers", "Range, Content-Type"},
                                      {"Access-Control-Max-Age", "86400"}}));
    EXPECT_TRUE(r.body.empty());
    auto no_origin = handle_epub_request(request(protocol_base() + "x", {}, "OPTIONS"), current_, kept_);
    EXPECT_EQ(header(no_origin, "Access-Control-Allow-Origin"), "");
    auto wrong = handle_epub_request(request("epub://localhost/abc/x", {}, "OPTIONS"), current_, kept_);
    EXPECT_EQ(wrong.status, 404);
}

// Without a book every header appears in this order: expose, type, allow-origin, then the policy;
// the body is a fixed sentence.
TEST_F(EpubServer, NoBookOpen) {
    auto r = get("manifest.json");
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, "no book open");
    EXPECT_EQ(r.headers, (HeaderList{{"Access-Control-Expose-Headers", "*"},
                                      {"Content-Type", "text/plain"},
                                      {"Access-Control-Allow-Origin", "app://localhost"},
                                      {"Content-Security-Policy", kPolicy}}));
}

// The cover route is looked up before any book check; the name is percent-decoded, then ".cover"
// is looked for in the library folder.
TEST_F(EpubServer, CoverRoute) {
    testsupport::write_file(fs::path(books_) / "My Book.epub.cover", "\x89PNG....");
    // This file exists outside the library folder, so the 400 for "..%2Foutside.epub" proves the
    // name is refused before any file is looked up.
    testsupport::write_file(home_ / "outside.epub.cover", "\x89PNG-outside");
    struct Case {
        std::string sub;
        int status;
        std::string type, body;
    } cases[] = {
        {"~cover/My%20Book.epub", 200, "image/png", "\x89PNG...."},
        {"~cover/My%20Book%2Eepub", 200, "image/png", "\x89PNG...."},
        {"~cover/Other.epub", 404, "text/plain", "no cover"},
        {"~cover/a%2Fb.epub", 400, "text/plain", "bad name"},
        {"~cover/..%2Foutside.epub", 400, "text/plain", "bad name"},
        {"~cover/a%5Cb.epub", 400, "text/plain", "bad name"},
        {"~cover/My%20Book.epub%00", 400, "text/plain", "bad name"},
        {"~cover/My%20Book%00.epub", 400, "text/plain", "bad name"},
        {"~cover/", 400, "text/plain", "bad name"},
        {"~cover/" + std::string(5000, 'a') + ".epub", 404, "text/plain", "no cover"},
    };
    for (const auto& c : cases) {
        // The Content-Type of a found cover comes from sniffing the cover file's bytes, as the
        // image/png and image/svg+xml expectations show.
        auto r = get(c.sub);  // no book is open
        EXPECT_EQ(r.status, c.status) << c.sub.substr(0, 60);
        EXPECT_EQ(header(r, "Content-Type"), c.type) << c.sub.substr(0, 60);
        EXPECT_EQ(r.body, c.body) << c.sub.substr(0, 60);
        EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "app://localhost");
    }
}

// The query after manifest.json is dropped before matching, while a trailing slash or a change of
// case makes a different, unknown path.
TEST_F(EpubServer, ManifestAndPositions) {
    open_zip();
    auto m = get("manifest.json?x=1");
    EXPECT_EQ(m.status, 200);
    EXPECT_EQ(m.body, current_.book->manifest.dump());
    // Exactly six headers in this order; the two key headers sit between allow-origin and the
    // policy.
    ASSERT_EQ(m.headers.size(), 6u);
    EXPECT_EQ(m.headers[0], (std::pair<std::string, std::string>{"Access-Control-Expose-Headers", "*"}));
    EXPECT_EQ(m.headers[1], (std::pair<std::string, std::string>{"Content-Type", "application/webpub+json"}));
    EXPECT_EQ(m.headers[2].first, "Access-Control-Allow-Origin");
    EXPECT_EQ(m.headers[3].first, "x-book-key");
    EXPECT_EQ(m.headers[3].second, book_key(*current_.book));
    EXPECT_EQ(m.headers[4].first, "x-content-key");
    EXPECT_EQ(m.headers[4].second, content_key(*current_.book));
    EXPECT_EQ(m.headers[5].first, "Content-Security-Policy");

    auto p = get("positions.json");
    EXPECT_EQ(header(p, "Content-Type"), "application/vnd.readium.position-list+json");
    // nlohmann::json dumps object keys in sorted order, and "positions" sorts before "total",
    // which fixes this exact text.
    EXPECT_EQ(p.body, R"({"positions":[],"total":0})");

    for (auto sub : {"manifest.json/", "Manifest.json"}) {
        auto r = get(sub);
        EXPECT_EQ(r.status, 404) << sub;
        EXPECT_FALSE(r.body.empty());
        EXPECT_EQ(header(r, "Content-Type"), "text/plain");
    }
}

// This function returns the full body even for HEAD; the length 16 is the byte count of
// "<html>one</html>".
TEST_F(EpubServer, ResourceHeadersAndHead) {
    open_zip();
    auto r = handle_epub_request(request(protocol_base() + "OEBPS/ch1.xhtml", {{"Origin", "app://localhost"}}, "HEAD"),
                                 current_, kept_);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "<html>one</html>");
    ASSERT_EQ(r.headers.size(), 6u);
    EXPECT_EQ(r.headers[0].first, "Access-Control-Expose-Headers");
    EXPECT_EQ(r.headers[1].first, "Content-Type");
    EXPECT_EQ(r.headers[2], (std::pair<std::string, std::string>{"Accept-Ranges", "bytes"}));
    EXPECT_EQ(r.headers[3], (std::pair<std::string, std::string>{"Content-Length", "16"}));
    // Resources spell this header in lower case, unlike the capitalised form in manifest and
    // preflight answers, so comparisons must be exact.
    EXPECT_EQ(r.headers[4], (std::pair<std::string, std::string>{"access-control-allow-origin", "app://localhost"}));
    EXPECT_EQ(r.headers[5], (std::pair<std::string, std::string>{"Content-Security-Policy",
                                                                  kPolicy}));
}

// A frame a chapter opens on its own loads its document straight from the
// scheme; whatever route answers, the document may run no script.
TEST_F(EpubServer, EveryAnswerPastTheTokenForbidsScripts) {
    testsupport::write_file(fs::path(books_) / "A.epub.cover", "<svg xmlns='http://www.w3.org/2000/svg'/>");
    struct Case {
        std::string sub;
        HeaderList headers;
        int status;
    };
    const HeaderList page = {{"Origin", "app://localhost"}};
    const std::vector<Case> before_open = {{"manifest.json", page, 404}, {"~cover/A.epub", page, 200},
                                           {"~cover/none.epub", page, 404}, {"~cover/a%2Fb.epub", page, 400}};
    const std::vector<Case> after_open = {
        {"manifest.json", page, 200},
        {"positions.json", page, 200},
        {"OEBPS/ch1.xhtml", {}, 200},
        {"OEBPS/ch1.xhtml", {{"Range", "bytes=0-3"}}, 206},
        {"OEBPS/missing.xhtml", page, 404},
    };
    // Asserts the fixed policy on every answer past the token, whatever its status: 200, 206, 400
    // or 404.
    auto check = [&](const std::vector<Case>& cases) {
        for (const auto& c : cases) {
            auto r = get(c.sub, c.headers);
            EXPECT_EQ(r.status, c.status) << c.sub;
            EXPECT_EQ(header(r, "Content-Security-Policy"), kPolicy) << c.sub;
        }
    };
    check(before_open);
    open_zip();
    check(after_open);
    // A plain-file source answers ranges from the file itself.
    testsupport::write_file(home_ / "doc.pdf", "%PDF-1.4 body");
    // Swapping in a plain-file source shows ranges are answered from that file too, with 206 for a
    // range and 200 without.
    current_.book->source = pubcore::Source::file((home_ / "doc.pdf").string());
    check({{"doc.pdf", {{"Range", "bytes=0-3"}}, 206}, {"doc.pdf", {}, 200}});
}

TEST_F(EpubServer, HostilePathsStayInsideThePublication) {
    open_zip();
    const std::string secret = (home_ / "secret.txt").string();
    // Covers dot segments raw and encoded, the secret's absolute path, an encoded leading slash,
    // NUL bytes, a 20000-character name and thousands of slashes.
    const std::string subs[] = {"../secret.txt", "..%2Fsecret.txt", "OEBPS/../../secret.txt",
                                "%2E%2E/%2E%2E/secret.txt", secret, "%2F" + secret.substr(1),
                                "OEBPS/ch1.xhtml%00.css", "a%00b", std::string(20000, 'x'),
                                "OEBPS%2Fch1.xhtml/" + std::string(5000, '/')};
    for (const auto& sub : subs) {
        auto r = get(sub);
        EXPECT_NE(r.body, "SECRET") << sub.substr(0, 60);
        // Each of these may be refused or, for a path that resolves inside the book, served, but
        // no other status and never the secret's bytes.
        EXPECT_TRUE(r.status == 404 || r.status == 200) << sub.substr(0, 60);
    }
    // A plain-file source answers every path with its own file and nothing else.
    testsupport::write_file(home_ / "doc.pdf", "%PDF-1.4 body");
    // Aggregate initialisation: a file source followed by four members left empty, so this book
    // has no manifest.
    current_.book = pubcore::Book{pubcore::Source::file((home_ / "doc.pdf").string()), {}, {}, {}, {}};
    for (const auto& sub : subs) {
        auto r = get(sub);
        EXPECT_NE(r.body, "SECRET") << sub.substr(0, 60);
        // The open range "bytes=0-" goes through the ranged read path, which must be kept inside
        // the file as well.
        auto ranged = get(sub, {{"Range", "bytes=0-"}});
        EXPECT_NE(ranged.body, "SECRET") << sub.substr(0, 60);
    }
}

// The book key is the first 16 hex digits of sha256 over "path|size|mtime", so touching the file
// changes it while repeat requests do not.
TEST_F(EpubServer, BookKeyFollowsModificationTime) {
    open_zip();
    const std::string path = current_.book->source.path;
    auto first = header(get("manifest.json"), "x-book-key");
    EXPECT_EQ(first.size(), 16u);
    EXPECT_EQ(header(get("manifest.json"), "x-book-key"), first);
    // The first entry (access time) is left untouched by UTIME_OMIT; the second sets modification
    // time to 1000000 s, 0 ns, the last field of the hash.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    auto second = header(get("manifest.json"), "x-book-key");
    EXPECT_NE(second, first);
    auto size = fs::file_size(path);
    EXPECT_EQ(second, sha256_hex(path + "|" + std::to_string(size) + "|1000000").substr(0, 16));
    // Unreadable metadata counts as size 0 and time 0.
    fs::remove(path);
    // After removal the key still exists, with "0|0" standing for the unreadable size and time.
    EXPECT_EQ(header(get("manifest.json"), "x-book-key"), sha256_hex(path + "|0|0").substr(0, 16));
}

// The content key ignores path and modification time but follows the entries' bytes and the
// manifest identifier; setting the identifier back brings back the old key.
TEST_F(EpubServer, ContentKeyFollowsTheContentOnly) {
    open_zip();
    const std::string path = current_.book->source.path;
    auto key = [&] { return header(get("manifest.json"), "x-content-key"); };
    const std::string first = key();
    EXPECT_EQ(first.size(), 16u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);

    // Opening from the library touches the file; moving it changes its path.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_EQ(key(), first);
    const std::string moved = (home_ / "moved.zip").string();
    fs::rename(path, moved);
    current_.book->source.path = moved;
    EXPECT_EQ(key(), first);

    // Any change of content moves it: an entry's text (same size), the
    // identifier, an entry more.
    testsupport::write_zip(moved, {{"OEBPS/ch1.xhtml", "<html>two</html>", 8}, {"OEBPS/style.css", "p{}", 0}});
    const std::string rewritten = key();
    EXPECT_NE(rewritten, first);
    current_.book->manifest["metadata"]["identifier"] = "id-2";
    EXPECT_NE(key(), rewritten);
    current_.book->manifest["metadata"]["identifier"] = "id-1";
    EXPECT_EQ(key(), rewritten);
    testsupport::write_zip(moved, {{"OEBPS/ch1.xhtml", "<html>two</html>", 8}, {"OEBPS/style.css", "p{}", 0},
                                   {"OEBPS/more.css", "", 0}});
    EXPECT_NE(key(), rewritten);

    // A plain file is known by its size and identifier; a missing one still gets a key.
    testsupport::write_file(home_ / "doc.pdf", "%PDF-1.4 body");
    current_.book = pubcore::Book{pubcore::Source::file((home_ / "doc.pdf").string()), {}, {}, {}, {}};
    // For a plain file the hash starts with its size; 13 is the byte count of "%PDF-1.4 body", and
    // a missing file counts as 0.
    EXPECT_EQ(key(), sha256_hex("13||").substr(0, 16));
    fs::remove(home_ / "doc.pdf");
    EXPECT_EQ(key(), sha256_hex("0||").substr(0, 16));
}

// uri_path drops scheme, host, query and fragment; a URI with no path gives "/", and a doubled
// leading slash survives.
TEST(UriPath, CutsSchemeHostQueryAndFragment) {
    EXPECT_EQ(uri_path("epub://localhost/a/b?c#d"), "/a/b");
    EXPECT_EQ(uri_path("epub://localhost"), "/");
    EXPECT_EQ(uri_path("epub://localhost?x"), "/");
    EXPECT_EQ(uri_path("epub://h//a"), "//a");
}

// The book's file moved away or replaced while the book is open: every read
// says so with 410 and the same sentence, instead of failing one by one or
// serving another file's bytes; what is held in memory still answers.
TEST_F(EpubServer, ABookWhoseFileWentAwayOrWasReplacedSaysSo) {
    const fs::path book = home_ / "book.zip";
    const fs::path aside = home_ / "aside.zip";
    const std::string other = testsupport::make_zip({{"OEBPS/ch1.xhtml", "<html>another book</html>", 8},
                                                     {"OEBPS/style.css", "q{}", 0}});
    struct Case {
        const char* what;
        std::function<void()> change;
        std::function<void()> undo;
    };
    const std::vector<Case> cases = {
        {"moved out", [&] { fs::rename(book, aside); }, [&] { fs::rename(aside, book); }},
        {"another file put in its place", [&] {
             fs::rename(book, aside);
             testsupport::write_file(book, other);
         }, [&] { fs::rename(aside, book); }},
        {"rewritten in place", [&] { testsupport::write_file(book, other); }, [] {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a freshly written book because the previous case may have left
        // other bytes at this path.
        testsupport::write_zip(book, {{"OEBPS/ch1.xhtml", "<html>one</html>", 8}, {"OEBPS/style.css", "p{}", 0}});
        pubcore::Book b;
        b.source = pubcore::Source::zip(book.string());
        b.manifest = {{"metadata", {{"title", "T"}}}};
        b.positions = {{"positions", nlohmann::json::array()}, {"total", 0}};
        ASSERT_TRUE(make_current_if_latest(current_, next_command_order(), std::move(b)));
        EXPECT_EQ(get("OEBPS/ch1.xhtml").body, "<html>one</html>");

        c.change();
        // A missing entry answers 410 as well, because the file check comes before the entry
        // lookup.
        for (std::string sub : {"OEBPS/ch1.xhtml", "OEBPS/style.css", "OEBPS/nothing.xhtml"}) {
            auto r = get(sub);
            EXPECT_EQ(r.status, 410) << sub;
            EXPECT_EQ(r.body, kBookFileGone) << sub;
            EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "app://localhost") << sub;
        }
        auto ranged = get("OEBPS/style.css", {{"Origin", "app://localhost"}, {"Range", "bytes=0-1"}});
        EXPECT_EQ(ranged.status, 410);
        // Manifest and positions are held in memory, so they still answer 200 while every read
        // from the file is refused.
        EXPECT_EQ(get("manifest.json").status, 200);
        EXPECT_EQ(get("positions.json").status, 200);
        c.undo();
    }
}

// A read that fails says whether trying again can help.
TEST_F(EpubServer, AFailedReadSaysWhetherItMayPass) {
    open_zip();
    auto missing = get("OEBPS/missing.xhtml");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "entry 'OEBPS/missing.xhtml' not found: specified file not found in archive");
    EXPECT_EQ(header(missing, "x-read-fault"), "publication");
    testsupport::write_file(home_ / "book.zip", "no longer a ZIP");
    auto damaged = get("OEBPS/ch1.xhtml");
    EXPECT_EQ(damaged.status, 404);
    EXPECT_EQ(header(damaged, "x-read-fault"), "publication");
    // Because open_zip records no identity, the 410 check cannot apply and the read fails at the
    // filesystem.
    fs::remove(home_ / "book.zip");  // no identity was recorded: the read itself fails
    auto gone = get("OEBPS/ch1.xhtml");
    EXPECT_EQ(gone.status, 404);
    EXPECT_EQ(header(gone, "x-read-fault"), "system") << gone.body;
}

// In these cases the system faults are the two carrying an operating-system error number; every
// other message is replaced by the one damaged-publication sentence.
TEST(FaultText, ThePublicationsOwnFaultsSayDamagedAndSystemFaultsKeepTheirText) {
    struct Case {
        std::string error;
        bool system;
    };
    const std::vector<Case> cases = {
        {"invalid Zip archive: could not find the end of the central directory", false},
        {"cannot read entry 'OEBPS/ch1.xhtml': data inflates past its declared size of 5 bytes", false},
        {"entry 'a.xhtml' is too large to read: 2147483648 bytes", false},
        {"entry 'a' not found: specified file not found in archive", false},
        {"CRC-32 mismatch in entry 'a'", false},
        {"no rootfile in META-INF/container.xml", false},
        {"Too many open files (os error 24)", true},
        {"cannot read entry 'a': Input/output error (os error 5)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(is_system_fault(c.error), c.system);
        EXPECT_EQ(reader_text_for(c.error), c.system ? c.error : std::string(kDamagedPublication));
    }
}
