/*
 * Maps a path to a media type by its extension through a fixed table, falling back to
 * "application/octet-stream" for anything else. The comparison is exact and case-sensitive, so
 * "PNG" gets the fallback type. Only the text after the last dot counts, so "x.png?v=1" is
 * compared as "png?v=1" and also gets the fallback.
 */
#include "pubcore/mime.h"

#include <array>
#include <utility>

namespace pubcore {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 34> kTypes = {{
    {"xhtml", "application/xhtml+xml"},
    {"xht", "application/xhtml+xml"},
    {"html", "text/html"},
    {"htm", "text/html"},
    {"css", "text/css"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"json", "application/json"},
    {"xml", "application/xml"},
    {"opf", "application/oebps-package+xml"},
    {"ncx", "application/x-dtbncx+xml"},
    {"smil", "application/smil+xml"},
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"svg", "image/svg+xml"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"mp3", "audio/mpeg"},
    {"mp4", "audio/mp4"},
    {"m4a", "audio/mp4"},
    {"wav", "audio/wav"},
    {"ogg", "audio/ogg"},
    {"oga", "audio/ogg"},
    {"aac", "audio/aac"},
    {"flac", "audio/flac"},
    {"opus", "audio/opus"},
    {"webm", "audio/webm"},
}};

}  // namespace

std::string_view mime_for(std::string_view path) {
    // A dot in a folder name also counts when the file name has none: "a.b/c" is compared as
    // "b/c", which matches nothing.
    size_t dot = path.rfind('.');
    // Without a dot the whole text is compared, so a bare "js" is script.
    std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
    for (const auto& [e, type] : kTypes)
        if (e == ext) return type;
    return "application/octet-stream";
}

}  // namespace pubcore
