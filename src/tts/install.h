// Voice installation: every file of a catalogue entry is downloaded into the
// staging folder ".tmp-<folder>". A file with a configured SHA-256 must match
// it and is capped at its catalogue size; a file without one comes only over
// https (plain http only from a loopback host) and is capped at twice its
// catalogue size. The SHA-256 of every file is recorded beside them in
// "SHA256SUMS"; only then does the staging folder replace the voice folder.
// A running installation is registered in InstallLocks.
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
// In the voice folder: "<sha256>  <file name>" per installed file, in
// catalogue order (the format sha256sum -c reads).
inline constexpr const char* kInstalledDigestsFile = "SHA256SUMS";

struct InstallOptions {
    http::GetOptions http;  // time limits; the size cap is set per file
};

// Sends "tts-voice-progress" events through emit while it runs.
pubcore::Status install_blocking(const CatalogEntry& entry, const CatalogSettings& settings,
                                 InstallLocks& locks, supertonic::TtsCache& cache, const EmitEvent& emit,
                                 const InstallOptions& options = {});

}  // namespace brindal::tts
