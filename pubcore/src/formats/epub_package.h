// What the EPUB reader takes from a package document, gathered in one walk:
// metadata texts, the item records (in document order), the spine and the
// hints that name the navigation document, the NCX and the cover.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "pubcore/xml.h"

namespace pubcore::epub {

struct ItemRecord {
    std::string id;
    std::string path;  // href joined to the package folder, still percent-encoded
    std::string media_type;
};

struct Package {
    std::string title = "Untitled";
    std::string language = "en";
    std::string identifier;
    std::optional<std::string> creator;

    // Records in document order; an id given twice keeps only the later item.
    std::vector<ItemRecord> records;
    std::unordered_map<std::string, size_t> by_id;  // id -> index in records

    std::optional<std::string> nav_path;     // last item with the "nav" property
    std::optional<std::string> cover_path;   // only when the candidate is an image
    std::optional<std::string> spine_toc;    // the first spine's toc attribute
    std::vector<std::string> spine_idrefs;   // every itemref's idref, in order
    // Beside each idref, the layout its itemref sets for that item alone
    // ("fixed" for rendition:layout-pre-paginated, "reflowable" for
    // rendition:layout-reflowable), if any.
    std::vector<std::optional<std::string>> spine_layouts;
    // Beside each idref, the side of a spread its itemref puts the page on
    // ("left", "right" or "center"), if any.
    std::vector<std::optional<std::string>> spine_pages;

    const ItemRecord* record(const std::string& id) const;
};

// Reads the package document; `folder` is the package document's folder.
Package read_package(const XmlDoc& doc, const std::string& folder);

// The NCX to fall back on: the spine's toc record, else the first record of
// the NCX media type.
std::optional<std::string> ncx_path(const Package& pkg);

// Trims Unicode white space at both ends.
std::string trim_space(std::string_view text);

}  // namespace pubcore::epub
