// Progress of one voice installation, sent as "tts-voice-progress" events:
// at most one per 512 KiB received, plus one whenever the total is reached.
#pragma once

#include <cstdint>
#include <string>

#include "lib/app/command_api.h"

namespace brindal::tts {

inline constexpr const char* kProgressEvent = "tts-voice-progress";
inline constexpr uint64_t kProgressStep = 524288;

// {"id", "phase", "received", "total"} in that order.
Json progress_json(const std::string& id, const std::string& phase, uint64_t received, uint64_t total);

struct Reporter {
    EmitEvent emit;
    std::string id;
    std::string phase = "download";
    uint64_t total = 0;
    uint64_t last = 0;

    void tick(uint64_t count);
};

}  // namespace brindal::tts
