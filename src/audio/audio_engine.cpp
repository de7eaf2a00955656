#include "audio/audio_engine.h"

#include <algorithm>
#include <cmath>

namespace mv::audio {

namespace {

constexpr size_t CHUNK = 2048;

struct Voicing {
    float gain;
    float spread;  // random change of pitch, as a fraction, so repeats do not sound mechanical
};

Voicing voicing(SoundId id) {
    switch (id) {
        case SoundId::Shoot:
            return {0.32f, 0.06f};
        case SoundId::Hit:
            return {0.45f, 0.08f};
        case SoundId::Kill:
            return {0.6f, 0.05f};
        case SoundId::BossDefeat:
        case SoundId::Bomb:
            return {0.8f, 0.0f};
        case SoundId::Merge:
            return {0.75f, 0.0f};
        case SoundId::Key:
        case SoundId::Star:
            return {0.55f, 0.02f};
        case SoundId::PowerUp:
        case SoundId::LevelCleared:
        case SoundId::GameOver:
            return {0.7f, 0.0f};
        case SoundId::Button:
            return {0.5f, 0.0f};
        case SoundId::Popup:
            return {0.45f, 0.0f};
    }
    return {0.5f, 0.0f};
}

}  // namespace

AudioEngine::AudioEngine(std::unique_ptr<AudioDevice> device, const SoundBank& bank)
    : device_(device ? std::move(device) : std::make_unique<SilentDevice>()), mixer_(bank) {
    buffer_.resize(CHUNK);
    applyOptions();
    mixer_.snapGains();
}

float AudioEngine::mergeRate(double value) {
    // A semitone and a half per doubling from the first merge (2) up; beyond 2^12 the pitch stays, so
    // the biggest merges still sound like a merge and not a whistle.
    const double steps = std::clamp(std::log2(std::max(value, 2.0)) - 1.0, 0.0, 11.0);
    return static_cast<float>(std::pow(2.0, 1.5 * steps / 12.0));
}

void AudioEngine::play(SoundId id, double value) {
    if (!options_.soundOn) return;
    const Voicing v = voicing(id);
    float rate = id == SoundId::Merge ? mergeRate(value) : 1.0f;
    if (v.spread > 0) rate *= 1.0f + v.spread * variation_.bipolar();
    if (recordStarts) started_.push_back({id, rendered_, value});
    if (device_->silent()) return;
    mixer_.start(id, v.gain, rate);
}

void AudioEngine::frameEnded(float gameDt, float realDt) {
    const double game = gameDt > 0 ? gameDt : 0.0;
    const double real = std::max(game, realDt > 0 ? static_cast<double>(realDt) : 0.0);
    gameTime_ += game;
    realTime_ += real;
    // Counted from the summed times, so that many frames do not drift from the game's clock.
    auto due = [](double t) { return static_cast<uint64_t>(std::llround(t * SAMPLE_RATE)); };
    const uint64_t total = due(realTime_) > rendered_ ? due(realTime_) - rendered_ : 0;
    const uint64_t gameDue = due(gameTime_) > mixed_ ? due(gameTime_) - mixed_ : 0;
    uint64_t mix = std::min(total, gameDue);
    uint64_t hush = total - mix;
    rendered_ += total;
    mixed_ += mix;
    if (device_->silent()) return;
    while (mix > 0) {
        const size_t k = static_cast<size_t>(std::min<uint64_t>(mix, CHUNK));
        mixer_.render(buffer_.data(), k);
        device_->write(buffer_.data(), k);
        mix -= k;
    }
    if (hush > 0) std::fill(buffer_.begin(), buffer_.end(), 0.0f);
    while (hush > 0) {
        const size_t k = static_cast<size_t>(std::min<uint64_t>(hush, CHUNK));
        device_->write(buffer_.data(), k);
        hush -= k;
    }
}

void AudioEngine::setDevice(std::unique_ptr<AudioDevice> device) {
    // A silent device never fed the mixer, so it holds no voice that would start mid-sound.
    device_ = device ? std::move(device) : std::make_unique<SilentDevice>();
}

void AudioEngine::setOptions(const SoundOptions& options) {
    options_ = options;
    options_.volume = std::clamp(options_.volume, 0.0f, 1.0f);
    applyOptions();
    // The settings read at start-up hold from the first sample; later changes glide, without a click.
    if (mixed_ == 0) mixer_.snapGains();
}

void AudioEngine::applyOptions() {
    mixer_.setEffectsGain(options_.soundOn ? 1.0f : 0.0f);
    mixer_.setMusicGain(options_.musicOn ? 0.35f : 0.0f);
    // Loudness is heard roughly as the square of the amplitude: the slider's middle sounds like half.
    mixer_.setMasterGain(options_.volume * options_.volume);
}

}  // namespace mv::audio
