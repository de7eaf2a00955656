#include "audio/mixer.h"

#include <algorithm>
#include <cmath>

namespace mv::audio {

namespace {
// Per-sample smoothing of the channel gains: about 10 ms to settle.
constexpr float GAIN_GLIDE = 1.0f / (0.010f * SAMPLE_RATE);
// The limiter lets go over about 100 ms; it grabs at once, so a peak never passes the ceiling.
const float LIMIT_RELEASE = 1.0f - 1.0f / (0.1f * SAMPLE_RATE);
// Above the knee, loud peaks are rounded off towards the ceiling instead of being cut flat.
constexpr float KNEE = 0.7f;
}  // namespace

Mixer::Mixer(const SoundBank& bank) : bank_(bank) {}

int Mixer::voiceShare(SoundId id) {
    switch (id) {
        case SoundId::Shoot:
        case SoundId::Hit:
            return 5;
        case SoundId::Kill:
            return 4;
        default:
            return 2;
    }
}

int Mixer::activeVoices() const {
    return static_cast<int>(
        std::count_if(voices_.begin(), voices_.end(), [](const Voice& v) { return v.clip; }));
}

int Mixer::activeVoices(SoundId id) const {
    return static_cast<int>(
        std::count_if(voices_.begin(), voices_.end(), [id](const Voice& v) { return v.clip && v.id == id; }));
}

Mixer::Voice* Mixer::slotFor(SoundId id) {
    Voice* oldestSame = nullptr;
    Voice* free = nullptr;
    Voice* oldest = nullptr;
    int same = 0;
    for (Voice& v : voices_) {
        if (!v.clip) {
            if (!free) free = &v;
            continue;
        }
        if (!oldest || v.serial < oldest->serial) oldest = &v;
        if (v.id == id) {
            ++same;
            if (!oldestSame || v.serial < oldestSame->serial) oldestSame = &v;
        }
    }
    if (same >= voiceShare(id)) return oldestSame;
    return free ? free : oldest;
}

void Mixer::start(SoundId id, float gain, float rate) {
    const Clip& clip = bank_.effect(id);
    if (clip.samples.empty() || !(gain > 0) || !(rate > 0)) return;
    Voice* v = slotFor(id);
    *v = Voice{&clip, 0.0, rate, gain, ++serial_, id};
}

void Mixer::render(float* out, size_t n) {
    std::fill(out, out + n, 0.0f);
    // Effects: each voice adds its clip, read with linear interpolation at its rate.
    for (Voice& v : voices_) {
        if (!v.clip) continue;
        const std::vector<float>& s = v.clip->samples;
        const double last = static_cast<double>(s.size() - 1);
        for (size_t i = 0; i < n; ++i) {
            if (v.pos >= last) {
                v.clip = nullptr;
                break;
            }
            const size_t k = static_cast<size_t>(v.pos);
            const float frac = static_cast<float>(v.pos - static_cast<double>(k));
            out[i] += v.gain * (s[k] + (s[k + 1] - s[k]) * frac);
            v.pos += v.rate;
        }
    }
    const std::vector<float>& music = bank_.music().samples;
    for (size_t i = 0; i < n; ++i) {
        effectsGain_ += (effectsTarget_ - effectsGain_) * GAIN_GLIDE;
        musicGain_ += (musicTarget_ - musicGain_) * GAIN_GLIDE;
        masterGain_ += (masterTarget_ - masterGain_) * GAIN_GLIDE;
        float x = out[i] * effectsGain_;
        // The music holds its place while it is off, and carries on from there.
        if (!music.empty() && (musicGain_ > 1e-4f || musicTarget_ > 0)) {
            x += music[musicPos_] * musicGain_;
            if (++musicPos_ >= music.size()) musicPos_ = 0;
        }
        x *= masterGain_;
        // Limiter: instant attack, slow release, so |x * limitGain_| never exceeds the ceiling.
        const float a = std::fabs(x);
        envelope_ = a > envelope_ ? a : envelope_ * LIMIT_RELEASE;
        const float target = envelope_ > CEILING ? CEILING / envelope_ : 1.0f;
        limitGain_ =
            target < limitGain_ ? target : limitGain_ + (target - limitGain_) * (1.0f - LIMIT_RELEASE);
        float y = x * limitGain_;
        const float m = std::fabs(y);
        if (m > KNEE) {
            const float span = CEILING - KNEE;
            y = std::copysign(KNEE + span * std::tanh((m - KNEE) / span), y);
        }
        out[i] = y;
    }
}

}  // namespace mv::audio
