// What installations leave in the voices folder when they never reach their
// end. An installation downloads into ".tmp-<folder>"; a reinstall then moves
// the old voice aside to ".dl-<folder>", renames the staging folder into
// place and deletes the old voice. A process stopped between those two
// renames leaves no voice folder at all, only the two complete copies.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "pubcore/result.h"
#include "tts/catalog.h"
#include "tts/voices_dir.h"

namespace brindal::tts {

inline constexpr const char* kAsidePrefix = ".dl-";

// Every file of the entry is in the folder as a regular file whose SHA-256
// is the one recorded for it in the folder's digest list.
bool staged_voice_complete(const std::filesystem::path& folder, const CatalogEntry& entry);

// For each of `entries` not being installed whose voice folder is missing:
// a complete staging folder (the new voice) becomes the voice, else a
// complete old voice moved aside goes back. Then every ".tmp-*" and ".dl-*"
// entry whose remainder is not being installed is deleted. The caller holds
// InstallLocks and passes its set.
void settle_staging(const std::filesystem::path& voices, const std::set<std::string>& installing,
                    const std::vector<CatalogEntry>& entries);

// The same for the catalogue's voices in the voices folder, under
// InstallLocks; at start and before every listing.
pubcore::Status settle_voices(InstallLocks& locks);

}  // namespace brindal::tts
