#pragma once
// Mixes the playing effects and the music loop into mono samples. A fixed number of voices (each
// effect kind has its own share, so a volley of bullets cannot crowd out a merge), smoothed channel
// gains (switching the music off does not click) and a soft limiter that keeps every sample below
// full scale however many sounds meet.
#include <array>
#include <cstddef>
#include <cstdint>

#include "audio/sound_bank.h"

namespace mv::audio {

class Mixer {
  public:
    static constexpr int MAX_VOICES = 24;
    // The limiter's ceiling; nothing the mixer gives is louder.
    static constexpr float CEILING = 0.89f;

    explicit Mixer(const SoundBank& bank = SoundBank::shared());

    // Starts an effect at the next rendered sample; `rate` > 1 plays it faster and higher.
    void start(SoundId id, float gain, float rate);
    void render(float* out, size_t n);

    void setEffectsGain(float g) { effectsTarget_ = g; }
    void setMusicGain(float g) { musicTarget_ = g; }
    void setMasterGain(float g) { masterTarget_ = g; }
    // Jumps to the target gains at once (at start-up, where there is nothing to glide from).
    void snapGains() {
        effectsGain_ = effectsTarget_;
        musicGain_ = musicTarget_;
        masterGain_ = masterTarget_;
    }
    int activeVoices() const;
    int activeVoices(SoundId id) const;
    // How many voices an effect kind may hold at once; a new one takes over the oldest.
    static int voiceShare(SoundId id);

  private:
    struct Voice {
        const Clip* clip = nullptr;
        uint64_t pos = 0;   // 32.32 fixed point, in samples of the clip
        uint64_t step = 0;  // the rate, in the same units
        float gain = 0;
        uint64_t serial = 0;
        SoundId id = SoundId::Shoot;
    };
    Voice* slotFor(SoundId id);

    const SoundBank& bank_;
    std::array<Voice, MAX_VOICES> voices_{};
    uint64_t serial_ = 0;
    size_t musicPos_ = 0;
    float effectsGain_ = 1, effectsTarget_ = 1;
    float musicGain_ = 0, musicTarget_ = 0;
    float masterGain_ = 1, masterTarget_ = 1;
    float envelope_ = 0;  // the limiter's peak follower
    float limitGain_ = 1;
};

}  // namespace mv::audio
