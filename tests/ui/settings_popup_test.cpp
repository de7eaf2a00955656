// The settings popup: the gear opens it and holds the game, its switches are heard and kept in the
// preferences store across a restart, and it replays the tutorial only when asked twice.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio/audio_engine.h"
#include "support/capture_device.h"
#include "support/game_fixture.h"
#include "ui/settings_popup.h"
#include "ui/ui_button.h"

namespace mv::testing {
namespace {

class Settings : public GameFixture {
  public:
    std::unique_ptr<audio::AudioEngine> engine;
    std::shared_ptr<std::vector<float>> heard = std::make_shared<std::vector<float>>();
    int newGames = 0;

    void start() {
        if (!engine) engine = std::make_unique<audio::AudioEngine>(std::make_unique<CaptureDevice>(heard));
        if (!prefs->hasKey("playTime")) {
            prefs->setInt("playTime", 1);
            prefs->setInt("finishTutorial", 1);
        }
        startScene(1, [this](Scene& s, BoardManager&) { s.sound = engine.get(); });
        popup()->onNewGame = [this] { ++newGames; };
        frame();
    }
    SettingsPopup* popup() const { return scene->find("ScreenLayer/Settings")->get<SettingsPopup>(); }
    Node* panel() const { return scene->find("ScreenLayer/LayoutPopup/PopupSettings"); }
    // Presses a button the way a finger would: only the topmost interactable button at its spot
    // answers. False when another button (or none) would take the press.
    bool press(const std::string& name) {
        Node* n = name == "SettingsButton" ? scene->find("ScreenLayer/Settings/SettingsButton")
                                           : panel()->find(name);
        if (!n) return false;
        UiButton* b = n->get<UiButton>();
        if (!b || UiEventSystem::buttonAt(*scene, b->screenCenter()) != b) return false;
        b->click();
        frame();
        return true;
    }
};

TEST_F(Settings, TheGearOpensAPopupThatHoldsTheGame) {
    start();
    EXPECT_FALSE(panel()->activeSelf());
    board->waitlockTime = 1.0f;
    board->lockingAlone = true;
    ASSERT_TRUE(press("SettingsButton"));
    EXPECT_TRUE(panel()->activeSelf());
    EXPECT_TRUE(ui->isLayoutPreventTouch());
    const double t = scene->time();
    const uint64_t mixed = engine->samplesMixed();
    const size_t from = heard->size();
    frames(3.0f);
    EXPECT_EQ(scene->time(), t);  // the clock stands
    EXPECT_TRUE(board->lockingAlone);
    EXPECT_FLOAT_EQ(board->waitlockTime, 1.0f);
    EXPECT_EQ(engine->samplesMixed(), mixed);  // and so does the sound: the music is silent
    EXPECT_EQ(peak(*heard, from), 0.0f);
    // The buttons behind the popup do not answer; the gear itself neither.
    EXPECT_FALSE(press("SettingsButton"));
    ASSERT_TRUE(press("ResumeButton"));
    EXPECT_FALSE(panel()->activeSelf());
    frames(1.1f);
    EXPECT_FALSE(board->lockingAlone);
    EXPECT_GT(engine->samplesMixed(), mixed);
    EXPECT_GT(peak(*heard, from), 0.01f);
    EXPECT_TRUE(press("SettingsButton"));  // answers again
}

TEST_F(Settings, PutAwayWithTheOtherPopupsTheGameGoesOn) {
    start();
    ASSERT_TRUE(press("SettingsButton"));
    ui->hideAllPopup();
    frame();
    const double t = scene->time();
    frames(0.5f);
    EXPECT_GT(scene->time(), t);
    EXPECT_FALSE(popup()->isOpen());
}

TEST_F(Settings, ChoicesAreHeardAndKeptAcrossARestart) {
    start();
    ASSERT_TRUE(press("SettingsButton"));
    ASSERT_TRUE(press("MusicButton"));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(press("VolumeDown"));
    EXPECT_EQ(panel()->find("MusicButton/Label")->render.text, "Music: OFF");
    EXPECT_EQ(panel()->find("VolumeLabel")->render.text, "Volume 50%");
    EXPECT_EQ(engine->options(), (SoundOptions{true, false, 0.5f}));
    ASSERT_TRUE(press("ResumeButton"));

    // A new start of the app over the same store: a fresh engine hears the same settings.
    engine.reset();
    start();
    EXPECT_EQ(engine->options().musicOn, false);
    EXPECT_NEAR(engine->options().volume, 0.5f, 1e-6f);
    EXPECT_TRUE(engine->options().soundOn);
    EXPECT_EQ(panel()->find("VolumeLabel")->render.text, "Volume 50%");
}

TEST_F(Settings, SoundOffMakesTheGameSilent) {
    start();
    ASSERT_TRUE(press("SettingsButton"));
    ASSERT_TRUE(press("SoundButton"));
    ASSERT_TRUE(press("MusicButton"));
    ASSERT_TRUE(press("ResumeButton"));
    EXPECT_EQ(prefs->getInt(SettingsPopup::KEY_SOUND, 1), 0);
    clearBoard();
    putShooter(1, 0, 1);
    putShooter(1, 0, 2);
    putRunner(2, 2, 3, 3);
    frames(0.5f);
    const size_t from = (*heard).size();
    drag(GridPos{0, 1}, GridPos{0, 2});
    board->startFire();
    frames(1.5f);
    ASSERT_GT((*heard).size(), from);
    EXPECT_EQ(peak((*heard), from), 0.0f);
}

TEST_F(Settings, VolumeStepsStayInRange) {
    start();
    ASSERT_TRUE(press("SettingsButton"));
    for (int i = 0; i < 15; ++i) ASSERT_TRUE(press("VolumeUp"));
    EXPECT_FLOAT_EQ(popup()->options().volume, 1.0f);
    for (int i = 0; i < 15; ++i) ASSERT_TRUE(press("VolumeDown"));
    EXPECT_FLOAT_EQ(popup()->options().volume, 0.0f);  // ten steps reach silence exactly
}

TEST_F(Settings, DamagedStoredValuesFallBack) {
    struct Case {
        float stored;
        float loaded;
    };
    const Case cases[] = {{0.3f, 0.3f},
                          {7.0f, 1.0f},
                          {-2.0f, 0.0f},
                          {std::numeric_limits<float>::quiet_NaN(), SoundOptions{}.volume}};
    for (const Case& c : cases) {
        MemoryPreferences p;
        p.setFloat(SettingsPopup::KEY_VOLUME, c.stored);
        EXPECT_FLOAT_EQ(SettingsPopup::load(p).volume, c.loaded) << c.stored;
    }
    MemoryPreferences fresh;
    EXPECT_EQ(SettingsPopup::load(fresh), SoundOptions{});  // a new install hears everything
}

TEST_F(Settings, ReplayTutorialAsksOnceMoreThenStartsTheFirstGameAgain) {
    start();
    prefs->setInt("hasData", 1);
    ASSERT_TRUE(press("SettingsButton"));
    ASSERT_TRUE(press("TutorialButton"));
    EXPECT_EQ(newGames, 0);
    EXPECT_EQ(panel()->find("TutorialButton/Label")->render.text, "Tap again: new game");
    ASSERT_TRUE(press("TutorialButton"));
    EXPECT_EQ(newGames, 1);
    EXPECT_FALSE(popup()->isOpen());
    EXPECT_EQ(prefs->getInt("finishTutorial", 1), 0);
    EXPECT_EQ(prefs->getInt("hasData", 1), 0);

    // The scene built afresh over that store plays the tutorial.
    start();
    EXPECT_EQ(board->playTime, 1);
    EXPECT_EQ(board->level, 1);
}

TEST_F(Settings, ClosingForgetsAHalfAskedTutorial) {
    start();
    ASSERT_TRUE(press("SettingsButton"));
    ASSERT_TRUE(press("TutorialButton"));
    ASSERT_TRUE(press("ResumeButton"));
    ASSERT_TRUE(press("SettingsButton"));
    ASSERT_TRUE(press("TutorialButton"));
    EXPECT_EQ(newGames, 0);
}

TEST_F(Settings, AboutShowsTheVersion) {
    start();
    ASSERT_TRUE(press("SettingsButton"));
    Node* about = panel()->find("AboutText");
    EXPECT_FALSE(about->activeSelf());
    ASSERT_TRUE(press("AboutButton"));
    EXPECT_TRUE(about->activeInHierarchy());
    EXPECT_NE(about->render.text.find(scene->appVersion), std::string::npos);
}

}  // namespace
}  // namespace mv::testing
