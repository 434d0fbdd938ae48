// Tables of contents from EPUB 3 navigation documents and NCX files.
#include "pubcore/toc.h"

#include "pubcore/paths.h"
#include "pubcore/xml.h"

namespace pubcore {

using nlohmann::json;

namespace {

// A target joined to the document's folder; a bare fragment (or nothing)
// stays as written, since it points into the document that holds it.
std::string join_target(std::string_view target, std::string_view folder) {
    // Only the part before '#' is joined. For example, "../text/ch1.xhtml#s2" from folder
    // "OEBPS/nav" gives "OEBPS/text/ch1.xhtml#s2", while "#s2" alone is returned unchanged.
    size_t hash = target.find('#');
    std::string_view path = target.substr(0, hash);
    if (path.empty()) return std::string(target);
    std::string out = join_normalize(folder, path);
    if (hash != std::string_view::npos) out += target.substr(hash);
    return out;
}

// Entry with a target, or a heading with sub-entries; nothing otherwise.
bool make_entry(json& out, std::string title, const std::optional<std::string>& href, json children) {
    // An entry with neither a target nor children is dropped, title and all. An empty title is
    // kept when there is a target.
    if (!href && children.empty()) return false;
    json e = {{"title", std::move(title)}};
    if (href) e["href"] = *href;
    if (!children.empty()) e["children"] = std::move(children);
    out.push_back(std::move(e));
    return true;
}

// An empty list becomes no table at all, so callers can fall back to another source.
std::optional<json> non_empty(json entries) {
    if (entries.empty()) return std::nullopt;
    return entries;
}

}  // namespace

// Each li takes its label from its first a child, or else its first span. Only an a supplies a
// target, so a span entry survives only as a heading with sub-entries. Only the first nested ol of
// each li is read, and the recursion follows the list nesting.
json parse_toc_ol(const xmlNode* ol, std::string_view folder) {
    json entries = json::array();
    for (xmlNode* li : children_named(ol, "li")) {
        xmlNode* label = first_child_named(li, "a");
        bool is_anchor = label != nullptr;
        if (!label) label = first_child_named(li, "span");
        std::string title = label ? node_text(label) : std::string();
        std::optional<std::string> href;
        if (is_anchor) {
            if (auto h = attr(label, "href")) href = join_target(*h, folder);
        }
        json children = json::array();
        if (xmlNode* sub = first_child_named(li, "ol")) children = parse_toc_ol(sub, folder);
        make_entry(entries, std::move(title), href, std::move(children));
    }
    return entries;
}

std::optional<json> parse_nav_toc(std::string_view text, std::string_view folder) {
    auto doc = parse_xml(text);
    if (!doc) return std::nullopt;
    xmlNode* root = xml_root(*doc);
    if (!root) return std::nullopt;

    xmlNode* first_nav = nullptr;
    xmlNode* toc_nav = nullptr;
    // The walk stops at the first nav whose type attribute is exactly "toc". Until then, the first
    // nav of any kind is remembered as the fallback.
    for_each_element(root, [&](xmlNode* n) {
        if (local_name(n) != "nav") return true;
        if (!first_nav) first_nav = n;
        if (auto t = attr(n, "type"); t && *t == "toc") {
            toc_nav = n;
            return false;
        }
        return true;
    });
    xmlNode* nav = toc_nav ? toc_nav : first_nav;
    if (!nav) return std::nullopt;
    // The first ol anywhere below the nav is used as the list, even when it sits inside other
    // markup.
    xmlNode* ol = first_descendant(nav, "ol");
    if (!ol) return std::nullopt;
    return non_empty(parse_toc_ol(ol, folder));
}

// The title is the whole text of navLabel, and the target is the src of the first content child.
// Each navPoint's own navPoint children become its sub-entries.
json parse_nav_points(const xmlNode* parent, std::string_view folder) {
    json entries = json::array();
    for (xmlNode* point : children_named(parent, "navPoint")) {
        xmlNode* label = first_child_named(point, "navLabel");
        std::string title = label ? node_text(label) : std::string();
        std::optional<std::string> href;
        if (xmlNode* content = first_child_named(point, "content")) {
            if (auto src = attr(content, "src")) href = join_target(*src, folder);
        }
        make_entry(entries, std::move(title), href, parse_nav_points(point, folder));
    }
    return entries;
}

std::optional<json> parse_ncx(std::string_view text, std::string_view folder) {
    auto doc = parse_xml(text);
    if (!doc) return std::nullopt;
    xmlNode* root = xml_root(*doc);
    if (!root) return std::nullopt;
    // The root itself may be the navMap; otherwise the first navMap below it is used.
    xmlNode* nav_map = local_name(root) == "navMap" ? root : first_descendant(root, "navMap");
    if (!nav_map) return std::nullopt;
    return non_empty(parse_nav_points(nav_map, folder));
}

}  // namespace pubcore
