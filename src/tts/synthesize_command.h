// The body of tts_synthesize: catalogue look-up, engine load or reuse under
// TtsCache, synthesis and the WAV answer.
#pragma once

#include <string>

#include "pubcore/result.h"
#include "supertonic/tts_cache.h"

namespace brindal::tts {

struct SynthesisRequest {
    std::string id;
    std::string text;
    float speed = 1.0f;
    std::string lang;
};

// Not finite: 1.0; otherwise clamped to 0.5 .. 2.0.
float effective_speed(float speed);

pubcore::Result<pubcore::Bytes> synthesize_wav(supertonic::TtsCache& cache, const SynthesisRequest& request);

}  // namespace brindal::tts
