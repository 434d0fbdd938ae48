// Deployment values of the voice catalogue, read from "voices.json" in the
// application's config folder:
//   {"base_url": "https://huggingface.co",
//    "sha256": {"supertonic3": {"duration_predictor.onnx": "<64 hex>", ...}}}
// "base_url" (scheme and host, optionally a port) defaults to the public
// model host. There are no built-in digests. A file with a configured digest
// must match it; a file without one is fetched only over https (plain http
// only from a loopback host) and refused past twice its catalogue size, and
// the installation records the SHA-256 of every file it installed.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "pubcore/result.h"
#include "tts/catalog.h"

namespace brindal::tts {

inline constexpr const char* kDefaultVoiceBaseUrl = "https://huggingface.co";
inline constexpr const char* kVoiceSettingsFile = "voices.json";

struct CatalogSettings {
    std::string base_url = kDefaultVoiceBaseUrl;
    // voice id -> file name -> expected SHA-256 (64 lower-case hex digits)
    std::map<std::string, std::map<std::string, std::string>> sha256;
};

// Reads <config_dir>/voices.json; a missing file gives the defaults.
pubcore::Result<CatalogSettings> load_catalog_settings(const std::filesystem::path& config_dir);

// The settings of the application's config folder.
pubcore::Result<CatalogSettings> app_catalog_settings();

std::string download_address(const CatalogSettings& settings, const VoiceFile& file);

// The configured digest of a file, if any.
std::optional<std::string> configured_digest(const CatalogSettings& settings, const CatalogEntry& entry,
                                             const VoiceFile& file);

}  // namespace brindal::tts
