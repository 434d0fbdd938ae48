// EPUB 2 and EPUB 3 package reader: an OCF container becomes a Book with its
// manifest (reading order, resources, table of contents) and positions list.
// The archive is opened once per parse and closed before it returns.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pubcore/book.h"
#include "pubcore/xml.h"
#include "pubcore/zip.h"

namespace pubcore::epub {

// Turns an OCF container into a Book.
Result<Book> parse(const std::string& path);

// The cover image's link in any finished manifest: the first object whose
// "rel" is "cover" (or an array holding it) in "resources", then "links",
// then "readingOrder". Missing or non-text members give empty texts.
struct CoverLink {
    std::string href;
    std::string type;
    bool operator==(const CoverLink&) const = default;
};
std::optional<CoverLink> cover_link(const nlohmann::json& manifest);

// Reads a structural document (package, navigation document, NCX).
Result<Bytes> read_struct(const ZipArchive& archive, std::string_view name);

// "reflowable" or "fixed" from the first rendition:layout meta, if any.
std::optional<std::string> rendition_layout(const XmlDoc& package);

// "ltr" or "rtl" from the first spine's page-progression-direction, if any.
std::optional<std::string> spine_reading_progression(const XmlDoc& package);

// The package's rendition:spread ("none", "landscape", "both" or "auto"; the
// retired "portrait" reads as "both"), if it names one of them.
std::optional<std::string> rendition_spread(const XmlDoc& package);

}  // namespace pubcore::epub
