// The publication manifest every reader hands the viewer.
#include "pubcore/manifest.h"

namespace pubcore {

using nlohmann::json;

// Builds the manifest object: fixed self and position-list links pointing at manifest.json and
// positions.json, the four metadata values, the given reading order and resources, and a toc only
// when one is passed.
json manifest_json(const std::string& title, const std::string& language, const std::string& identifier,
                   std::string_view profile, const json& reading_order, const json& resources,
                   const std::optional<json>& toc) {
    json m = json::object();
    m["@context"] = std::string(kReadiumContext);
    m["links"] = json::array({
        {{"href", "manifest.json"}, {"rel", "self"}, {"type", std::string(kWebpubType)}},
        {{"href", "positions.json"}, {"rel", std::string(kPositionListRel)}, {"type", std::string(kPositionListType)}},
    });
    m["metadata"] = {
        {"conformsTo", std::string(profile)},
        {"identifier", identifier},
        {"language", language},
        {"title", title},
    };
    m["readingOrder"] = reading_order;
    m["resources"] = resources;
    // Without a toc the key is absent, not null.
    if (toc) m["toc"] = *toc;
    return m;
}

}  // namespace pubcore
