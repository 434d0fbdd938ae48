/*
 * Finds the audio item that a request path names. It normalises both the path and each
 * reading-order href with zip_entry_path and compares the results. Only entries that are objects
 * with string href and type fields, and whose type begins with "audio/", are considered.
 */
#include "lib/serve/audio_items.h"

#include "pubcore/paths.h"

namespace brindal {

std::optional<AudioItem> audio_item(const nlohmann::json& manifest, std::string_view sub) {
    const std::string wanted = pubcore::zip_entry_path(sub);
    // An empty normalised path, or a manifest that is not an object, names nothing.
    if (wanted.empty() || !manifest.is_object()) return std::nullopt;
    auto order = manifest.find("readingOrder");
    if (order == manifest.end() || !order->is_array()) return std::nullopt;
    for (const auto& link : *order) {
        if (!link.is_object()) continue;
        auto href = link.find("href");
        auto type = link.find("type");
        if (href == link.end() || !href->is_string() || type == link.end() || !type->is_string()) continue;
        const std::string& mime = type->get_ref<const std::string&>();
        if (!mime.starts_with("audio/")) continue;
        // The first match in reading order wins, and the normalised request path becomes the
        // container path.
        if (pubcore::zip_entry_path(href->get_ref<const std::string&>()) == wanted) return AudioItem{wanted, mime};
    }
    return std::nullopt;
}

}  // namespace brindal
