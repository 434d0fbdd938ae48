/*
 * Builds the page's voice records from the catalogue and the voices folder, settling unfinished
 * installations under the install locks before any record is read. Removes a voice by evicting its
 * cached engine and then deleting its folder.
 */
#include "tts/voice_list.h"

#include "tts/staging.h"

namespace brindal::tts {

namespace fs = std::filesystem;

Json voice_info(const CatalogEntry& entry, const fs::path& voices) {
    const fs::path folder = voices / entry.folder;
    const bool installed = voice_installed(folder, entry);
    Json j = Json::object();
    j["id"] = entry.id;
    j["name"] = entry.name;
    j["langs"] = entry.languages;
    j["sizeBytes"] = total_size(entry);
    j["license"] = entry.license;
    j["installed"] = installed;
    // Only an installed voice has its folder measured; otherwise diskBytes is 0.
    j["diskBytes"] = installed ? dir_size(folder) : uint64_t{0};
    return j;
}

pubcore::Result<Json> list_voices(InstallLocks& locks) {
    auto voices = voices_dir();
    if (!voices) return pubcore::fail(voices.error());
    if (auto settled = settle_voices(locks); !settled) return pubcore::fail(settled.error());
    Json list = Json::array();
    for (const auto& entry : catalog()) list.push_back(voice_info(entry, *voices));
    return list;
}

pubcore::Status remove_voice(const std::string& id, supertonic::TtsCache& cache) {
    auto entry = find_voice(id);
    if (!entry) return pubcore::fail(entry.error());
    // Evicting first means no cached engine of this voice is left once its files are gone.
    if (auto evicted = supertonic::evict_voice(cache, (*entry)->folder); !evicted)
        return pubcore::fail(evicted.error());
    auto voices = voices_dir();
    if (!voices) return pubcore::fail(voices.error());
    const fs::path folder = *voices / (*entry)->folder;
    std::error_code ec;
    // A missing folder, or one that cannot be checked, leaves nothing to delete and still
    // succeeds.
    if (fs::is_directory(folder, ec)) {
        // A link to a folder is removed as a link; what it points to is not ours.
        fs::remove_all(folder, ec);
        if (ec) return pubcore::fail(folder.string() + ": " + ec.message());
    }
    return pubcore::ok_status();
}

}  // namespace brindal::tts
