// Mono 16-bit PCM WAV: a 44-byte RIFF header and the samples.
//
// The answer of a synthesis is built in place: wav_start reserves the whole
// buffer once and writes the header, the samples are appended in bulk
// straight from the model's output (and silence runs written directly), and
// wav_finish fills in the two size fields. The buffer is then handed on as
// it is, never copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pubcore/result.h"

namespace brindal::supertonic {

inline constexpr size_t kWavHeaderBytes = 44;
// The data size is a 32-bit field, and the RIFF size adds 36 to it.
inline constexpr size_t kMaxWavSamples = (0xFFFFFFFFull - 36) / 2;

// Clamped to [-1, 1], times 32767, truncated toward zero; NaN gives 0.
int16_t pcm16(float x);

// The header (sizes still 0) in a buffer reserved for expected_samples;
// when that much cannot be reserved the buffer grows as samples arrive.
pubcore::Bytes wav_start(uint32_t sample_rate, size_t expected_samples);
size_t wav_sample_count(const pubcore::Bytes& wav);
void wav_append(pubcore::Bytes& wav, const float* samples, size_t count);
void wav_append_silence(pubcore::Bytes& wav, size_t count);
// Writes the RIFF and data sizes from the samples appended so far.
void wav_finish(pubcore::Bytes& wav);

pubcore::Bytes wav_bytes(const std::vector<float>& samples, uint32_t sample_rate);

}  // namespace brindal::supertonic
