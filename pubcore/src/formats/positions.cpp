// The positions list: one position per whole KiB of each reading-order item,
// sized from the container's directory so nothing is decompressed.
#include <algorithm>

#include "pubcore/manifest.h"
#include "pubcore/paths.h"

namespace pubcore {

using nlohmann::json;

uint64_t item_weight(std::optional<uint64_t> size) {
    uint64_t w = size.value_or(0) >> 10;
    return std::clamp<uint64_t>(w, 1, kMaxPositionsPerItem);
}

json empty_positions() { return {{"positions", json::array()}, {"total", 0}}; }

Result<json> synth_positions(const json& reading_order, const SizeSource& sizes) {
    if (!reading_order.is_array() || reading_order.empty()) return empty_positions();

    std::vector<uint64_t> weights;
    weights.reserve(reading_order.size());
    uint64_t total = 0;
    for (const auto& item : reading_order) {
        // An item without a text href names no resource, so it has no size.
        std::optional<uint64_t> size;
        if (item.is_object()) {
            auto it = item.find("href");
            if (it != item.end() && it->is_string() && sizes) size = sizes(zip_entry_path(it->get_ref<const std::string&>()));
        }
        uint64_t w = item_weight(size);
        weights.push_back(w);
        total += w;  // at most 100,000 per item: no overflow for any array that fits in memory
    }
    if (total > kMaxPositionsPerPublication)
        return fail("publication is too large to paginate: " + std::to_string(total) + " positions, the limit is " +
                    std::to_string(kMaxPositionsPerPublication));

    json list = json::array();
    list.get_ref<json::array_t&>().reserve(total);
    uint64_t p = 0;
    for (size_t j = 0; j < weights.size(); ++j) {
        const json& item = reading_order[j];
        json href = nullptr, type = nullptr;
        if (item.is_object()) {
            if (auto it = item.find("href"); it != item.end()) href = *it;
            if (auto it = item.find("type"); it != item.end()) type = *it;
        }
        const uint64_t w = weights[j];
        // Built member by member in key order: tens of thousands of these
        // make up a long book, and initializer lists copy every value.
        for (uint64_t i = 0; i < w; ++i, ++p) {
            json::object_t locations;
            locations.emplace_hint(locations.end(), "position", p + 1);
            locations.emplace_hint(locations.end(), "progression", static_cast<double>(i) / static_cast<double>(w));
            locations.emplace_hint(locations.end(), "totalProgression",
                                   static_cast<double>(p) / static_cast<double>(total));
            json::object_t position;
            position.emplace_hint(position.end(), "href", href);
            position.emplace_hint(position.end(), "locations", std::move(locations));
            position.emplace_hint(position.end(), "type", type);
            list.get_ref<json::array_t&>().emplace_back(std::move(position));
        }
    }
    return json{{"positions", std::move(list)}, {"total", total}};
}

}  // namespace pubcore
