#include "audio/sound_bank.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <thread>

namespace mv::audio {

namespace {

constexpr float TAU = 2.0f * std::numbers::pi_v<float>;

enum class Wave { Sine, Triangle, Square, Saw };

float wave(Wave w, float phase) {  // phase in cycles, [0, 1)
    switch (w) {
        case Wave::Sine:
            return std::sin(TAU * phase);
        case Wave::Triangle:
            return 4.0f * std::fabs(phase - 0.5f) - 1.0f;
        case Wave::Square:
            return phase < 0.5f ? 0.7f : -0.7f;
        case Wave::Saw:
            return 2.0f * phase - 1.0f;
    }
    return 0.0f;
}

float noteHz(int midi) {
    return 440.0f * std::pow(2.0f, static_cast<float>(midi - 69) / 12.0f);
}

// Adds tones and noise into one buffer; offsets beyond the end wrap when `loop` is set (music), so a
// note ringing past the loop's end is heard at its start.
class Writer {
  public:
    Writer(std::vector<float>& out, bool loop) : out_(out), loop_(loop) {}

    // A tone gliding exponentially from f0 to f1, with a short attack and an exponential decay
    // (`decay` seconds to fall to about a third), cut off at `dur`.
    void tone(float at, float dur, float f0, float f1, float amp, Wave w, float attack = 0.004f,
              float decay = 1e9f) {
        const size_t start = static_cast<size_t>(at * SAMPLE_RATE);
        const size_t n = static_cast<size_t>(dur * SAMPLE_RATE);
        const float ratio = std::log(f1 / f0);
        float phase = 0.0f;
        for (size_t i = 0; i < n; ++i) {
            const float t = static_cast<float>(i) / SAMPLE_RATE;
            const float f = f0 * std::exp(ratio * t / dur);
            phase += f / SAMPLE_RATE;
            phase -= std::floor(phase);
            add(start + i, amp * envelope(t, dur, attack, decay) * wave(w, phase));
        }
    }
    // Noise through a one-pole low-pass whose cut-off glides from c0 to c1 (0 … 1, of the sample rate).
    void noise(float at, float dur, float amp, float c0, float c1, float decay, Noise& rng,
               bool highPass = false) {
        const size_t start = static_cast<size_t>(at * SAMPLE_RATE);
        const size_t n = static_cast<size_t>(dur * SAMPLE_RATE);
        float low = 0.0f;
        for (size_t i = 0; i < n; ++i) {
            const float t = static_cast<float>(i) / SAMPLE_RATE;
            const float c = c0 + (c1 - c0) * t / dur;
            const float x = rng.bipolar();
            low += c * (x - low);
            add(start + i, amp * envelope(t, dur, 0.002f, decay) * (highPass ? x - low : low));
        }
    }
    // A bell: a few partials that decay at their own rates.
    void bell(float at, float dur, float f, float amp) {
        tone(at, dur, f, f, amp, Wave::Sine, 0.002f, dur * 0.35f);
        tone(at, dur * 0.6f, f * 2.76f, f * 2.76f, amp * 0.3f, Wave::Sine, 0.002f, dur * 0.15f);
        tone(at, dur * 0.4f, f * 5.4f, f * 5.4f, amp * 0.12f, Wave::Sine, 0.001f, dur * 0.08f);
    }

