// TtsCache: the one loaded engine kept between syntheses, with the folder
// name of the voice it came from. Held for a whole synthesis, so syntheses
// run one at a time; installation and removal only evict through it.
#pragma once

#include <optional>
#include <string>

#include "supertonic/engine.h"
#include "supertonic/poison_lock.h"

namespace brindal::supertonic {

struct CachedEngine {
    std::string folder;  // the voice's folder name, e.g. "supertonic-3"
    Engine engine;
};

using TtsCache = PoisonLock<std::optional<CachedEngine>>;

// Drops the cached engine when it belongs to that voice folder; fails only
// with the poisoned-lock text.
pubcore::Status evict_voice(TtsCache& cache, const std::string& folder);

}  // namespace brindal::supertonic
