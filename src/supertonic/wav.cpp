#include "supertonic/wav.h"

#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

namespace brindal::supertonic {

namespace {

void put16(char* at, uint16_t v) {
    at[0] = static_cast<char>(v & 0xff);
    at[1] = static_cast<char>(v >> 8);
}
void put32(char* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// Samples are appended a block at a time: growing the string by one block
// zero-fills memory that is still in cache when the samples overwrite it.
constexpr size_t kBlockSamples = 16384;

}  // namespace

int16_t pcm16(float x) {
    if (std::isnan(x)) return 0;
    if (x < -1.0f) x = -1.0f;
    if (x > 1.0f) x = 1.0f;
    return static_cast<int16_t>(x * 32767.0f);  // the conversion truncates toward zero
}

pubcore::Bytes wav_start(uint32_t sample_rate, size_t expected_samples) {
    pubcore::Bytes b;
    if (expected_samples > kMaxWavSamples) expected_samples = kMaxWavSamples;
    try {
        b.reserve(kWavHeaderBytes + 2 * expected_samples);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    b.resize(kWavHeaderBytes);
    char* h = b.data();
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, 36);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);  // PCM
    put16(h + 22, 1);  // one channel
    put32(h + 24, sample_rate);
    put32(h + 28, sample_rate * 2);
    put16(h + 32, 2);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, 0);
    return b;
}

size_t wav_sample_count(const pubcore::Bytes& wav) {
    return wav.size() < kWavHeaderBytes ? 0 : (wav.size() - kWavHeaderBytes) / 2;
}

void wav_append(pubcore::Bytes& wav, const float* samples, size_t count) {
    while (count > 0) {
        const size_t n = count < kBlockSamples ? count : kBlockSamples;
        const size_t at = wav.size();
        wav.resize(at + 2 * n);  // within the reserved capacity: no reallocation
        char* out = wav.data() + at;
        for (size_t i = 0; i < n; ++i) put16(out + 2 * i, static_cast<uint16_t>(pcm16(samples[i])));
        samples += n;
        count -= n;
    }
}

void wav_append_silence(pubcore::Bytes& wav, size_t count) {
    wav.resize(wav.size() + 2 * count);  // growing the string writes the zeros
}

void wav_finish(pubcore::Bytes& wav) {
    const auto data_size = static_cast<uint32_t>(wav_sample_count(wav) * 2);
    put32(wav.data() + 4, 36 + data_size);
    put32(wav.data() + 40, data_size);
}

pubcore::Bytes wav_bytes(const std::vector<float>& samples, uint32_t sample_rate) {
    pubcore::Bytes b = wav_start(sample_rate, samples.size());
    wav_append(b, samples.data(), samples.size());
    wav_finish(b);
    return b;
}

}  // namespace brindal::supertonic
