// The game heard through its sound sink: each event sounds in the very frame it happens, and
// nothing the sound does changes the game.
#include <gtest/gtest.h>

#include <algorithm>

#include "audio/audio_engine.h"
#include "support/capture_device.h"
#include "support/game_fixture.h"
#include "ui/settings_popup.h"

namespace mv::testing {
namespace {

// Keeps where every frame's slice of sound begins.
class FrameCapture : public audio::AudioDevice {
  public:
    std::vector<float> samples;
    std::vector<size_t> frameStarts;
    void write(const float* s, size_t n) override {
        frameStarts.push_back(samples.size());
        samples.insert(samples.end(), s, s + n);
    }
};

class GameSound : public GameFixture {
  public:
    FrameCapture* capture = nullptr;
    std::unique_ptr<audio::AudioEngine> engine;

    // A later game (no tutorial) with the music off, so that only the effects are heard.
    void startHeard() {
        auto device = std::make_unique<FrameCapture>();
        capture = device.get();
        engine = std::make_unique<audio::AudioEngine>(std::move(device));
        engine->recordStarts = true;
        prefs->setInt("playTime", 1);
        prefs->setInt("finishTutorial", 1);
        prefs->setInt(SettingsPopup::KEY_MUSIC, 0);
        startScene(1, [this](Scene& s, BoardManager&) { s.sound = engine.get(); });
        clearBoard();
        frames(1.0f);  // whatever the start-up played has rung out
    }
    std::vector<uint64_t> startsOf(SoundId id) const {
        std::vector<uint64_t> out;
        for (const auto& s : engine->started())
            if (s.id == id) out.push_back(s.sample);
        return out;
    }
    size_t seconds(float s) const { return static_cast<size_t>(s * audio::SAMPLE_RATE); }
};

TEST_F(GameSound, AMergeSoundsInTheFrameOfTheDrop) {
    startHeard();
    putShooter(1, 0, 1);
    putShooter(1, 0, 2);
    frames(0.5f);
    drag(GridPos{0, 1}, GridPos{0, 2});
    ASSERT_NE(board->shooterAt(0, 2), nullptr);
    ASSERT_EQ(board->shooterAt(0, 2)->getCount(), 4.0);  // the drop merged the two
    // It is pitched by the merged number.
    const auto& merges = engine->started();
    ASSERT_FALSE(merges.empty());
    EXPECT_EQ(merges.back().id, SoundId::Merge);
    EXPECT_EQ(merges.back().value, 4.0);

    // The release frame is the last one played: its slice of sound begins with the merge.
    const size_t dropFrame = capture->frameStarts.back();
    EXPECT_EQ(startsOf(SoundId::Merge), std::vector<uint64_t>{dropFrame});
    const auto& s = capture->samples;
    EXPECT_EQ(peak(s, dropFrame - seconds(0.4f), dropFrame), 0.0f);  // silence up to the drop
    EXPECT_GT(peak(s, dropFrame, dropFrame + 200), 0.02f);           // sound from its first samples
}

TEST_F(GameSound, AKillSoundsInTheFrameTheRunnerFalls) {
    startHeard();
    putShooter(0, 0, 3);
    putRunner(2, 3, 1, 1);
    board->startFire();
    size_t killFrame = 0;
    ASSERT_TRUE(runUntil(
        [&] {
            if (board->runnerAt(2, 3)) return false;
            killFrame = capture->frameStarts.back();
            return true;
        },
        2.0f));
    EXPECT_EQ(startsOf(SoundId::Kill), std::vector<uint64_t>{killFrame});
    EXPECT_EQ(startsOf(SoundId::Hit), std::vector<uint64_t>{killFrame});
    // The shot was heard before it: the bullet left the shooter in an earlier frame.
    ASSERT_EQ(startsOf(SoundId::Shoot).size(), 1u);
    EXPECT_LT(startsOf(SoundId::Shoot)[0], killFrame);
    EXPECT_GT(peak(capture->samples, killFrame, killFrame + seconds(0.2f)), 0.05f);
}

TEST_F(GameSound, ALevelClearSoundsInItsFrame) {
    startHeard();
    putShooter(0, 0, 3);
    putRunner(1, 3, 1, 1);
    struct Cleared final : BoardListener {
        explicit Cleared(const std::vector<float>& samples) : samples(samples) {}
        void onLevelCleared() override { at = samples.size(); }
        const std::vector<float>& samples;
        size_t at = SIZE_MAX;
    } cleared(capture->samples);
    board->addListener(cleared);
    const size_t& clearedAt = cleared.at;
    board->startFire();
    ASSERT_TRUE(runUntil([&] { return clearedAt != SIZE_MAX; }, 3.0f));
    frames(0.1f);
    EXPECT_EQ(startsOf(SoundId::LevelCleared), std::vector<uint64_t>{clearedAt});
    const auto& s = capture->samples;
    EXPECT_EQ(peak(s, clearedAt - seconds(0.3f), clearedAt), 0.0f);  // the kill has rung out
    EXPECT_GT(peak(s, clearedAt, clearedAt + seconds(0.1f)), 0.05f);
}

TEST_F(GameSound, AVolleyOfFortyBulletsDoesNotClip) {
    startHeard();
    prefs->setInt(SettingsPopup::KEY_MUSIC, 1);
    scene->sound->setOptions({true, true, 1.0f});
    // Fourteen shooters of the highest power fire four bullets each.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < BoardManager::MAX_WIDTH; ++c) putShooter(11, r, c);
    for (int c = 0; c < BoardManager::MAX_WIDTH; ++c) putRunner(3, c, 1e6, 6);
    const size_t from = capture->samples.size();
    board->startFire();
    frames(1.5f);
    EXPECT_GE(startsOf(SoundId::Shoot).size(), 40u);
    EXPECT_LE(peak(capture->samples, from), audio::Mixer::CEILING);
    EXPECT_GT(peak(capture->samples, from), 0.2f);
}

TEST_F(GameSound, AHeldGameIsSilentAndItsSoundsWait) {
    startHeard();
    scene->playSound(SoundId::LevelCleared);
    frames(0.2f);
    const uint64_t mixed = engine->samplesMixed();
    const size_t from = capture->samples.size();
    scene->timeScale = 0.0f;  // as under a full-screen advertisement or the settings popup
    frames(1.0f);
    const size_t to = capture->samples.size();
    EXPECT_EQ(to - from, seconds(1.0f));  // the hold is heard for as long as it lasts
    EXPECT_EQ(peak(capture->samples, from, to), 0.0f);
    EXPECT_EQ(engine->samplesMixed(), mixed);
    scene->timeScale = 1.0f;
    frames(0.2f);
    EXPECT_GT(peak(capture->samples, to), 0.05f);  // the fanfare carries on
}

}  // namespace
}  // namespace mv::testing
