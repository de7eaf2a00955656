// The flows a player takes through the game's own screens, played through the pointer: placing,
// merging and swapping shooters, each booster by stars and by video, the revive and its refusal, a
// new game, a won level collected plain or tripled, the settings, the tutorial's first turn and the
// advertisement screen. Each asserts what the player sees and keeps.
#include <functional>
#include <string>

#include "play_fixture.h"
#include "services/ads_manager.h"
#include "ui/settings_popup.h"

namespace mv::testing {
namespace {

struct Flow {
    const char* name;
    int playTime;  // 1: the first game, with its tutorial
    std::function<void(PlayFixture&)> play;
};

RunningBlock* putRunner(PlayFixture& f, int row, int col, double value) {
    RunningBlock* b = f.board().generateBlockTo(row, col, value, 1, false);
    if (b) b->generateNormalPath(col, row);
    return b;
}

void dropWaitingShooter(PlayFixture& f) {
    if (Node* w = f.board().preShooter.get()) f.scene().destroy(*w);
    f.board().preShooter.reset();
    f.frame();
}

void showBoosters(PlayFixture& f) {
    f.ui().showButtonBomb();
    f.ui().showButtonInstantShooter();
    f.ui().showButtonStar();
    f.frame();
}

// A runner that walks off the ground on the next turn, and the turn that lets it.
void loseTheGame(PlayFixture& f) {
    putRunner(f, 0, 6, 1e6);
    f.drag({-1, -1}, {1, 0});
    ASSERT_TRUE(f.runUntil([&] { return f.shown("PopupRevive") || f.shown("PopupGameOver"); }, 10));
}

void noVideoLoaded(PlayFixture& f) {
    f.adClient().settings.failLoads = true;
    f.board().ads()->requestRewardedVideo();
    f.idle(3);
    ASSERT_FALSE(f.board().ads()->canShowRewarded());
}

const Flow kFlows[] = {
    {"PlaceTheWaitingShooter", 2,
     [](PlayFixture& f) {
         f.drag({-1, -1}, {0, 3});
         ASSERT_TRUE(f.waitForBoard());
         ASSERT_NE(f.board().shooterAt(0, 3), nullptr);
         EXPECT_EQ(f.board().shooterAt(0, 3)->count, 1);
         EXPECT_EQ(f.store->getInt("hasData", 0), 1);  // the turn was saved
     }},
    {"MergeOntoTheSameNumber", 2,
     [](PlayFixture& f) {
         f.board().addShooterTo(f.board().currentPow, 0, 2);
         f.drag({-1, -1}, {0, 2});
         ASSERT_TRUE(f.waitForBoard());
         ASSERT_NE(f.board().shooterAt(0, 2), nullptr);
         EXPECT_EQ(f.board().shooterAt(0, 2)->count, 2);
         EXPECT_EQ(f.shootersInSlots(), 1);
     }},
    {"SwapTwoShooters", 2,
     [](PlayFixture& f) {
         dropWaitingShooter(f);
         f.board().addShooterTo(0, 0, 1);
         f.board().addShooterTo(1, 0, 5);
         f.drag({0, 1}, {0, 5});
         ASSERT_TRUE(f.waitForBoard());
         ASSERT_NE(f.board().shooterAt(0, 1), nullptr);
         ASSERT_NE(f.board().shooterAt(0, 5), nullptr);
         EXPECT_EQ(f.board().shooterAt(0, 1)->count, 2);
         EXPECT_EQ(f.board().shooterAt(0, 5)->count, 1);
     }},
    {"BombByStars", 2,
     [](PlayFixture& f) {
         showBoosters(f);
         putRunner(f, 3, 3, 10);
         f.board().changeStar(250);
         const int bombs = f.board().bombTurn;
         f.press("ButtonBomb");
         EXPECT_EQ(f.board().star, 50);
         EXPECT_EQ(f.board().bombTurn, bombs + 1);
         EXPECT_EQ(f.adClient().showing(), SimulatedAdClient::Kind::None);
     }},
    {"BombByVideo", 2,
     [](PlayFixture& f) {
         showBoosters(f);
         putRunner(f, 3, 3, 10);
         f.board().changeStar(150);
         const int bombs = f.board().bombTurn;
         f.press("ButtonBomb");
         EXPECT_EQ(f.adClient().showing(), SimulatedAdClient::Kind::Rewarded);
         EXPECT_EQ(f.board().bombTurn, bombs);  // nothing before the video is watched
         f.watchToTheEnd();
         EXPECT_EQ(f.board().bombTurn, bombs + 1);
         EXPECT_EQ(f.board().star, 150);
         EXPECT_EQ(f.eventCount("reward4Bomb"), 1);
     }},
    {"InstantShooterByStars", 2,
     [](PlayFixture& f) {
         showBoosters(f);
         dropWaitingShooter(f);
         f.board().changeStar(200);
         f.press("ButtonInstantShooter");
         EXPECT_EQ(f.board().star, 0);
         EXPECT_NE(f.board().preShooter.get(), nullptr);
         EXPECT_EQ(f.board().instantShooterTurn, 1);
     }},
    {"InstantShooterByVideo", 2,
     [](PlayFixture& f) {
         showBoosters(f);
         dropWaitingShooter(f);
         f.board().changeStar(10);
         f.press("ButtonInstantShooter");
         EXPECT_EQ(f.board().preShooter.get(), nullptr);
         f.watchToTheEnd();
         EXPECT_NE(f.board().preShooter.get(), nullptr);
         EXPECT_EQ(f.board().star, 10);
         EXPECT_EQ(f.eventCount("reward4InstantShooter"), 1);
     }},
    {"BoosterWithNeitherStarsNorVideo", 2,
     [](PlayFixture& f) {
         showBoosters(f);
         noVideoLoaded(f);
         f.board().changeStar(10);
         f.press("ButtonBomb");
         EXPECT_EQ(f.lastToast(), "Rewarded video is not available!");
         EXPECT_EQ(f.adClient().showing(), SimulatedAdClient::Kind::None);
         EXPECT_EQ(f.board().star, 10);
     }},
    {"ReviveByVideo", 2,
     [](PlayFixture& f) {
         loseTheGame(f);
         ASSERT_TRUE(f.shown("PopupRevive"));
         EXPECT_EQ(f.store->getInt("hasData", 1), 0);
         f.press("ReviveButton");
         f.watchToTheEnd();
         EXPECT_FALSE(f.shown("PopupRevive"));
         ASSERT_TRUE(f.waitForBoard());
         EXPECT_FALSE(f.shown("PopupGameOver"));
         for (int r = 0; r < 4; ++r)
             for (int c = 0; c < BoardManager::MAX_WIDTH; ++c) EXPECT_EQ(f.board().runnerAt(r, c), nullptr);
         EXPECT_EQ(f.store->getInt("hasData", 0), 1);
     }},
    {"NoThanksThenANewGame", 2,
     [](PlayFixture& f) {
         loseTheGame(f);
         f.press("GiveUp");
         EXPECT_TRUE(f.shown("PopupGameOver"));
         EXPECT_FALSE(f.shown("PopupRevive"));
         EXPECT_NE(f.node("Summary").render.text.find("Turns played"), std::string::npos);
         const int built = f.game->scenesBuilt();
         f.press("NewGame");
         f.frame();
         EXPECT_EQ(f.game->scenesBuilt(), built + 1);
         EXPECT_FALSE(f.shown("PopupGameOver"));
         EXPECT_EQ(f.board().level, 1);
     }},
    {"WonLevelCollectedPlain", 2,
     [](PlayFixture& f) {
         f.ui().showWiningPopup(false);
         const int stars = f.board().star;
         f.press("Collect");
         EXPECT_FALSE(f.shown("PopupWining"));
         f.runUntil([&] { return f.adClient().showing() != SimulatedAdClient::Kind::None; }, 5);
         EXPECT_EQ(f.board().star, stars + 20);
         EXPECT_EQ(f.adClient().showing(), SimulatedAdClient::Kind::Interstitial);
     }},
    {"WonLevelTripledByVideo", 2,
     [](PlayFixture& f) {
         f.ui().showWiningPopup(true);
         const int stars = f.board().star;
         f.press("CollectX3");
         f.watchToTheEnd();
         f.idle(4);
         EXPECT_EQ(f.board().star, stars + 60);
         EXPECT_EQ(f.eventCount("reward4CollectX3"), 1);
     }},
    {"TripleVideoClosedEarlyPaysNothing", 2,
     [](PlayFixture& f) {
         f.ui().showWiningPopup(true);
         const int stars = f.board().star;
         f.press("CollectX3");
         ASSERT_EQ(f.adClient().showing(), SimulatedAdClient::Kind::Rewarded);
         f.press("Close");
         f.idle(4);
         EXPECT_EQ(f.adClient().showing(), SimulatedAdClient::Kind::None);
         EXPECT_EQ(f.board().star, stars);
     }},
    {"SettingsOpenedAndClosed", 2,
     [](PlayFixture& f) {
         f.press("SettingsButton");
         ASSERT_TRUE(f.shown("PopupSettings"));
         EXPECT_EQ(f.scene().timeScale, 0.0f);  // the game holds
         const Color on = f.node("SoundButton").render.color;
         f.press("SoundButton");
         EXPECT_EQ(f.store->getInt("soundOn", 1), 0);
         EXPECT_NE(f.node("SoundButton").render.color.g, on.g);  // OFF looks off
         f.press("ResumeButton");
         EXPECT_FALSE(f.shown("PopupSettings"));
         EXPECT_EQ(f.scene().timeScale, 1.0f);
     }},
    {"EscapeOpensTheSettingsAndAsksOnceBeforeQuitting", 2,
     [](PlayFixture& f) {
         InputSnapshot escape;
         escape.keysDown.push_back(Key::Escape);
         f.frame(escape);
         ASSERT_TRUE(f.shown("PopupSettings"));
         EXPECT_EQ(f.scene().timeScale, 0.0f);
         f.frame(escape);
         EXPECT_FALSE(f.game->quitRequested());
         EXPECT_TRUE(f.shown("AboutText"));
         EXPECT_EQ(f.node("AboutText").render.text, SettingsPopup::QUIT_QUESTION);
         // Resumed, the question is forgotten: the next Escape only opens the settings again.
         f.press("ResumeButton");
         EXPECT_FALSE(f.shown("PopupSettings"));
         f.frame(escape);
         EXPECT_TRUE(f.shown("PopupSettings"));
         EXPECT_FALSE(f.game->quitRequested());
         f.frame(escape);
         f.frame(escape);
         EXPECT_TRUE(f.game->quitRequested());
     }},
    {"TutorialFirstTurn", 1,
     [](PlayFixture& f) {
         ASSERT_TRUE(f.waitForBoard());
         ASSERT_FALSE(f.board().canPushSlot.empty());
         const GridPos to = f.board().canPushSlot.front();
         f.drag({-1, -1}, to);
         ASSERT_TRUE(f.waitForBoard());
         EXPECT_NE(f.board().shooterAt(to.row, to.col), nullptr);
         EXPECT_EQ(f.store->getInt("hasData", 0), 0);  // tutorial turns are not saved
     }},
    {"AdvertisementScreen", 2,
     [](PlayFixture& f) {
         showBoosters(f);
         const int stars = f.board().star;
         f.press("ButtonStar");
         ASSERT_TRUE(f.shown("PopupAdvertisement"));
         f.idle(1);
         EXPECT_TRUE(f.shown("PopupAdvertisement"));
         f.press("Close");
         EXPECT_FALSE(f.shown("PopupAdvertisement"));
         f.idle(3);
         EXPECT_EQ(f.board().star, stars);
         // The house banner stands in the strip below the boosters.
         EXPECT_TRUE(f.shown("Banner"));
     }},
};

class PlayFlow : public PlayFixture, public ::testing::WithParamInterface<int> {};

TEST_P(PlayFlow, PlaysAsAPersonDoes) {
    const Flow& flow = kFlows[GetParam()];
    start(flow.playTime);
    ASSERT_TRUE(waitForBoard());
    flow.play(*this);
}

INSTANTIATE_TEST_SUITE_P(EveryFlow, PlayFlow, ::testing::Range(0, static_cast<int>(std::size(kFlows))),
                         [](const ::testing::TestParamInfo<int>& info) { return kFlows[info.param].name; });

}  // namespace
}  // namespace mv::testing
