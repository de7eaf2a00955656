#pragma once
// The game's sounds, synthesized once at start-up: one short clip per effect and a music loop.
// Mono float samples at SAMPLE_RATE. Synthesis has its own noise generator, so making sounds never
// touches the scene's random numbers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/sound.h"

namespace mv::audio {

inline constexpr int SAMPLE_RATE = 44100;

struct Clip {
    std::vector<float> samples;
    float seconds() const { return static_cast<float>(samples.size()) / SAMPLE_RATE; }
};

// A small xorshift generator for noise and for the slight pitch changes between repeated effects.
class Noise {
  public:
    explicit Noise(uint32_t seed = 0x9e3779b9u) : state_(seed ? seed : 1u) {}
    uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    float uniform() { return static_cast<float>(next() >> 8) * (1.0f / 16777216.0f); }  // [0, 1)
    float bipolar() { return uniform() * 2.0f - 1.0f; }                                 // [-1, 1)

  private:
    uint32_t state_;
};

class SoundBank {
  public:
    SoundBank();
    // Built on first use and shared: synthesis runs once per process.
    static const SoundBank& shared();

    const Clip& effect(SoundId id) const { return effects_[static_cast<size_t>(id)]; }
    const Clip& music() const { return music_; }

  private:
    std::vector<Clip> effects_;
    Clip music_;
};

}  // namespace mv::audio
