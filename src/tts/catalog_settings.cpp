/*
 * Loads the optional voices.json and checks it field by field, so a returned settings object
 * carries a base URL without trailing slashes and only digests of exactly 64 lower-case hex
 * characters. The two helpers at the end then build a file's download address and look up its
 * digest by voice id, then by file name.
 */
#include "tts/catalog_settings.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include "lib/app/app_dirs.h"

namespace brindal::tts {

namespace fs = std::filesystem;

namespace {

// Only 0-9 and a-f pass, so a 64-character digest with any upper-case letter fails the whole load.
bool is_lower_hex64(const std::string& s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

pubcore::Result<CatalogSettings> load_catalog_settings(const fs::path& config_dir) {
    CatalogSettings settings;
    fs::path path = config_dir / kVoiceSettingsFile;
    std::error_code ec;
    // A missing file, or one whose existence cannot be checked, gives the defaults rather than an
    // error.
    if (!fs::exists(path, ec)) return settings;

    std::ifstream in(path, std::ios::binary);
    if (!in) return pubcore::fail(path.string() + ": cannot be opened");
    std::stringstream ss;
    ss << in.rdbuf();
    // Parsing with exceptions off turns malformed JSON into a discarded value, which the check
    // below rejects.
    auto doc = nlohmann::json::parse(ss.str(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object())
        return pubcore::fail(path.string() + ": not a JSON object");

    if (doc.contains("base_url")) {
        if (!doc["base_url"].is_string())
            return pubcore::fail(path.string() + ": \"base_url\" must be a string");
        std::string url = doc["base_url"].get<std::string>();
        if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0)
            return pubcore::fail(path.string() + ": \"base_url\" must start with https://");
        while (!url.empty() && url.back() == '/') url.pop_back();
        settings.base_url = url;
    }
    if (doc.contains("sha256")) {
        const auto& voices = doc["sha256"];
        if (!voices.is_object())
            return pubcore::fail(path.string() + ": \"sha256\" must be an object of voices");
        // The first voice or file entry that fails a check fails the whole load, and the partly
        // filled settings are dropped with it.
        for (const auto& [voice, files] : voices.items()) {
            if (!files.is_object())
                return pubcore::fail(path.string() + ": \"sha256\"." + voice + " must be an object");
            for (const auto& [file, digest] : files.items()) {
                if (!digest.is_string() || !is_lower_hex64(digest.get<std::string>()))
                    return pubcore::fail(path.string() + ": digest of " + voice + "/" + file +
                                         " must be 64 lower-case hexadecimal characters");
                settings.sha256[voice][file] = digest.get<std::string>();
            }
        }
    }
    return settings;
}

pubcore::Result<CatalogSettings> app_catalog_settings() {
    auto dirs = app_dirs();
    if (!dirs) return pubcore::fail(dirs.error());
    return load_catalog_settings(dirs->config);
}

std::string download_address(const CatalogSettings& settings, const VoiceFile& file) {
    return settings.base_url + file.path;
}

std::optional<std::string> configured_digest(const CatalogSettings& settings, const CatalogEntry& entry,
                                             const VoiceFile& file) {
    auto voice = settings.sha256.find(entry.id);
    if (voice == settings.sha256.end()) return std::nullopt;
    auto digest = voice->second.find(file.name);
    if (digest == voice->second.end()) return std::nullopt;
    return digest->second;
}

}  // namespace brindal::tts
