/*
 * Tests fixed leading signatures in order and answers the first match.
 */
#include "lib/library/image_mime.h"

namespace brindal {

std::string_view image_mime(std::string_view b) {
    if (b.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
    if (b.starts_with("\x89PNG")) return "image/png";
    if (b.starts_with("GIF8")) return "image/gif";
    // The size test keeps substr(8, 4) in range.
    if (b.size() >= 13 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return "image/webp";
    if (b.starts_with("<")) return "image/svg+xml";
    // An SVG text may start with a UTF-8 byte order mark.
    if (b.starts_with("\xEF\xBB\xBF<")) return "image/svg+xml";
    return "application/octet-stream";
}

}  // namespace brindal
