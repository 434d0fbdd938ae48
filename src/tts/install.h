// Voice installation: every file of a catalogue entry is downloaded into the
// staging folder ".tmp-<folder>", checked against its configured SHA-256 and
// capped at its catalogue size; only then does the staging folder replace
// the voice folder. A running installation is registered in InstallLocks.
#pragma once

#include "lib/app/command_api.h"
#include "lib/net/http_client.h"
#include "pubcore/result.h"
#include "supertonic/tts_cache.h"
#include "tts/catalog.h"
#include "tts/catalog_settings.h"
#include "tts/voices_dir.h"

namespace brindal::tts {

inline constexpr const char* kInstallRunning = "이미 설치가 진행 중입니다";
inline constexpr size_t kDownloadBuffer = 65536;

struct InstallOptions {
    http::GetOptions http;  // time limits; the size cap is set per file
};

// Sends "tts-voice-progress" events through emit while it runs.
pubcore::Status install_blocking(const CatalogEntry& entry, const CatalogSettings& settings,
                                 InstallLocks& locks, supertonic::TtsCache& cache, const EmitEvent& emit,
                                 const InstallOptions& options = {});

}  // namespace brindal::tts
