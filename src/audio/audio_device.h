#pragma once
// Where mixed sound goes: a sound card, a WAV file, or nowhere.
#include <cstddef>
#include <cstdint>

namespace mv::audio {

class AudioDevice {
  public:
    virtual ~AudioDevice() = default;
    // Mono samples in [-1, 1] at SAMPLE_RATE, in game order.
    virtual void write(const float* samples, size_t n) = 0;
    // Nothing is heard: the mixer need not run at all.
    virtual bool silent() const { return false; }
    // Samples handed on to be heard so far (a sound card's queue); 0 where nothing is heard.
    virtual uint64_t samplesQueued() const { return 0; }
};

// For headless runs and machines without a sound card.
class SilentDevice : public AudioDevice {
  public:
    void write(const float*, size_t) override {}
    bool silent() const override { return true; }
};

}  // namespace mv::audio
