#pragma once
// The game's sound: takes the game's sound events, mixes them in game time and hands the samples to
// a device. Game time drives the sounds: a frame of dt seconds plays dt seconds of them. A held game
// (game time stands) holds every sound where it is and is heard as silence for as long as the hold
// lasts, so a WAV of a run is exactly as long as the run, and a sound sits at the sample of its frame.
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/audio_device.h"
#include "audio/mixer.h"
#include "platform/sound.h"

namespace mv::audio {

class AudioEngine : public SoundSink {
  public:
    explicit AudioEngine(std::unique_ptr<AudioDevice> device, const SoundBank& bank = SoundBank::shared());

    void play(SoundId id, double value) override;
    void frameEnded(float gameDt, float realDt) override;
    // A frame of a game that is never held.
    void frameEnded(float dt) { frameEnded(dt, dt); }
    void setOptions(const SoundOptions& options) override;
    // A device opened later than the engine: a browser gives sound only after the player's first
    // touch. Sounds started before are not heard; the new device hears from the next frame on.
    void setDevice(std::unique_ptr<AudioDevice> device);
    SoundOptions options() const override { return options_; }

    // The pitch step of a merge: how much faster its clip plays for a merged shooter of `value`.
    static float mergeRate(double value);

    // Every effect started so far, the sample it started at and the value it came with; kept when
    // `recordStarts` is set.
    struct Started {
        SoundId id;
        uint64_t sample;
        double value;
    };
    bool recordStarts = false;
    const std::vector<Started>& started() const { return started_; }
    uint64_t samplesMixed() const { return mixed_; }
    AudioDevice& device() { return *device_; }
    const Mixer& mixer() const { return mixer_; }

  private:
    void applyOptions();

    std::unique_ptr<AudioDevice> device_;
    Mixer mixer_;
    SoundOptions options_;
    Noise variation_{0x51ed2701u};
    double gameTime_ = 0;
    double realTime_ = 0;
    uint64_t rendered_ = 0;  // samples given to the device
    uint64_t mixed_ = 0;     // of them, samples of game time (the rest: silence of held time)
    std::vector<float> buffer_;
    std::vector<Started> started_;
};

}  // namespace mv::audio
