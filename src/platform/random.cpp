/*
 * Turns one 64-bit seed into a stream of 32-bit draws and maps them to integers and floats; every
 * draw advances the shared state, so an extra or missing call shifts the results that follow.
 */
#include "platform/random.h"

namespace mv {

// PCG32 (XSH-RR), seeded through splitmix64.
void Random::reseed(uint64_t seed) {
    auto splitmix = [&seed]() {
        uint64_t z = (seed += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    state_ = 0;
    // The low bit keeps the increment odd, which the generator needs for its full period.
    inc_ = (splitmix() << 1u) | 1u;
    nextU32();
    state_ += splitmix();
    nextU32();
}

uint32_t Random::nextU32() {
    const uint64_t old = state_;
    state_ = old * 6364136223846793005ull + inc_;
    const auto xorshifted = static_cast<uint32_t>(((old >> 18u) ^ old) >> 27u);
    const auto rot = static_cast<uint32_t>(old >> 59u);
    // The mask turns a left shift by 32, undefined on 32 bits, into 0 when rot is 0.
    return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
}

int Random::range(int minInclusive, int maxExclusive) {
    if (maxExclusive <= minInclusive) return minInclusive;
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(maxExclusive) - minInclusive);
    // Rejection sampling: no modulo bias, and the same numbers everywhere.
    const uint64_t limit = (uint64_t{1} << 32) - ((uint64_t{1} << 32) % span);
    uint64_t r;
    // For a span of 10, 2^32 % 10 is 6, so the top 6 values are drawn again.
    do {
        r = nextU32();
    } while (r >= limit);
    return static_cast<int>(static_cast<int64_t>(minInclusive) + static_cast<int64_t>(r % span));
}

float Random::value() {
    // 24 random bits over 2^24, so 1.0 itself can come up.
    const uint32_t bits = nextU32() >> 8;
    return static_cast<float>(bits) / static_cast<float>(0xFFFFFF);
}

float Random::range(float minInclusive, float maxInclusive) {
    return minInclusive + (maxInclusive - minInclusive) * value();
}

}  // namespace mv
