/*
 * Clears the cached engine under the cache lock only when it came from that voice folder.
 */
#include "supertonic/tts_cache.h"

namespace brindal::supertonic {

pubcore::Status evict_voice(TtsCache& cache, const std::string& folder) {
    auto held = cache.lock();
    if (!held) return pubcore::fail(held.error());
    auto& slot = **held;
    if (slot && slot->folder == folder) slot.reset();
    return pubcore::ok_status();
}

}  // namespace brindal::supertonic
