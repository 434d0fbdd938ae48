// One walk over a package document collecting what the EPUB reader needs.
#include "epub_package.h"

#include "pubcore/paths.h"

namespace pubcore::epub {

namespace {

// Length of the Unicode white-space character starting at s[i], or 0.
size_t space_len(std::string_view s, size_t i) {
    // Requires i < s.size(). Bytes past the end read as 0, so a truncated multi-byte sequence
    // never matches.
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Space, plus tab, line feed, vertical tab, form feed and carriage return.
    if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
    auto at = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0; };
    if (c == 0xc2 && (at(1) == 0x85 || at(1) == 0xa0)) return 2;
    if (c == 0xe1 && at(1) == 0x9a && at(2) == 0x80) return 3;  // U+1680
    if (c == 0xe2 && at(1) == 0x80 && ((at(2) >= 0x80 && at(2) <= 0x8a) || at(2) == 0xa8 || at(2) == 0xa9 || at(2) == 0xaf))
        return 3;  // U+2000..200A, U+2028, U+2029, U+202F
    if (c == 0xe2 && at(1) == 0x81 && at(2) == 0x9f) return 3;  // U+205F
    if (c == 0xe3 && at(1) == 0x80 && at(2) == 0x80) return 3;  // U+3000
    return 0;
}

// Splits on any white space that space_len knows and compares whole tokens case-sensitively: "nav
// cover-image" holds nav, but "navigation" does not. A missing list holds nothing.
bool has_token(const std::optional<std::string>& list, std::string_view token) {
    if (!list) return false;
    std::string_view s = *list;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && space_len(s, i)) i += space_len(s, i);
        size_t start = i;
        while (i < s.size() && !space_len(s, i)) ++i;
        if (i > start && s.substr(start, i - start) == token) return true;
    }
    return false;
}

std::optional<std::string> item_layout(const std::optional<std::string>& properties) {
    // Pre-paginated is tested first, so an itemref listing both layouts counts as fixed. With
    // neither, the item follows the package.
    if (has_token(properties, "rendition:layout-pre-paginated")) return std::string("fixed");
    if (has_token(properties, "rendition:layout-reflowable")) return std::string("reflowable");
    return std::nullopt;
}

// Both the EPUB 3.0 names and the rendition-prefixed ones of later versions.
std::optional<std::string> item_page(const std::optional<std::string>& properties) {
    // Sides are tried left, right, center, and the first present wins:
    // "rendition:page-spread-right" gives "right".
    for (const char* side : {"left", "right", "center"}) {
        const std::string bare = std::string("page-spread-") + side;
        if (has_token(properties, bare) || has_token(properties, "rendition:" + bare)) return std::string(side);
    }
    return std::nullopt;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Metadata value: the first element's leading text, trimmed; the default
// when the element is missing or starts with something other than text.
void take_text(std::string& slot, bool& seen, xmlNode* n) {
    // Only the first element of each kind counts. It is marked seen even when it has no leading
    // text, so a later, non-empty one cannot fill the slot.
    if (seen) return;
    seen = true;
    if (auto t = leading_text(n)) slot = trim_space(*t);
}

}  // namespace

std::string trim_space(std::string_view text) {
    size_t b = 0;
    while (b < text.size()) {
        size_t n = space_len(text, b);
        if (!n) break;
        b += n;
    }
    size_t e = text.size();
    // Trailing white space is removed one whole character at a time from the end, never past b.
    while (e > b) {
        // Step back over one UTF-8 character and test it.
        size_t k = e - 1;
        while (k > b && (static_cast<unsigned char>(text[k]) & 0xc0) == 0x80) --k;
        // The character must end exactly at e. For text ending in U+00A0 (bytes c2 a0), k steps
        // back to c2, space_len gives 2 and k + 2 == e, so it is trimmed.
        size_t n = space_len(text, k);
        if (n == 0 || k + n != e) break;
        e = k;
    }
    return std::string(text.substr(b, e - b));
}

const ItemRecord* Package::record(const std::string& id) const {
    auto it = by_id.find(id);
    // by_id holds indexes into records, so the pointer stays valid only while records is not
    // changed.
    return it == by_id.end() ? nullptr : &records[it->second];
}

