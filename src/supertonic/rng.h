// The noise source of the denoiser: xorshift64* with Box-Muller normals, in
// single precision. Seeded from the wall clock in use; tests seed it fixed.
#pragma once

#include <cstdint>

namespace brindal::supertonic {

struct Rng {
    uint64_t state = 0x9E3779B97F4A7C15ull;  // never 0

    static Rng seeded();                    // wall-clock nanoseconds, lowest bit set
    static Rng from_state(uint64_t state);  // 0 becomes the fallback constant

    uint64_t next();   // one xorshift64* output
    float uniform();   // ((next() >> 40) + 1) / 2^24, in (0, 1]
    float normal();    // sqrt(-2 ln u1) * cos(2 pi u2), two draws
};

}  // namespace brindal::supertonic
