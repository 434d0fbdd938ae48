// The two JSON documents every format reader hands the viewer: the publication
// manifest (a Readium Web Publication Manifest) and the positions list (a
// Readium position list). Both use nlohmann::json, so keys come out sorted.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "pubcore/result.h"

namespace pubcore {

inline constexpr std::string_view kReadiumContext = "https://readium.org/webpub-manifest/context.jsonld";
inline constexpr std::string_view kPositionListRel = "http://readium.org/position-list";
inline constexpr std::string_view kPositionListType = "application/vnd.readium.position-list+json";
inline constexpr std::string_view kWebpubType = "application/webpub+json";

inline constexpr std::string_view kEpubProfile = "https://readium.org/webpub-manifest/profiles/epub";
inline constexpr std::string_view kPdfProfile = "https://readium.org/webpub-manifest/profiles/pdf";
inline constexpr std::string_view kAudiobookProfile = "https://readium.org/webpub-manifest/profiles/audiobook";

// Builds the manifest: "@context", the self and position-list "links",
// "metadata" {conformsTo, identifier, language, title}, "readingOrder",
// "resources" (kept even when empty) and "toc" only when one is given.
// Readers may add further metadata keys afterwards.
nlohmann::json manifest_json(const std::string& title, const std::string& language,
                             const std::string& identifier, std::string_view profile,
                             const nlohmann::json& reading_order, const nlohmann::json& resources,
                             const std::optional<nlohmann::json>& toc);

// Size in bytes of the resource at a container path (zip_entry_path of an
// item's href); std::nullopt when there is no such resource.
using SizeSource = std::function<std::optional<uint64_t>(const std::string& container_path)>;

// Upper bound on the positions one reading-order item gets, so a hostile
// size (a directory claiming terabytes) cannot make an unbounded list. No
// real chapter comes near it: 100,000 positions is about 100 MB of text.
inline constexpr uint64_t kMaxPositionsPerItem = 100000;

// Upper bound on the positions of a whole publication. The per-item bound
// alone lets a small file repeat one huge item in its reading order until the
// list takes gigabytes; a million positions is about 1 GB of text, far past
// any real book, and already costs about 1 GB of memory to build.
inline constexpr uint64_t kMaxPositionsPerPublication = 1000000;

// Positions weight of one item: whole KiB of its size, at least 1, at most
// kMaxPositionsPerItem. A missing resource weighs 1.
uint64_t item_weight(std::optional<uint64_t> size);

// The positions list {"positions": [...], "total": n} over a reading order
// (an array of link objects); each item's size comes from `sizes`. The total
// is counted before anything is built: past kMaxPositionsPerPublication it
// fails with "publication is too large to paginate: <n> positions, the limit
// is <limit>".
Result<nlohmann::json> synth_positions(const nlohmann::json& reading_order, const SizeSource& sizes);

// The list of a publication without positions: {"positions": [], "total": 0}.
nlohmann::json empty_positions();

}  // namespace pubcore
