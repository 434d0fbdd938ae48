// Tables of contents from an EPUB 3 navigation document or an NCX, as the
// manifest's "toc" array: entries {"title", "href"?, "children"?}. Nothing
// here fails: a document that does not parse or has no usable list gives
// std::nullopt and the caller falls back or goes without.
#pragma once

#include <libxml/tree.h>

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pubcore {

// `folder` is dir_of of the document's container path; every target is
// joined to it with join_normalize.
std::optional<nlohmann::json> parse_nav_toc(std::string_view text, std::string_view folder);
std::optional<nlohmann::json> parse_ncx(std::string_view text, std::string_view folder);

// The entries of one `ol` of a navigation document (array, maybe empty).
nlohmann::json parse_toc_ol(const xmlNode* ol, std::string_view folder);
// The entries of the direct navPoint children of a navMap or navPoint.
nlohmann::json parse_nav_points(const xmlNode* parent, std::string_view folder);

}  // namespace pubcore
