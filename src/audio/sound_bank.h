#pragma once
// The game's sounds, synthesized by the game: one short clip per effect and a music loop. Mono float
// samples at SAMPLE_RATE. Synthesis has its own noise generator, so making sounds never touches the
// scene's random numbers, and the sounds are the same samples however and whenever they are made.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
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

// The sounds are made one after the other, in a fixed order (the effects by id, then the music). A
// sound not made yet reads as an empty clip, which the mixer skips: asked for too early, it is not
// heard. One thread makes the sounds (`makeNext`); any thread may read them at the same time.
struct Score;

class SoundBank {
  public:
    // Every sound made before the constructor returns.
    SoundBank();
    // None made yet: `makeNext` makes them.
    struct Later {};
    explicit SoundBank(Later);
    ~SoundBank();
    SoundBank(const SoundBank&) = delete;
    SoundBank& operator=(const SoundBank&) = delete;
    // Complete, built on first use and shared: synthesis runs once per process.
    static const SoundBank& shared();

    // Makes the next voice (one tone or noise, a millisecond or so) of the next sound; false once
    // every sound is made.
    bool makeNext();
    bool complete() const { return made_.load(std::memory_order_acquire) > SOUND_ID_COUNT; }

    const Clip& effect(SoundId id) const;
    const Clip& music() const;

  private:
    std::vector<Clip> effects_;
    Clip music_;
    Noise rng_{0x5eed5eedu};
    std::atomic<int> made_{0};       // sounds made so far, in the making order
    std::unique_ptr<Score> making_;  // the voices of the sound being made, the next one
    size_t voice_ = 0;
};

// A bank whose sounds a worker thread makes while the game starts. Leaving stops the worker after the
// sound it is making.
class BackgroundSounds {
  public:
    BackgroundSounds();
    ~BackgroundSounds();
    BackgroundSounds(const BackgroundSounds&) = delete;
    BackgroundSounds& operator=(const BackgroundSounds&) = delete;
    const SoundBank& bank() const { return bank_; }

  private:
    SoundBank bank_;
    std::atomic<bool> stop_{false};
    std::thread worker_;  // last: started once the rest is in place
};

}  // namespace mv::audio
