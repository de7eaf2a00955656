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

}  // namespace

// One tone or one burst of noise of a sound, as written down before it is made.
struct Voice {
    bool noise = false;
    float at = 0, dur = 0, amp = 0;
    float f0 = 0, f1 = 0;  // a tone's frequency, gliding exponentially from f0 to f1
    Wave wave = Wave::Sine;
    float attack = 0, decay = 0;
    float c0 = 0, c1 = 0;  // a noise's low-pass cut-off, gliding from c0 to c1 (0 … 1, of the sample rate)
    bool highPass = false;
};

// A sound written down as its voices, made one voice at a time (SoundBank::makeNext). Offsets beyond
// the end wrap when `loop` is set (music), so a note ringing past the loop's end is heard at its start.
struct Score {
    float seconds = 0;
    bool loop = false;
    std::vector<Voice> voices;

    // A tone gliding exponentially from f0 to f1, with a short attack and an exponential decay
    // (`decay` seconds to fall to about a third), cut off at `dur`.
    void tone(float at, float dur, float f0, float f1, float amp, Wave w, float attack = 0.004f,
              float decay = 1e9f) {
        voices.push_back(Voice{.at = at,
                               .dur = dur,
                               .amp = amp,
                               .f0 = f0,
                               .f1 = f1,
                               .wave = w,
                               .attack = attack,
                               .decay = decay});
    }
    // Noise through a one-pole low-pass whose cut-off glides from c0 to c1; its high part instead
    // with `highPass`.
    void noise(float at, float dur, float amp, float c0, float c1, float decay, bool highPass = false) {
        voices.push_back(Voice{.noise = true,
                               .at = at,
                               .dur = dur,
                               .amp = amp,
                               .attack = 0.002f,
                               .decay = decay,
                               .c0 = c0,
                               .c1 = c1,
                               .highPass = highPass});
    }
    // A bell: a few partials that decay at their own rates.
    void bell(float at, float dur, float f, float amp) {
        tone(at, dur, f, f, amp, Wave::Sine, 0.002f, dur * 0.35f);
        tone(at, dur * 0.6f, f * 2.76f, f * 2.76f, amp * 0.3f, Wave::Sine, 0.002f, dur * 0.15f);
        tone(at, dur * 0.4f, f * 5.4f, f * 5.4f, amp * 0.12f, Wave::Sine, 0.001f, dur * 0.08f);
    }
};

namespace {

// e^(-t / decay) at each sample in turn, from t = 0 (in double: no drift over a long note).
class Fall {
  public:
    explicit Fall(float decay) : step_(std::exp(-1.0 / (static_cast<double>(decay) * SAMPLE_RATE))) {}
    float next() {
        const auto v = static_cast<float>(value_);
        value_ *= step_;
        return v;
    }

