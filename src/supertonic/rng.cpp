/*
 * Draws pseudo-random 64-bit words by xorshift steps followed by a multiply, and turns them into
 * floats in (0, 1] and into standard normal values by Box-Muller.
 */
#include "supertonic/rng.h"

#include <chrono>
#include <cmath>

namespace brindal::supertonic {

Rng Rng::seeded() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before the epoch would give a negative count, so the fixed constant is used
    // instead of casting it.
    if (since.count() < 0) return from_state(0x9E3779B97F4A7C15ull);
    auto ns = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
    // Setting the lowest bit keeps the state nonzero, since xorshift from zero stays zero forever.
    return from_state(ns | 1u);
}

Rng Rng::from_state(uint64_t s) {
    Rng r;
    r.state = s ? s : 0x9E3779B97F4A7C15ull;
    return r;
}

uint64_t Rng::next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1Dull;
}

float Rng::uniform() {
    // Adding one before dividing keeps zero out of the range, so log(u1) in normal is always
    // finite; a top-24-bit value of 0 gives 2^-24.
    return static_cast<float>((next() >> 40) + 1) / 16777216.0f;
}

float Rng::normal() {
    float u1 = uniform();
    float u2 = uniform();
    return std::sqrt(-2.0f * std::log(u1)) * std::cos(6.2831855f * u2);
}

}  // namespace brindal::supertonic
