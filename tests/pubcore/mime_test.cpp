/*
 * Checks that mime_for maps the text after a path's last dot to a media type. The match is exact
 * and case-sensitive; anything unknown gets application/octet-stream. A bare name equal to an
 * extension, such as js, still matches. A dot inside a directory name does not count, and a.tar.gz
 * is judged only by gz.
 */
#include <gtest/gtest.h>

#include "pubcore/mime.h"

TEST(MimeFor, MatchesTheExtensionWithCase) {
    const std::pair<std::string, std::string> cases[] = {
        {"ch1.xhtml", "application/xhtml+xml"},
        {"a.xht", "application/xhtml+xml"},
        {"index.htm", "text/html"},
        {"style.css", "text/css"},
        {"js", "text/javascript"},
        {"m.mjs", "text/javascript"},
        {"content.opf", "application/oebps-package+xml"},
        {"toc.ncx", "application/x-dtbncx+xml"},
        {"a.smil", "application/smil+xml"},
        {"doc.pdf", "application/pdf"},
        {"c.jpeg", "image/jpeg"},
        {"c.svg", "image/svg+xml"},
        {"f.woff2", "font/woff2"},
        {"f.otf", "font/otf"},
        {"s.mp3", "audio/mpeg"},
        {"s.m4a", "audio/mp4"},
        {"s.mp4", "audio/mp4"},
        {"s.oga", "audio/ogg"},
        {"s.webm", "audio/webm"},
        {"Images/cover.JPG", "application/octet-stream"},
        {"a.tar.gz", "application/octet-stream"},
        {"trailing.", "application/octet-stream"},
        {"README", "application/octet-stream"},
        {"", "application/octet-stream"},
        {"dir.css/file", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(pubcore::mime_for(path), type) << path;
}
