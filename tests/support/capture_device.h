#pragma once
// A sound device that keeps everything it is given, for tests that listen to the game.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "audio/audio_device.h"

namespace mv::testing {

class CaptureDevice : public audio::AudioDevice {
  public:
    explicit CaptureDevice(std::shared_ptr<std::vector<float>> out) : out_(std::move(out)) {}
    void write(const float* s, size_t n) override { out_->insert(out_->end(), s, s + n); }

  private:
    std::shared_ptr<std::vector<float>> out_;
};

inline float peak(const std::vector<float>& s, size_t from = 0, size_t to = SIZE_MAX) {
    float m = 0;
    for (size_t i = from; i < std::min(to, s.size()); ++i) m = std::max(m, std::fabs(s[i]));
    return m;
}

}  // namespace mv::testing
