// Library-folder fixtures: a temporary XDG data home whose "books" folder
// the library commands use, and small EPUBs made on the spot.
#pragma once

#include <sys/stat.h>
#include <fcntl.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "lib/library/library_paths.h"
#include "support/fixtures.h"

namespace libtest {

namespace fs = std::filesystem;

// An EPUB 3 with title, author, identifier and (optionally) a PNG cover.
inline std::string small_epub(const std::string& title, const std::string& author, const std::string& id,
                              const std::string& cover_bytes = "") {
    // Title, author and id are pasted in unescaped, so callers pass text without markup
    // characters. An empty author leaves out dc:creator, and the cover manifest item appears only
    // when cover bytes are given.
    std::string opf =
        R"(<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="uid">)"
        R"(<metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:identifier id="uid">)" + id +
        "</dc:identifier><dc:title>" + title + "</dc:title>" +
        (author.empty() ? "" : "<dc:creator>" + author + "</dc:creator>") +
        R"(<dc:language>en</dc:language></metadata><manifest>)"
        R"(<item id="c1" href="ch1.xhtml" media-type="application/xhtml+xml"/>)"
        R"(<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>)" +
        (cover_bytes.empty() ? "" : R"(<item id="cov" href="cover.png" media-type="image/png" properties="cover-image"/>)") +
        R"(</manifest><spine><itemref idref="c1"/></spine></package>)";
    // "mimetype" comes first and is stored (method 0), the layout EPUB requires. The chapter is
    // padded with 3000 characters so it is not trivially small.
    std::vector<testsupport::ZipFixtureEntry> entries = {
        {"mimetype", "application/epub+zip", 0},
        {"META-INF/container.xml",
         R"(<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">)"
         R"(<rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles></container>)",
         8},
        {"OEBPS/content.opf", opf, 8},
        {"OEBPS/ch1.xhtml",
         R"(<?xml version="1.0"?><html xmlns="http://www.w3.org/1999/xhtml"><head><title>c</title></head><body><p>)" +
             std::string(3000, 'w') + "</p></body></html>",
         8},
        {"OEBPS/nav.xhtml",
         R"(<?xml version="1.0"?><html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops"><body>)"
         R"(<nav epub:type="toc"><ol><li><a href="ch1.xhtml">One</a></li></ol></nav></body></html>)",
         8},
    };
    // The cover is stored uncompressed and placed after the other entries.
    if (!cover_bytes.empty()) entries.push_back({"OEBPS/cover.png", cover_bytes, 0});
    return testsupport::make_zip(entries);
}

// Only the eight-byte PNG signature is real; the rest is not image data.
inline const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "fake-png-body";

inline void set_mtime(const fs::path& p, long seconds) {
    // UTIME_OMIT leaves the access time as it is; only the modification time is set, to `seconds`.
    // AT_SYMLINK_NOFOLLOW changes a link's own time, and errors are ignored.
    struct timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
    utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

inline long mtime_of(const fs::path& p) {
    struct stat st {};
    // If stat fails, `st` stays zeroed and the answer is 0.
    stat(p.c_str(), &st);
    return st.st_mtim.tv_sec;
}

// Points XDG_DATA_HOME (and HOME) at a fresh folder for one test.
class DataHome {
public:
    DataHome() {
        for (const char* v : {"HOME", "XDG_DATA_HOME"})
            if (const char* old = std::getenv(v)) saved_.emplace_back(v, old);
        setenv("HOME", root_.path().c_str(), 1);
        setenv("XDG_DATA_HOME", (root_.path() / "data").c_str(), 1);
        // Reads the books folder after both variables point into root_; the result is dereferenced
        // without a check.
        books = *brindal::books_dir();
    }
    ~DataHome() {
        // Unsets both first, so a variable that was absent before the test is absent again
        // afterwards.
        unsetenv("HOME");
        unsetenv("XDG_DATA_HOME");
        for (auto& [k, v] : saved_) setenv(k.c_str(), v.c_str(), 1);
    }
    fs::path root() const { return root_.path(); }
    fs::path book(const std::string& name) const { return fs::path(books) / name; }
    std::string books;

private:
    testsupport::TempDir root_;
    std::vector<std::pair<std::string, std::string>> saved_;
};

}  // namespace libtest