Package read_package(const XmlDoc& doc, const std::string& folder) {
    Package pkg;
    xmlNode* root = xml_root(doc);
    if (!root) return pkg;

    // The seen flags make the first title, language, identifier, creator, cover item, cover meta
    // and spine win; later ones are ignored.
    bool seen_title = false, seen_language = false, seen_identifier = false, seen_creator = false;
    bool seen_cover_item = false, seen_cover_meta = false, seen_spine = false;
    std::optional<std::string> cover_item_id;
    std::optional<std::string> cover_meta_content;
    // Runs parallel to records: false marks a record superseded by a later item with the same id.
    std::vector<bool> alive;

    for_each_element(root, [&](xmlNode* n) {
        std::string_view name = local_name(n);
        if (name == "title") {
            take_text(pkg.title, seen_title, n);
        } else if (name == "language") {
            take_text(pkg.language, seen_language, n);
        } else if (name == "identifier") {
            take_text(pkg.identifier, seen_identifier, n);
        } else if (name == "creator") {
            if (!seen_creator) {
                seen_creator = true;
                // Unlike title, creator stays unset when the first creator has no leading text.
                if (auto t = leading_text(n)) pkg.creator = trim_space(*t);
            }
        } else if (name == "item") {
            auto properties = attr(n, "properties");
            if (!seen_cover_item && has_token(properties, "cover-image")) {
                seen_cover_item = true;
                // The first item with the cover-image property decides even if it has no id. In
                // that case this candidate is empty, and the meta is tried next.
                cover_item_id = attr(n, "id");
            }
            auto id = attr(n, "id");
            auto href = attr(n, "href");
            auto type = attr(n, "media-type");
            // An item missing any of id, href or media-type is not recorded, so it cannot be found
            // by id or path.
            if (id && href && type) {
                ItemRecord rec{*id, join_normalize(folder, *href), *type};
                // Each nav item overwrites the path, so the last one in the document wins.
                if (has_token(properties, "nav")) pkg.nav_path = rec.path;
                // For a duplicate id, the earlier record is marked dead and the id points at the
                // new one. For example, items a, b, a give records 0, 1, 2 with alive false, true,
                // true.
                auto [it, inserted] = pkg.by_id.try_emplace(rec.id, pkg.records.size());
                if (!inserted) {
                    alive[it->second] = false;
                    it->second = pkg.records.size();
                }
                pkg.records.push_back(std::move(rec));
                alive.push_back(true);
            }
        } else if (name == "meta") {
            if (!seen_cover_meta) {
                if (auto nm = attr(n, "name"); nm && *nm == "cover") {
                    seen_cover_meta = true;
                    cover_meta_content = attr(n, "content");
                }
            }
        } else if (name == "spine") {
            if (!seen_spine) {
                seen_spine = true;
                pkg.spine_toc = attr(n, "toc");
            }
        } else if (name == "itemref") {
            // An itemref with no idref is skipped entirely, which keeps spine_idrefs,
            // spine_layouts and spine_pages the same length and aligned index for index.
            if (auto idref = attr(n, "idref")) {
                pkg.spine_idrefs.push_back(std::move(*idref));
                auto properties = attr(n, "properties");
                pkg.spine_layouts.push_back(item_layout(properties));
                pkg.spine_pages.push_back(item_page(properties));
            }
        }
        return true;
    });

    // Drop records replaced by a later item of the same id, keeping order.
    if (pkg.by_id.size() != pkg.records.size()) {
        // Sizes differ only when a duplicate id was replaced, and by_id is rebuilt because indexes
        // shift. For a, b, a the kept records are b, then the second a, mapped to 0 and 1.
        std::vector<ItemRecord> kept;
        kept.reserve(pkg.by_id.size());
        for (size_t i = 0; i < pkg.records.size(); ++i)
            if (alive[i]) kept.push_back(std::move(pkg.records[i]));
        pkg.records = std::move(kept);
        pkg.by_id.clear();
        for (size_t i = 0; i < pkg.records.size(); ++i) pkg.by_id[pkg.records[i].id] = i;
    }

    // Cover: the first candidate that exists decides; it must be an image.
    const ItemRecord* cover = nullptr;
    // Candidates in order: the cover-image item, the cover meta's content as an id, then as a path
    // relative to the package folder, then items with id cover-image, then cover.
    if (cover_item_id) cover = pkg.record(*cover_item_id);
    if (!cover && cover_meta_content) {
        cover = pkg.record(*cover_meta_content);
        if (!cover) {
            std::string joined = join_normalize(folder, *cover_meta_content);
            for (const auto& r : pkg.records)
                if (r.path == joined) {
                    cover = &r;
                    break;
                }
        }
    }
    if (!cover) cover = pkg.record("cover-image");
    if (!cover) cover = pkg.record("cover");
    // The first candidate found decides even when it is not an image. In that case no cover is
    // set, and later candidates are not tried.
    if (cover && starts_with(cover->media_type, "image/")) pkg.cover_path = cover->path;
    return pkg;
}

std::optional<std::string> ncx_path(const Package& pkg) {
    // The spine's toc attribute is used only if it names a recorded item. Otherwise the first item
    // with the NCX media type is taken.
    if (pkg.spine_toc)
        if (const ItemRecord* r = pkg.record(*pkg.spine_toc)) return r->path;
    for (const auto& r : pkg.records)
        if (r.media_type == "application/x-dtbncx+xml") return r.path;
    return std::nullopt;
}

}  // namespace pubcore::epub
