// The mixer and the engine around it: voice limits, the limiter, game time, the switches.
#include <gtest/gtest.h>

#include <vector>

#include "audio/audio_engine.h"
#include "audio/mixer.h"
#include "support/capture_device.h"

namespace mv::audio {
namespace {

using mv::testing::CaptureDevice;
using mv::testing::peak;

std::vector<float> render(Mixer& m, size_t n) {
    std::vector<float> out(n);
    m.render(out.data(), n);
    return out;
}

TEST(Mixer, FortyBulletsAtOnceStayBelowFullScaleAndAreHeard) {
    Mixer m;
    m.setMusicGain(0.35f);
    m.snapGains();
    // Forty bullets in one frame, over music, with kills and hits on top: the loudest moment of a turn.
    for (int i = 0; i < 40; ++i) m.start(SoundId::Shoot, 0.32f, 1.0f + 0.001f * static_cast<float>(i));
    for (int i = 0; i < 6; ++i) m.start(SoundId::Hit, 0.45f, 1.0f);
    for (int i = 0; i < 6; ++i) m.start(SoundId::Kill, 0.6f, 1.0f);
    m.start(SoundId::Bomb, 0.8f, 1.0f);
    EXPECT_EQ(m.activeVoices(SoundId::Shoot), Mixer::voiceShare(SoundId::Shoot));
    EXPECT_LE(m.activeVoices(), Mixer::MAX_VOICES);
    const auto out = render(m, SAMPLE_RATE / 2);
    EXPECT_LE(peak(out), Mixer::CEILING);
    EXPECT_GT(peak(out), 0.3f);  // limited, not dropped
}

TEST(Mixer, AVolleyDoesNotCrowdOutAMerge) {
    Mixer m;
    for (int i = 0; i < 60; ++i) m.start(SoundId::Shoot, 0.3f, 1.0f);
    m.start(SoundId::Merge, 0.7f, 1.0f);
    EXPECT_EQ(m.activeVoices(SoundId::Merge), 1);
    for (int i = 0; i < 60; ++i) m.start(SoundId::Hit, 0.3f, 1.0f);
    EXPECT_EQ(m.activeVoices(SoundId::Merge), 1);
}

TEST(Mixer, VoicesEndWithTheirClip) {
    Mixer m;
    m.start(SoundId::Button, 0.5f, 1.0f);
    EXPECT_EQ(m.activeVoices(), 1);
    const size_t len = SoundBank::shared().effect(SoundId::Button).samples.size();
    render(m, len + 2);
    EXPECT_EQ(m.activeVoices(), 0);
    EXPECT_EQ(peak(render(m, 1000)), 0.0f);  // no music asked for: silence
}

TEST(SoundBank, EveryEffectIsShortAndMadeOfSound) {
    const SoundBank& bank = SoundBank::shared();
    for (int i = 0; i < SOUND_ID_COUNT; ++i) {
        const Clip& c = bank.effect(static_cast<SoundId>(i));
        SCOPED_TRACE(i);
        EXPECT_GT(c.seconds(), 0.02f);
        EXPECT_LT(c.seconds(), 2.5f);
        EXPECT_GT(peak(c.samples), 0.05f);
        // Clips fade out, so that a voice ending mid-mix does not click.
        EXPECT_LT(std::fabs(c.samples.back()), 0.01f);
    }
    EXPECT_GT(bank.music().seconds(), 4.0f);
}

struct EngineRig {
    std::shared_ptr<std::vector<float>> out = std::make_shared<std::vector<float>>();
    AudioEngine engine{std::make_unique<CaptureDevice>(out)};
};

TEST(AudioEngine, ARunSoundsExactlyAsLongAsItsFrames) {
    EngineRig r;
    r.engine.setOptions({true, true, 1.0f});
    for (int i = 0; i < 600; ++i) r.engine.frameEnded(1.0f / 60.0f);
    // Ten seconds of frames are ten seconds of sound, to the sample.
    EXPECT_EQ(r.out->size(), static_cast<size_t>(10 * SAMPLE_RATE));
    // A held second is a second of silence, music and all.
    for (int i = 0; i < 60; ++i) r.engine.frameEnded(0.0f, 1.0f / 60.0f);
    EXPECT_EQ(r.out->size(), static_cast<size_t>(11 * SAMPLE_RATE));
    EXPECT_EQ(peak(*r.out, 10 * SAMPLE_RATE), 0.0f);
    EXPECT_EQ(r.engine.samplesMixed(), static_cast<uint64_t>(10 * SAMPLE_RATE));
}

TEST(AudioEngine, ADeviceOpenedLateHearsFromThenOn) {
    // As in the browser: the game runs silent until the player's first touch opens the sound.
    AudioEngine engine(std::make_unique<SilentDevice>());
    engine.setOptions({true, false, 1.0f});
    engine.play(SoundId::LevelCleared, 0);
    for (int i = 0; i < 30; ++i) engine.frameEnded(1.0f / 60.0f);
    EXPECT_EQ(engine.mixer().activeVoices(), 0);
    auto out = std::make_shared<std::vector<float>>();
    engine.setDevice(std::make_unique<CaptureDevice>(out));
    engine.frameEnded(0.1f);
    // Only the time since the device came, and nothing of the sound that started before it.
    EXPECT_EQ(out->size(), static_cast<size_t>(SAMPLE_RATE / 10));
    EXPECT_EQ(peak(*out), 0.0f);
    engine.play(SoundId::Merge, 8);
    engine.frameEnded(0.1f);
    EXPECT_GT(peak(*out, SAMPLE_RATE / 10), 0.05f);
}

TEST(AudioEngine, AHeldGameHoldsItsSoundsWhereTheyWere) {
    EngineRig r;
    r.engine.setOptions({true, true, 1.0f});
    r.engine.play(SoundId::LevelCleared, 0);
    r.engine.frameEnded(0.1f);
    const int voices = r.engine.mixer().activeVoices();
    const size_t heldFrom = r.out->size();
    for (int i = 0; i < 300; ++i) r.engine.frameEnded(0.0f, 1.0f / 60.0f);  // five seconds held
    const size_t heldTo = r.out->size();
    EXPECT_EQ(heldTo - heldFrom, static_cast<size_t>(5 * SAMPLE_RATE));
    EXPECT_EQ(peak(*r.out, heldFrom, heldTo), 0.0f);
    EXPECT_EQ(r.engine.mixer().activeVoices(), voices);  // the fanfare waits, unfinished
    r.engine.frameEnded(0.1f);
    EXPECT_GT(peak(*r.out, heldTo), 0.05f);  // and goes on afterwards
}

TEST(AudioEngine, SwitchesDecideWhatIsHeard) {
    // Each case: the switches, whether an effect played meanwhile, what comes out.
    struct Case {
        SoundOptions options;
        bool effectsHeard;
        bool musicHeard;
    };
    const Case cases[] = {
        {{true, true, 0.8f}, true, true},   {{false, true, 0.8f}, false, true},
        {{true, false, 0.8f}, true, false}, {{false, false, 0.8f}, false, false},
        {{true, true, 0.0f}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.options.soundOn << c.options.musicOn << c.options.volume);
        EngineRig withEvents, without;
        withEvents.engine.setOptions(c.options);
        without.engine.setOptions(c.options);
        for (int f = 0; f < 30; ++f) {
            withEvents.engine.play(SoundId::Kill, 0);
            withEvents.engine.play(SoundId::Merge, 8);
            withEvents.engine.frameEnded(1.0f / 60.0f);
            without.engine.frameEnded(1.0f / 60.0f);
        }
        EXPECT_EQ(peak(*without.out) > 0.01f, c.musicHeard);
        EXPECT_EQ(*withEvents.out != *without.out, c.effectsHeard);
        if (!c.effectsHeard && !c.musicHeard) {
            EXPECT_EQ(peak(*withEvents.out), 0.0f);
        }
    }
}

TEST(AudioEngine, BiggerMergesSoundHigher) {
    EXPECT_FLOAT_EQ(AudioEngine::mergeRate(2), 1.0f);
    float last = 0;
    for (double v = 2; v <= 4096; v *= 2) {
        EXPECT_GT(AudioEngine::mergeRate(v), last) << v;
        last = AudioEngine::mergeRate(v);
    }
    EXPECT_EQ(AudioEngine::mergeRate(1e9), AudioEngine::mergeRate(8192));  // the climb stops somewhere
    EXPECT_LT(AudioEngine::mergeRate(1e9), 4.0f);
}

}  // namespace
}  // namespace mv::audio
