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

float glide(float g, float target) {
    const float next = g + (target - g) * GAIN_GLIDE;
    // Snap when close, so that a settled gain is exactly its target.
    return std::fabs(target - next) < 1e-5f ? target : next;
}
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
    *v =
        Voice{&clip, 0, static_cast<uint64_t>(static_cast<double>(rate) * 4294967296.0), gain, ++serial_, id};
}

void Mixer::render(float* out, size_t n) {
    std::fill(out, out + n, 0.0f);
    // Effects: each voice adds its clip, read with linear interpolation at its rate. Positions are
    // 32.32 fixed point: exact steps, and a loop the compiler can keep tight.
    for (Voice& v : voices_) {
        if (!v.clip) continue;
        const float* s = v.clip->samples.data();
        const uint64_t end = static_cast<uint64_t>(v.clip->samples.size() - 1) << 32;
        const uint64_t step = v.step;
        uint64_t pos = v.pos;
        // Samples left before the last one: the loop needs no end test.
        const uint64_t left = pos >= end ? 0 : (end - pos + step - 1) / step;
        const size_t count = static_cast<size_t>(std::min<uint64_t>(left, n));
        const float g = v.gain;
        for (size_t i = 0; i < count; ++i) {
            const size_t k = static_cast<size_t>(pos >> 32);
            const float frac = static_cast<float>(pos & 0xFFFFFFFFu) * (1.0f / 4294967296.0f);
            out[i] += g * (s[k] + (s[k + 1] - s[k]) * frac);
            pos += step;
        }
        v.pos = pos;
        if (count < n || pos >= end) v.clip = nullptr;
    }
    const std::vector<float>& music = bank_.music().samples;
    const bool withMusic = !music.empty() && (musicGain_ > 1e-4f || musicTarget_ > 0);
    for (size_t i = 0; i < n; ++i) {
        // Gains glide towards their targets; settled, they cost a compare.
        if (effectsGain_ != effectsTarget_ || musicGain_ != musicTarget_ || masterGain_ != masterTarget_) {
            effectsGain_ = glide(effectsGain_, effectsTarget_);
            musicGain_ = glide(musicGain_, musicTarget_);
            masterGain_ = glide(masterGain_, masterTarget_);
        }
        float x = out[i] * effectsGain_;
        // The music holds its place while it is off, and carries on from there.
        if (withMusic) {
            x += music[musicPos_] * musicGain_;
            if (++musicPos_ == music.size()) musicPos_ = 0;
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
            // Above the knee the curve bends smoothly towards the ceiling and never reaches it.
            constexpr float span = CEILING - KNEE;
            y = std::copysign(KNEE + span * std::tanh((m - KNEE) / span), y);
        }
        out[i] = y;
    }
}

}  // namespace mv::audio
