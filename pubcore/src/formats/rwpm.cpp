// Readium Web Publication packages: a ZIP whose "manifest.json" already is
// the manifest the viewer reads. Only its links are ours: the self link and
// the position-list link always point at what this system serves.
#include "pubcore/formats.h"
#include "pubcore/manifest.h"
#include "pubcore/paths.h"

namespace pubcore {

using nlohmann::json;

// The returned function keeps a reference to the archive, so it must not be called once the
// archive is gone. Names are looked up exactly as given. A missing entry gives no size, which
// item_weight counts as one position.
SizeSource zip_entry_sizes(const ZipArchive& archive) {
    return [&archive](const std::string& name) -> std::optional<uint64_t> {
        const ZipEntry* e = archive.find(name);
        if (!e) return std::nullopt;
        return e->uncompressed_size;
    };
}

namespace {

// True when no array or object in the text nests deeper than `limit`;
// malformed text is left for the parser to describe.
bool nesting_within(std::string_view text, int limit) {
    // Depth is counted only outside strings; the escape flag skips escaped quotes, so brackets
    // inside a string never count. Closing brackets at depth zero are ignored, so the depth never
    // goes negative. For "[[[" with a limit of 2, the third '[' reaches depth 3 and fails.
    int depth = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

}  // namespace

// Text nested too deeply is refused before the JSON parser sees it. Parse errors are caught as
// exceptions and become failures prefixed with the entry name.
Result<json> parse_package_json(std::string_view text, std::string_view entry_name) {
    const std::string prefix = std::string(entry_name) + " 파싱 실패: ";
    if (!nesting_within(text, kMaxJsonNesting))
        return fail(prefix + "nested deeper than " + std::to_string(kMaxJsonNesting) + " levels");
    try {
        return json::parse(text);
    } catch (const json::exception& e) {
        return fail(prefix + e.what());
    }
}

namespace {

// Only links whose rel is exactly the string "self" or the position-list rel are replaced. A rel
// given as an array is not matched, so that link is kept.
bool is_served_link(const json& link) {
    if (!link.is_object()) return false;
    auto rel = link.find("rel");
    if (rel == link.end() || !rel->is_string()) return false;
    const auto& r = rel->get_ref<const std::string&>();
    return r == "self" || r == kPositionListRel;
}

// Keeps every other link of the package in order, then appends the two served links last. The
// result therefore has exactly one link whose rel is the string "self" and one with the
// position-list rel. A "links" value that is not an array is dropped entirely.
json served_links(const json& manifest) {
    json links = json::array();
    if (auto it = manifest.find("links"); it != manifest.end() && it->is_array())
        for (const auto& link : *it)
            if (!is_served_link(link)) links.push_back(link);
    links.push_back({{"href", "manifest.json"}, {"rel", "self"}, {"type", std::string(kWebpubType)}});
    links.push_back({{"href", "positions.json"},
                     {"rel", std::string(kPositionListRel)},
                     {"type", std::string(kPositionListType)}});
    return links;
}

// Every item needs a string type containing "html", so "application/xhtml+xml" and "text/html"
// both pass. An empty array passes, though the caller has already refused one.
bool all_html(const json& reading_order) {
    for (const auto& item : reading_order) {
        if (!item.is_object()) return false;
        auto type = item.find("type");
        if (type == item.end() || !type->is_string()) return false;
        if (type->get_ref<const std::string&>().find("html") == std::string::npos) return false;
    }
    return true;
}

}  // namespace

Result<Book> rwpm_package(const ZipArchive& archive, const std::string& path) {
    auto bytes = read_entry(archive, "manifest.json");
    if (!bytes) return std::move(bytes).take_error();
    auto parsed = parse_package_json(*bytes, "manifest.json");
    if (!parsed) return std::move(parsed).take_error();
    json manifest = std::move(parsed).value();
    // A manifest that is not an object fails with the same message as a missing reading order.
    if (!manifest.is_object()) return fail("readingOrder 비어 있음");
    // The links are rewritten before the reading order is checked; the rewritten manifest is kept
    // only when the book is returned.
    manifest["links"] = served_links(manifest);

    auto order = manifest.find("readingOrder");
    if (order == manifest.end() || !order->is_array() || order->empty()) return fail("readingOrder 비어 있음");

    Book book;
    book.source = Source::zip(path);
    book.positions = empty_positions();
    // Only an all-HTML reading order gets synthesized positions; audio or images keep the empty
    // list. A publication too large to paginate fails the whole package.
    if (all_html(*order)) {
        auto positions = synth_positions(*order, zip_entry_sizes(archive));
        if (!positions) return std::move(positions).take_error();
        book.positions = std::move(positions).value();
    }
    book.manifest = std::move(manifest);
    return book;
}

}  // namespace pubcore
