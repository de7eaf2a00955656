// What sound costs a frame: mixing one 60 fps frame's worth of samples at the busiest moment of a
// turn (every voice taken, music on, a volley's worth of new sounds arriving), alone and through the
// engine the game calls. The counter frame_share is the part of a 60 fps frame (16.7 ms) it takes;
// the goal is below 0.02 (Google Benchmark prints it with SI prefixes: "2.5m" is 0.0025, 0.25 %).
#include <benchmark/benchmark.h>

#include <vector>

#include "audio/audio_engine.h"
#include "audio/mixer.h"

namespace mv::audio {
namespace {

constexpr double FRAME = 1.0 / 60.0;
constexpr size_t FRAME_SAMPLES = SAMPLE_RATE / 60;

void reportShare(benchmark::State& state) {
    state.counters["frame_share"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * FRAME,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A turn's loudest frame: fifty-six bullets leave, hits and kills land, and something big happens.
void busyFrame(auto&& start) {
    for (int i = 0; i < 56; ++i) start(SoundId::Shoot);
    for (int i = 0; i < 14; ++i) start(SoundId::Hit);
    for (int i = 0; i < 7; ++i) start(SoundId::Kill);
    start(SoundId::Bomb);
    start(SoundId::Merge);
    start(SoundId::LevelCleared);
}

void BM_MixBusyFrame(benchmark::State& state) {
    Mixer m;
    m.setMusicGain(0.35f);
    m.snapGains();
    std::vector<float> out(FRAME_SAMPLES);
    for (auto _ : state) {
        busyFrame([&](SoundId id) { m.start(id, 0.4f, 1.03f); });
        m.render(out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["voices"] = m.activeVoices();
    reportShare(state);
}
BENCHMARK(BM_MixBusyFrame);

// The mixer with every voice already playing long clips (nothing new arrives): the steady cost.
void BM_MixFullVoices(benchmark::State& state) {
    Mixer m;
    m.setMusicGain(0.35f);
    m.snapGains();
    std::vector<float> out(FRAME_SAMPLES);
    for (auto _ : state) {
        if (m.activeVoices() < Mixer::MAX_VOICES)
            for (int i = 0; i < SOUND_ID_COUNT; ++i)
                for (int k = 0; k < 5; ++k) m.start(static_cast<SoundId>(i), 0.2f, 0.97f);
        m.render(out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["voices"] = m.activeVoices();
    reportShare(state);
}
BENCHMARK(BM_MixFullVoices);

// The whole path the game takes: events into the engine, the frame's end, samples to a device.
class NullDevice : public AudioDevice {
  public:
    void write(const float* s, size_t n) override { benchmark::DoNotOptimize(s + n); }
};

void BM_EngineBusyFrame(benchmark::State& state) {
    AudioEngine engine(std::make_unique<NullDevice>());
    engine.setOptions({true, true, 0.8f});
    for (auto _ : state) {
        busyFrame([&](SoundId id) { engine.play(id, 64); });
        engine.frameEnded(static_cast<float>(FRAME));
    }
    reportShare(state);
}
BENCHMARK(BM_EngineBusyFrame);

// Synthesis of every effect and the music loop, once at start-up.
void BM_SynthesizeSoundBank(benchmark::State& state) {
    for (auto _ : state) {
        SoundBank bank;
        benchmark::DoNotOptimize(&bank);
    }
}
BENCHMARK(BM_SynthesizeSoundBank)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mv::audio
