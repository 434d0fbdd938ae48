// The body of tts_synthesize: catalogue look-up, engine load or reuse under
// TtsCache, synthesis and the WAV answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pubcore/result.h"
#include "supertonic/tts_cache.h"
#include "tts/synthesis_turns.h"

namespace brindal::tts {

// The longest text synthesised at once, in characters. The player sends one
// sentence (at most 160 characters); a text of this length is already more
// than a minute of speech, and its WAV grows with every further character.
inline constexpr std::size_t kMaxSynthesisChars = 1000;

// The answer to a request that a newer one has replaced (synthesis_turns.h).
inline constexpr const char* kSynthesisSuperseded = "synthesis superseded by a newer one";

struct SynthesisRequest {
    std::string id;
    std::string text;
    float speed = 1.0f;
    std::string lang;
    // The request's place among the page's commands; only with `turns`.
    std::uint64_t order = 0;
};

// Not finite: 1.0; otherwise clamped to 0.5 .. 2.0.
float effective_speed(float speed);

// With `turns`, a request older than the newest one gives way to it.
pubcore::Result<pubcore::Bytes> synthesize_wav(supertonic::TtsCache& cache, const SynthesisRequest& request,
                                               SynthesisTurns* turns = nullptr);

}  // namespace brindal::tts
