// The voices folder ("voices" in the application data folder) and what can
// be seen of it: whether a voice is installed and the bytes it occupies.
// What unfinished installations leave there is settled in staging.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "pubcore/result.h"
#include "tts/catalog.h"
#include "supertonic/poison_lock.h"

namespace brindal::tts {

// Folder names of the voices being installed right now.
using InstallLocks = supertonic::PoisonLock<std::set<std::string>>;

inline constexpr const char* kStagingPrefix = ".tmp-";

// Creates nothing.
pubcore::Result<std::filesystem::path> voices_dir();

// Every file of the entry is present in the folder as a regular file (a
// link to one counts).
bool voice_installed(const std::filesystem::path& voice_folder, const CatalogEntry& entry);

// Bytes of everything under the folder; links are counted as themselves and
// never followed into other folders, so a loop cannot run away.
uint64_t dir_size(const std::filesystem::path& folder);

}  // namespace brindal::tts
