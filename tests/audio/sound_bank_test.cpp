// Sounds made later than the engine that plays them: one voice at a time, or by a worker thread while
// the game reads them.
#include <gtest/gtest.h>

#include <vector>

#include "audio/audio_engine.h"
#include "audio/mixer.h"
#include "audio/sound_bank.h"
#include "support/capture_device.h"

namespace mv::audio {
namespace {

using mv::testing::CaptureDevice;
using mv::testing::peak;

SoundId idAt(int i) {
    return static_cast<SoundId>(i);
}

// What the bank holds now, checked against the bank made at once: every sound is either not there
// yet or exactly the finished one, and they come in their order. Returns how many are there.
int checkAgainstMadeAtOnce(const SoundBank& bank) {
    const SoundBank& whole = SoundBank::shared();
    int there = 0;
    bool gap = false;
    for (int i = 0; i < SOUND_ID_COUNT; ++i) {
        const Clip& c = bank.effect(idAt(i));
        if (c.samples.empty()) {
            gap = true;
            continue;
        }
        EXPECT_FALSE(gap) << "sound " << i << " came before an earlier one";
        EXPECT_EQ(c.samples, whole.effect(idAt(i)).samples) << "sound " << i;
        ++there;
    }
    if (!bank.music().samples.empty()) {
        EXPECT_FALSE(gap) << "the music came before an effect";
        EXPECT_EQ(bank.music().samples, whole.music().samples);
        ++there;
    }
    return there;
}

TEST(SoundBank, SoundsMadeVoiceByVoiceAreTheSameAsMadeAtOnce) {
    SoundBank bank{SoundBank::Later{}};
    EXPECT_EQ(checkAgainstMadeAtOnce(bank), 0);
    int steps = 0, there = 0;
    for (bool more = true; more; ++steps) {
        SCOPED_TRACE(steps);
        more = bank.makeNext();
        // Each step adds a voice: a sound comes whole, at most one per step.
        const int now = checkAgainstMadeAtOnce(bank);
        EXPECT_TRUE(now == there || now == there + 1);
        there = now;
        EXPECT_EQ(bank.complete(), !more);
        ASSERT_LT(steps, 10000) << "the bank never finishes";
    }
    EXPECT_EQ(there, SOUND_ID_COUNT + 1);
    EXPECT_GT(steps, SOUND_ID_COUNT + 1);  // sounds of several voices take several steps
    EXPECT_FALSE(bank.makeNext());         // nothing is made twice
    EXPECT_EQ(checkAgainstMadeAtOnce(bank), SOUND_ID_COUNT + 1);
}

TEST(SoundBank, ASoundAskedForBeforeItIsMadeIsSkippedAndTheNextOneIsHeard) {
    SoundBank bank{SoundBank::Later{}};
    auto out = std::make_shared<std::vector<float>>();
    AudioEngine engine(std::make_unique<CaptureDevice>(out), bank);
    engine.recordStarts = true;
    engine.setOptions({true, true, 1.0f});
    engine.play(SoundId::Shoot, 0);
    engine.frameEnded(0.1f);
    EXPECT_EQ(out->size(), static_cast<size_t>(0.1 * SAMPLE_RATE));
    EXPECT_EQ(peak(*out), 0.0f);             // neither the bullet nor the music is there yet
    EXPECT_EQ(engine.started().size(), 1u);  // the game's account of its sounds is the same

    while (bank.effect(SoundId::Shoot).samples.empty()) bank.makeNext();  // the bullet
    engine.play(SoundId::Shoot, 0);
    engine.play(SoundId::Popup, 0);  // still to come
    engine.frameEnded(0.1f);
    EXPECT_GT(peak(*out, out->size() / 2), 0.05f);
    EXPECT_EQ(engine.mixer().activeVoices(SoundId::Popup), 0);
}

// The game plays every sound over and over while a worker makes them: what it gets is always a whole,
// finished sound or nothing, and in the end everything the bank made at once.
TEST(BackgroundSounds, TheGameReadsSoundsWhileTheyAreMade) {
    BackgroundSounds making;
    const SoundBank& bank = making.bank();
    Mixer mixer(bank);
    mixer.setMusicGain(0.35f);
    mixer.snapGains();
    std::vector<float> out(512);
    int seen = 0;
    while (!bank.complete()) {
        for (int i = 0; i < SOUND_ID_COUNT; ++i) mixer.start(idAt(i), 0.5f, 1.0f);
        mixer.render(out.data(), out.size());
        EXPECT_LE(peak(out), Mixer::CEILING);
        const int there = checkAgainstMadeAtOnce(bank);
        EXPECT_GE(there, seen);  // nothing handed over is taken back
        seen = there;
    }
    EXPECT_EQ(checkAgainstMadeAtOnce(bank), SOUND_ID_COUNT + 1);
}

}  // namespace
}  // namespace mv::audio
