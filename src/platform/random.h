#pragma once
// The scene's seeded generator. The mapping from bits to ranges is our own, so one seed gives the
// same game on every compiler and standard library.
#include <cstdint>

namespace mv {

class Random {
  public:
    explicit Random(uint64_t seed = 1) { reseed(seed); }
    void reseed(uint64_t seed);

    uint32_t nextU32();
    // Uniform integer in [minInclusive, maxExclusive); returns minInclusive when the range is empty.
    int range(int minInclusive, int maxExclusive);
    // Uniform float in [minInclusive, maxInclusive].
    float range(float minInclusive, float maxInclusive);
    // Uniform float in [0, 1].
    float value();

  private:
    uint64_t state_ = 0;
    uint64_t inc_ = 0;
};

}  // namespace mv