  private:
    double value_ = 1.0;
    double step_;
};

// Adds one voice into `out`. Noise takes its numbers from `rng`, so voices are made in their order.
void addVoice(const Voice& v, std::vector<float>& out, bool loop, Noise& rng) {
    if (out.empty()) return;
    const size_t start = static_cast<size_t>(v.at * SAMPLE_RATE);
    const size_t n = static_cast<size_t>(v.dur * SAMPLE_RATE);
    const auto add = [&](size_t i, float x) {
        if (loop) {
            out[i % out.size()] += x;
        } else if (i < out.size()) {
            out[i] += x;
        }
    };
    // The attack, the decay and the last 5 ms, which fade to zero so that no clip ends in a click.
    const auto envelope = [&](float t, float fall) {
        const float a = t < v.attack ? t / v.attack : 1.0f;
        const float tail = std::min(1.0f, (v.dur - t) / 0.005f);
        return a * fall * std::max(0.0f, tail);
    };
    Fall fall(v.decay);
    if (v.noise) {
        float low = 0.0f;
        for (size_t i = 0; i < n; ++i) {
            const float t = static_cast<float>(i) / SAMPLE_RATE;
            const float c = v.c0 + (v.c1 - v.c0) * t / v.dur;
            const float x = rng.bipolar();
            low += c * (x - low);
            add(start + i, v.amp * envelope(t, fall.next()) * (v.highPass ? x - low : low));
        }
        return;
    }
    // The glide advances by a constant factor per sample.
    const double glide =
        std::exp(std::log(static_cast<double>(v.f1) / v.f0) / (static_cast<double>(v.dur) * SAMPLE_RATE));
    double f = v.f0;
    float phase = 0.0f;
    for (size_t i = 0; i < n; ++i) {
        const float t = static_cast<float>(i) / SAMPLE_RATE;
        phase += static_cast<float>(f) / SAMPLE_RATE;
        phase -= std::floor(phase);
        add(start + i, v.amp * envelope(t, fall.next()) * wave(v.wave, phase));
        f *= glide;
    }
}

Score make(float seconds, auto&& write) {
    Score s;
    s.seconds = seconds;
    write(s);
    return s;
}

// One effect. Effects share the noise generator, so they are always made in the order of their ids.
Score effectScore(SoundId id) {
    switch (id) {
        case SoundId::Shoot:
            return make(0.09f, [](Score& w) {
                w.tone(0, 0.09f, 1500, 480, 0.45f, Wave::Square, 0.001f, 0.035f);
                w.noise(0, 0.02f, 0.25f, 0.6f, 0.3f, 0.008f);
            });
        case SoundId::Hit:
            return make(0.12f, [](Score& w) {
                w.tone(0, 0.12f, 240, 90, 0.7f, Wave::Sine, 0.001f, 0.045f);
                w.noise(0, 0.04f, 0.35f, 0.35f, 0.1f, 0.012f);
            });
        case SoundId::Kill:
            return make(0.32f, [](Score& w) {
                w.noise(0, 0.3f, 0.7f, 0.5f, 0.04f, 0.08f);
                w.tone(0, 0.25f, 320, 70, 0.6f, Wave::Triangle, 0.001f, 0.08f);
            });
        case SoundId::BossDefeat:
            return make(1.1f, [](Score& w) {
                w.noise(0, 0.9f, 0.7f, 0.4f, 0.02f, 0.25f);
                w.tone(0, 0.8f, 110, 38, 0.8f, Wave::Sine, 0.002f, 0.3f);
                for (int i = 0; i < 4; ++i)
                    w.bell(0.12f + 0.09f * static_cast<float>(i), 0.5f, noteHz(72 + 4 * i), 0.22f);
            });
        case SoundId::Bomb:
            return make(1.0f, [](Score& w) {
                w.noise(0, 1.0f, 0.9f, 0.3f, 0.01f, 0.3f);
                w.tone(0, 0.7f, 90, 30, 0.9f, Wave::Sine, 0.003f, 0.25f);
            });
        // Played faster for bigger merges, so the pitch climbs with the value.
        case SoundId::Merge:
            return make(0.3f, [](Score& w) {
                w.tone(0, 0.12f, noteHz(67), noteHz(74), 0.45f, Wave::Triangle, 0.003f, 0.08f);
                w.tone(0.07f, 0.23f, noteHz(79), noteHz(79), 0.4f, Wave::Sine, 0.002f, 0.09f);
                w.tone(0.07f, 0.2f, noteHz(86), noteHz(86), 0.12f, Wave::Sine, 0.002f, 0.05f);
            });
        case SoundId::Key:
            return make(0.45f, [](Score& w) {
                w.bell(0, 0.4f, noteHz(88), 0.35f);
                w.bell(0.06f, 0.39f, noteHz(95), 0.3f);
            });
        case SoundId::Star:
            return make(0.45f, [](Score& w) {
                const int notes[3] = {88, 91, 96};
                for (int i = 0; i < 3; ++i)
                    w.bell(0.05f * static_cast<float>(i), 0.3f, noteHz(notes[i]), 0.28f);
            });
        case SoundId::PowerUp:
            return make(0.85f, [](Score& w) {
                const int notes[5] = {60, 64, 67, 72, 76};
                for (int i = 0; i < 5; ++i) {
                    const float t = 0.08f * static_cast<float>(i);
                    w.tone(t, 0.3f, noteHz(notes[i]), noteHz(notes[i]), 0.3f, Wave::Square, 0.003f, 0.12f);
                }
                w.tone(0.4f, 0.45f, noteHz(84), noteHz(84), 0.3f, Wave::Triangle, 0.005f, 0.2f);
            });
        case SoundId::LevelCleared:
            return make(1.6f, [](Score& w) {
                const int notes[3] = {67, 72, 76};
                for (int i = 0; i < 3; ++i) {
                    const float t = 0.13f * static_cast<float>(i);
                    w.tone(t, 0.2f, noteHz(notes[i]), noteHz(notes[i]), 0.32f, Wave::Square, 0.004f, 0.1f);
                }
                for (int n : {72, 76, 79, 84})
                    w.tone(0.42f, 1.15f, noteHz(n), noteHz(n), 0.16f, Wave::Triangle, 0.01f, 0.5f);
                w.noise(0.42f, 0.6f, 0.12f, 0.9f, 0.9f, 0.15f, true);
            });
        case SoundId::GameOver:
            return make(1.9f, [](Score& w) {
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
                        [](Score& w) { w.tone(0, 0.05f, 1300, 900, 0.35f, Wave::Square, 0.001f, 0.012f); });
        case SoundId::Popup:
            return make(0.2f, [](Score& w) {
                w.tone(0, 0.2f, 330, 880, 0.35f, Wave::Sine, 0.01f, 0.09f);
                w.noise(0, 0.15f, 0.08f, 0.2f, 0.6f, 0.06f, true);
            });
    }
    return {};
}

// Four bars of a bright, light loop: I - vi - IV - V with bass, arpeggio, kick and hats.
Score musicScore() {
    constexpr float BPM = 112.0f;
    constexpr float BEAT = 60.0f / BPM;
    constexpr int BARS = 4;
    Score w;
    w.seconds = BARS * 4 * BEAT;
    w.loop = true;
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
            w.noise(t + BEAT * 0.5f, 0.05f, 0.06f, 0.9f, 0.9f, 0.015f, true);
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
    return w;
}

}  // namespace

SoundBank::SoundBank() : SoundBank(Later{}) {
    while (makeNext()) {
    }
}

SoundBank::SoundBank(Later) : effects_(SOUND_ID_COUNT) {}

SoundBank::~SoundBank() = default;

bool SoundBank::makeNext() {
    const int k = made_.load(std::memory_order_relaxed);  // only the maker writes it
    if (k > SOUND_ID_COUNT) return false;
    Clip& clip = k < SOUND_ID_COUNT ? effects_[static_cast<size_t>(k)] : music_;
    if (!making_) {
        making_ =
            std::make_unique<Score>(k < SOUND_ID_COUNT ? effectScore(static_cast<SoundId>(k)) : musicScore());
        clip.samples.assign(static_cast<size_t>(making_->seconds * SAMPLE_RATE), 0.0f);
        voice_ = 0;
    }
    if (voice_ < making_->voices.size())
        addVoice(making_->voices[voice_++], clip.samples, making_->loop, rng_);
    if (voice_ < making_->voices.size()) return true;
    making_.reset();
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
