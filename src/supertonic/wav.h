// Mono 16-bit PCM WAV: a 44-byte RIFF header and the samples.
#pragma once

#include <cstdint>
#include <vector>

#include "pubcore/result.h"

namespace brindal::supertonic {

// Clamped to [-1, 1], times 32767, truncated toward zero; NaN gives 0.
int16_t pcm16(float x);

pubcore::Bytes wav_bytes(const std::vector<float>& samples, uint32_t sample_rate);

}  // namespace brindal::supertonic
