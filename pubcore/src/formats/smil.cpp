// SMIL files pair fragments of a talking book's text with clips of its
// audio. Both DAISY readers ask the same two questions of them: which text
// does this point at, and which audio files does it use.
#include "pubcore/formats.h"
#include "pubcore/mime.h"
#include "pubcore/paths.h"
#include "pubcore/xml.h"

namespace pubcore {

using nlohmann::json;

namespace {

std::optional<std::string> target_of(const xmlNode* text, std::string_view folder) {
    if (!text) return std::nullopt;
    auto src = attr(text, "src");
    if (!src) return std::nullopt;
    size_t hash = src->find('#');
    std::string target = join_normalize(folder, std::string_view(*src).substr(0, hash));
    if (hash != std::string::npos) target += src->substr(hash);
    return target;
}

struct Indexer {
    std::string_view folder;
    SmilIndex& index;

    // Visits the element's subtree in document order and answers its first
    // "text" element (the element itself included). Depth is bounded by the
    // XML parser's nesting limit.
    const xmlNode* visit(const xmlNode* el) {
        std::string_view name = local_name(el);
        if (name == "audio")
            if (auto src = attr(el, "src")) index.audio.push_back(join_normalize(folder, *src));
        // The first element with an id claims it before its descendants can.
        std::optional<std::string> id = attr(el, "id");
        bool claims = id && index.text_by_id.try_emplace(*id).second;

        const xmlNode* first_text = name == "text" ? el : nullptr;
        for (const xmlNode* child = el->children; child; child = child->next) {
            if (child->type != XML_ELEMENT_NODE) continue;
            const xmlNode* found = visit(child);
            if (!first_text) first_text = found;
        }
        if (claims) index.text_by_id[*id] = target_of(first_text, folder);
        return first_text;
    }
};

}  // namespace

SmilIndex index_smil(std::string_view text, std::string_view folder) {
    SmilIndex index;
    auto doc = parse_xml(text);
    if (!doc) return index;
    if (const xmlNode* root = xml_root(*doc)) {
        Indexer indexer{folder, index};
        index.first_text = target_of(indexer.visit(root), folder);
    }
    return index;
}

std::optional<std::string> SmilIndex::text_target(std::optional<std::string_view> fragment) const {
    if (fragment)
        if (auto it = text_by_id.find(std::string(*fragment)); it != text_by_id.end()) return it->second;
    return first_text;
}

SmilTargets smil_targets(std::string_view text, std::string_view folder, std::optional<std::string_view> fragment) {
    SmilIndex index = index_smil(text, folder);
    return {index.text_target(fragment), std::move(index.audio)};
}

void push_unique(UniquePaths& paths, const std::string& item) {
    if (paths.seen.insert(item).second) paths.list.push_back(item);
}

json audio_reading_order(const std::vector<std::string>& paths) {
    json order = json::array();
    for (const auto& p : paths) order.push_back({{"href", p}, {"type", std::string(mime_for(p))}});
    return order;
}

std::string entry_name_of(std::string_view joined_href) { return utf8_lossy(percent_decode(joined_href)); }

}  // namespace pubcore
