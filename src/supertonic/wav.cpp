#include "supertonic/wav.h"

#include <cmath>

namespace brindal::supertonic {

namespace {
void put16(pubcore::Bytes& b, uint16_t v) {
    b.push_back(static_cast<char>(v & 0xff));
    b.push_back(static_cast<char>(v >> 8));
}
void put32(pubcore::Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
}  // namespace

int16_t pcm16(float x) {
    if (std::isnan(x)) return 0;
    if (x < -1.0f) x = -1.0f;
    if (x > 1.0f) x = 1.0f;
    return static_cast<int16_t>(std::trunc(x * 32767.0f));
}

pubcore::Bytes wav_bytes(const std::vector<float>& samples, uint32_t sample_rate) {
    const uint32_t data_size = static_cast<uint32_t>(samples.size() * 2);
    pubcore::Bytes b;
    b.reserve(44 + samples.size() * 2);
    b += "RIFF";
    put32(b, 36 + data_size);
    b += "WAVE";
    b += "fmt ";
    put32(b, 16);
    put16(b, 1);
    put16(b, 1);
    put32(b, sample_rate);
    put32(b, sample_rate * 2);
    put16(b, 2);
    put16(b, 16);
    b += "data";
    put32(b, data_size);
    for (float x : samples) put16(b, static_cast<uint16_t>(pcm16(x)));
    return b;
}

}  // namespace brindal::supertonic