  private:
    static float envelope(float t, float dur, float attack, float decay) {
        const float a = t < attack ? t / attack : 1.0f;
        // The last 5 ms fade to zero so that no clip ends in a click.
        const float tail = std::min(1.0f, (dur - t) / 0.005f);
        return a * std::exp(-t / decay) * std::max(0.0f, tail);
    }
    void add(size_t i, float v) {
        if (loop_) {
            out_[i % out_.size()] += v;
        } else if (i < out_.size()) {
            out_[i] += v;
        }
    }
    std::vector<float>& out_;
    bool loop_;
};

Clip make(float seconds, auto&& fill) {
    Clip c;
    c.samples.assign(static_cast<size_t>(seconds * SAMPLE_RATE), 0.0f);
    Writer w(c.samples, false);
    fill(w);
    return c;
}

// One effect. Effects share the noise generator, so they are always made in the order of their ids.
Clip synthesizeEffect(SoundId id, Noise& rng) {
    switch (id) {
        case SoundId::Shoot:
            return make(0.09f, [&](Writer& w) {
                w.tone(0, 0.09f, 1500, 480, 0.45f, Wave::Square, 0.001f, 0.035f);
                w.noise(0, 0.02f, 0.25f, 0.6f, 0.3f, 0.008f, rng);
            });
        case SoundId::Hit:
            return make(0.12f, [&](Writer& w) {
                w.tone(0, 0.12f, 240, 90, 0.7f, Wave::Sine, 0.001f, 0.045f);
                w.noise(0, 0.04f, 0.35f, 0.35f, 0.1f, 0.012f, rng);
            });
        case SoundId::Kill:
            return make(0.32f, [&](Writer& w) {
                w.noise(0, 0.3f, 0.7f, 0.5f, 0.04f, 0.08f, rng);
                w.tone(0, 0.25f, 320, 70, 0.6f, Wave::Triangle, 0.001f, 0.08f);
            });
        case SoundId::BossDefeat:
            return make(1.1f, [&](Writer& w) {
                w.noise(0, 0.9f, 0.7f, 0.4f, 0.02f, 0.25f, rng);
                w.tone(0, 0.8f, 110, 38, 0.8f, Wave::Sine, 0.002f, 0.3f);
                for (int i = 0; i < 4; ++i)
                    w.bell(0.12f + 0.09f * static_cast<float>(i), 0.5f, noteHz(72 + 4 * i), 0.22f);
            });
        case SoundId::Bomb:
            return make(1.0f, [&](Writer& w) {
                w.noise(0, 1.0f, 0.9f, 0.3f, 0.01f, 0.3f, rng);
                w.tone(0, 0.7f, 90, 30, 0.9f, Wave::Sine, 0.003f, 0.25f);
            });
        // Played faster for bigger merges, so the pitch climbs with the value.
        case SoundId::Merge:
            return make(0.3f, [&](Writer& w) {
                w.tone(0, 0.12f, noteHz(67), noteHz(74), 0.45f, Wave::Triangle, 0.003f, 0.08f);
                w.tone(0.07f, 0.23f, noteHz(79), noteHz(79), 0.4f, Wave::Sine, 0.002f, 0.09f);
                w.tone(0.07f, 0.2f, noteHz(86), noteHz(86), 0.12f, Wave::Sine, 0.002f, 0.05f);
            });
        case SoundId::Key:
            return make(0.45f, [&](Writer& w) {
                w.bell(0, 0.4f, noteHz(88), 0.35f);
                w.bell(0.06f, 0.39f, noteHz(95), 0.3f);
            });
        case SoundId::Star:
            return make(0.45f, [&](Writer& w) {
                const int notes[3] = {88, 91, 96};
                for (int i = 0; i < 3; ++i)
                    w.bell(0.05f * static_cast<float>(i), 0.3f, noteHz(notes[i]), 0.28f);
            });
        case SoundId::PowerUp:
            return make(0.85f, [&](Writer& w) {
                const int notes[5] = {60, 64, 67, 72, 76};
                for (int i = 0; i < 5; ++i) {
                    const float t = 0.08f * static_cast<float>(i);
                    w.tone(t, 0.3f, noteHz(notes[i]), noteHz(notes[i]), 0.3f, Wave::Square, 0.003f, 0.12f);
                }
                w.tone(0.4f, 0.45f, noteHz(84), noteHz(84), 0.3f, Wave::Triangle, 0.005f, 0.2f);
            });
        case SoundId::LevelCleared:
            return make(1.6f, [&](Writer& w) {
                const int notes[3] = {67, 72, 76};
                for (int i = 0; i < 3; ++i) {
                    const float t = 0.13f * static_cast<float>(i);
                    w.tone(t, 0.2f, noteHz(notes[i]), noteHz(notes[i]), 0.32f, Wave::Square, 0.004f, 0.1f);
                }
                for (int n : {72, 76, 79, 84})
                    w.tone(0.42f, 1.15f, noteHz(n), noteHz(n), 0.16f, Wave::Triangle, 0.01f, 0.5f);
                w.noise(0.42f, 0.6f, 0.12f, 0.9f, 0.9f, 0.15f, rng, true);
            });
        case SoundId::GameOver:
            return make(1.9f, [&](Writer& w) {
                const int notes[4] = {67, 66, 65, 64};
                for (int i = 0; i < 4; ++i) {
                    const float t = 0.32f * static_cast<float>(i);
                    const float len = i == 3 ? 0.9f : 0.3f;
                    const float f = noteHz(notes[i]);
                    w.tone(t, len, f, i == 3 ? f * 0.97f : f, 0.35f, Wave::Triangle, 0.01f,
                           i == 3 ? 0.5f : 0.2f);
                    w.tone(t, len, f * 0.5f, f * 0.5f, 0.2f, Wave::Sine, 0.01f, 0.3f);
                }
            });
        case SoundId::Button:
            return make(0.05f,
                        [&](Writer& w) { w.tone(0, 0.05f, 1300, 900, 0.35f, Wave::Square, 0.001f, 0.012f); });
        case SoundId::Popup:
            return make(0.2f, [&](Writer& w) {
                w.tone(0, 0.2f, 330, 880, 0.35f, Wave::Sine, 0.01f, 0.09f);
                w.noise(0, 0.15f, 0.08f, 0.2f, 0.6f, 0.06f, rng, true);
            });
    }
    return {};
}

// Four bars of a bright, light loop: I - vi - IV - V with bass, arpeggio, kick and hats.
Clip synthesizeMusic(Noise& rng) {
    constexpr float BPM = 112.0f;
    constexpr float BEAT = 60.0f / BPM;
    constexpr int BARS = 4;
    Clip c;
    c.samples.assign(static_cast<size_t>(BARS * 4 * BEAT * SAMPLE_RATE), 0.0f);
    Writer w(c.samples, true);
    const int chords[BARS][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
    for (int bar = 0; bar < BARS; ++bar) {
        const float t0 = static_cast<float>(bar) * 4 * BEAT;
        const int* ch = chords[bar];
        for (int beat = 0; beat < 4; ++beat) {
            const float t = t0 + static_cast<float>(beat) * BEAT;
            // Bass on every beat: the chord's root an octave down, its fifth on the last beat.
            const float root = noteHz((beat == 3 ? ch[2] : ch[0]) - 12);
            w.tone(t, BEAT * 0.9f, root, root, 0.22f, Wave::Triangle, 0.005f, 0.25f);
            if (beat % 2 == 0) w.tone(t, 0.18f, 130, 45, 0.35f, Wave::Sine, 0.002f, 0.07f);
            // Hats on the off-beats.
            w.noise(t + BEAT * 0.5f, 0.05f, 0.06f, 0.9f, 0.9f, 0.015f, rng, true);
            // Arpeggio in eighths, up and down the chord an octave higher.
            const int order[4] = {0, 1, 2, 1};
            for (int half = 0; half < 2; ++half) {
                const int note = ch[order[(beat * 2 + half) % 4]] + 12;
                const float f = noteHz(note);
                w.tone(t + half * BEAT * 0.5f, BEAT * 0.45f, f, f, 0.09f, Wave::Square, 0.003f, 0.09f);
            }
        }
        // A soft pad of the chord under the bar.
        for (int i = 0; i < 3; ++i) {
            const float f = noteHz(ch[i]);
            w.tone(t0, 4 * BEAT, f, f, 0.035f, Wave::Saw, 0.3f, 2.0f);
        }
    }
    return c;
}

}  // namespace

SoundBank::SoundBank() : SoundBank(Later{}) {
    while (makeNext()) {
    }
}

SoundBank::SoundBank(Later) : effects_(SOUND_ID_COUNT) {}

bool SoundBank::makeNext() {
    const int k = made_.load(std::memory_order_relaxed);  // only the maker writes it
    if (k > SOUND_ID_COUNT) return false;
    if (k < SOUND_ID_COUNT)
        effects_[static_cast<size_t>(k)] = synthesizeEffect(static_cast<SoundId>(k), rng_);
    else
        music_ = synthesizeMusic(rng_);
    // Published after it is complete: a reader that sees the count sees the whole sound.
    made_.store(k + 1, std::memory_order_release);
    return k + 1 <= SOUND_ID_COUNT;
}

const Clip& SoundBank::effect(SoundId id) const {
    static const Clip none;
    const int k = static_cast<int>(id);
    return k < made_.load(std::memory_order_acquire) ? effects_[static_cast<size_t>(k)] : none;
}

const Clip& SoundBank::music() const {
    static const Clip none;
    return made_.load(std::memory_order_acquire) > SOUND_ID_COUNT ? music_ : none;
}

const SoundBank& SoundBank::shared() {
    static const SoundBank bank;
    return bank;
}

BackgroundSounds::BackgroundSounds() : bank_(SoundBank::Later{}) {
    worker_ = std::thread([this] {
        while (!stop_.load(std::memory_order_relaxed) && bank_.makeNext()) {
        }
    });
}

BackgroundSounds::~BackgroundSounds() {
    stop_.store(true, std::memory_order_relaxed);
    worker_.join();
}

}  // namespace mv::audio
