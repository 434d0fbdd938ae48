// tts_list_voices and tts_remove_voice: the catalogue as the page sees it
// (VoiceInfo records), and the removal of an installed voice.
#pragma once

#include <string>

#include "lib/app/command_api.h"
#include "pubcore/result.h"
#include "supertonic/tts_cache.h"
#include "tts/catalog.h"
#include "tts/voices_dir.h"

namespace brindal::tts {

// {"id", "name", "langs", "sizeBytes", "license", "installed", "diskBytes"}.
Json voice_info(const CatalogEntry& entry, const std::filesystem::path& voices);

// One VoiceInfo per catalogue entry; settles unfinished installations first.
pubcore::Result<Json> list_voices(InstallLocks& locks);

// Evicts the voice's engine and deletes its folder when there is one.
pubcore::Status remove_voice(const std::string& id, supertonic::TtsCache& cache);

}  // namespace brindal::tts
