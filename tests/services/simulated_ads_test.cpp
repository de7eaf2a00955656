// The embedded advertising client on the real scene: loads after its delay, plays a full-screen
// advertisement with a countdown and a close button, and pays only for a video watched to the end.
#include "scene/simulated_ad_screen.h"

#include "services_fixture.h"

namespace mv::testing {
namespace {

// Plays the simulated advertisements on the real scene and checks what the player, the board and
// the logs see. A test starts a game on a cleared board, runs frames until both advertisements
// have loaded, shows one through the ads manager or a popup's button, then advances time or taps
// Close. The accessors look the screen up through the current board at each call, so they still
// hold after a test starts another game. Rewards are counted by the callback handed over with the
// video.
class SimulatedAdsTest : public ServicesFixture {
  protected:
    int rewards = 0;

    void SetUp() override {
        startGame();
        clearBoard();
    }
    SimulatedAdScreen& screen() const {
        Node* n = board->node().find("SimulatedAds");
        EXPECT_NE(n, nullptr);
        return *n->get<SimulatedAdScreen>();
    }
    SimulatedAdClient& client() const { return *screen().client; }
    Node& overlay() const { return *screen().overlay; }
    std::string countdown() const { return screen().countdown->render.text; }
    // Until both advertisements have loaded.
    void waitLoaded() {
        // A fatal assertion leaves only this helper, so a caller goes on after a failed wait and
        // reports its own failures as well. The limit of 3 s must stay above the client's load
        // delay.
        ASSERT_TRUE(
            runUntil([&] { return ads()->canShowRewarded() && ads()->interstitialAd->isLoaded(); }, 3.0f));
    }
    void showRewarded() {
        waitLoaded();
        ads()->showRewardedVideoIfSuccess([this] { ++rewards; }, "");
        frame();
        ASSERT_TRUE(overlay().activeSelf());
    }
};

TEST_F(SimulatedAdsTest, TheSceneGivesTheClientToTheAdsManager) {
    // Both sides must be the same object, since the tests change the load settings through the
    // screen and expect the manager's advertisements to follow them.
    EXPECT_EQ(ads()->client, screen().client);
    EXPECT_EQ(overlay().parent(), ui->layoutPopup.get());
    EXPECT_FALSE(overlay().activeSelf());
    EXPECT_EQ(overlay().find("Title")->render.text, "Advertisement");
    EXPECT_NE(overlay().find("Close")->get<UiButton>(), nullptr);
}

TEST_F(SimulatedAdsTest, AdvertisementsLoadAfterTheirDelay) {
    LogCapture log;
    const double start = scene->time();
    // Brackets the delay: nothing is ready at 1.8 s, and the video must be ready by 2.3 s. The
    // measured time is then held to the configured delay within 0.1 s.
    frames(1.8f);
    EXPECT_FALSE(ads()->canShowRewarded());
    ASSERT_TRUE(runUntil([&] { return ads()->canShowRewarded(); }, 0.5f));
    EXPECT_NEAR(scene->time() - start, client().settings.loadSeconds, 0.1);
    frame();
    EXPECT_TRUE(log.contains("HandleRewardedAdLoaded event received"));
    EXPECT_TRUE(log.contains("HandleAdLoaded event received"));
    EXPECT_TRUE(ads()->interstitialAd->isLoaded());
}

TEST_F(SimulatedAdsTest, ToldToFailItRetriesEveryThirtySeconds) {
    client().settings.failLoads = true;
    LogCapture log;
    frames(2.2f);
    EXPECT_TRUE(log.contains("HandleRewardedAdFailedToLoad event received with message: No fill"));
    EXPECT_TRUE(log.contains("HandleFailedToReceiveAd event received with message: No fill"));
    EXPECT_FALSE(ads()->canShowRewarded());
    EXPECT_EQ(log.count("HandleRewardedAdFailedToLoad event received with message: No fill"), 1u);
    // The checks fall at 2.2, 31.7 and 34.2 s of running time. The first failure comes before 2.2
    // s, so at 31.7 s the wait of 30 s is still running, and by 34.2 s the second load has failed
    // too.
    frames(29.5f);
    EXPECT_EQ(log.count("HandleRewardedAdFailedToLoad event received with message: No fill"), 1u);
    frames(2.5f);  // the retry, 30 s later, has failed as well once its load ran
    EXPECT_EQ(log.count("HandleRewardedAdFailedToLoad event received with message: No fill"), 2u);
    client().settings.failLoads = false;
    // The second failure has to be waited out as well: 32 s leave room for another 30 s wait and
    // one load, which now succeeds.
    frames(32.0f);
    EXPECT_TRUE(ads()->canShowRewarded());
    EXPECT_TRUE(ads()->interstitialAd->isLoaded());
}

TEST_F(SimulatedAdsTest, TheOverlayCountsDownAndHoldsTheBoard) {
    showRewarded();
    EXPECT_TRUE(ui->isLayoutPreventTouch());
    EXPECT_EQ(overlay().find("Info")->render.text, "Watch to the end for your reward");
    // Seeding the list with the text already on screen lets the loop add a number only when it
    // changes. The text is read only while the overlay is active, so nothing left over after
    // closing is recorded.
    std::vector<std::string> seen{countdown()};
    for (int i = 0; i < 330 && overlay().activeSelf(); ++i) {
        frame();
        if (overlay().activeSelf() && countdown() != seen.back()) seen.push_back(countdown());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"5", "4", "3", "2", "1"}));
    EXPECT_FALSE(overlay().activeSelf());
    EXPECT_FALSE(ui->isLayoutPreventTouch());
}

TEST_F(SimulatedAdsTest, WhileItPlaysNeitherTheBoardNorOtherButtonsTakeThePointer) {
    ui->showButtonBomb();
    waitLoaded();
    putWaitingShooter(0);
    ASSERT_TRUE(buttonActive("ButtonBomb"));
    ads()->showRewardedVideoIfSuccess([this] { ++rewards; }, "");
    frame();
    EXPECT_FALSE(buttonActive("ButtonBomb"));
    EXPECT_TRUE(buttonActive("Close"));
    // The same drag is made again after the video. Its success there shows that the gesture itself
    // is valid and that it was the overlay that held it back here.
    drag(GridPos{-1, -1}, GridPos{0, 3});
    EXPECT_EQ(shootersInSlots(), 0);
    frames(5.5f);
    EXPECT_TRUE(buttonActive("ButtonBomb"));  // given back when it closes
    drag(GridPos{-1, -1}, GridPos{0, 3});
    EXPECT_EQ(shootersInSlots(), 1);
}

TEST_F(SimulatedAdsTest, ClosingEarlyGrantsNothingAndTheNextVideoLoads) {
    showRewarded();
    frames(2.0f);
    LogCapture log;
    tapButton("Close");
    EXPECT_FALSE(overlay().activeSelf());
    // Six seconds cover the rest of the countdown, so a reward wrongly left running would show,
    // and also the next video's load.
    frames(6.0f);
    EXPECT_EQ(rewards, 0);
    EXPECT_TRUE(log.contains("HandleRewardedAdClosed event received"));
    EXPECT_FALSE(log.containsPrefix("HandleRewardedAdRewarded"));
    EXPECT_TRUE(ads()->canShowRewarded());  // a fresh one, loaded meanwhile
}

TEST_F(SimulatedAdsTest, WatchingToTheEndGrantsOnce) {
    showRewarded();
    LogCapture log;
    // The reward falls between 4.8 and 5.2 s of these frames, at the end of the five second
    // countdown. The 10 s that follow would reveal a second payment.
    frames(4.8f);
    EXPECT_EQ(rewards, 0);
    frames(0.4f);
    EXPECT_EQ(rewards, 1);
    EXPECT_TRUE(log.contains("HandleRewardedAdRewarded event received for 1 Reward"));
    frames(10.0f);
    EXPECT_EQ(rewards, 1);
    EXPECT_FALSE(overlay().activeSelf());
}

TEST_F(SimulatedAdsTest, AVideoCannotBeShownTwice) {
    showRewarded();
    LogCapture log;
    // The second show must report a failure without disturbing the video in progress, which still
    // pays its one reward.
    ads()->rewardedAd->show();  // the same object again, while it plays
    frame();
    EXPECT_TRUE(log.containsPrefix("HandleRewardedAdFailedToShow event received with message: "));
    frames(6.0f);
    EXPECT_EQ(rewards, 1);
}

TEST_F(SimulatedAdsTest, ReviveThroughAWatchedVideo) {
    struct Case {
        const char* name;
        bool watch;
    };
    for (const Case c : {Case{"watched", true}, Case{"closed early", false}}) {
        SCOPED_TRACE(c.name);
        startGame();
        clearBoard();
        waitLoaded();
        putRunner(0, 4, 7, 7);
        putRunner(2, 1, 5, 5);
        // The revive removes the runners at (0, 4) and (2, 1) but must leave this one, because an
        // empty ground would count as a cleared level.
        putRunner(5, 1, 5, 5);  // beyond the revive's reach, so that the level goes on
        board->nextStep();
        ASSERT_TRUE(board->isGameOver());
        ASSERT_TRUE(runUntil([&] { return ui->popupRevive->activeSelf(); }, 2.0f));
        LogCapture log;
        tapButton("ReviveButton");
        EXPECT_TRUE(overlay().activeSelf());
        EXPECT_TRUE(ui->popupRevive->activeSelf());  // behind the advertisement, its countdown held
        // The advertisement stops scaled time, which holds the popup's countdown, yet its own
        // countdown still reaches the end below. It therefore must not depend on the time scale.
        EXPECT_EQ(scene->timeScale, 0.0f);
        if (c.watch) {
            frames(8.0f);  // longer than the revive popup's own countdown
            EXPECT_TRUE(log.contains("doRevive"));
            EXPECT_EQ(board->runnerAt(0, 4), nullptr);
            EXPECT_EQ(board->runnerAt(2, 1), nullptr);
            EXPECT_NE(board->runnerAt(5, 1), nullptr);
            EXPECT_FALSE(ui->isLayoutPreventTouch());  // no popup is left open
            EXPECT_FALSE(ui->popupGameOver->activeSelf());
        } else {
            frames(1.0f);
            tapButton("Close");
            EXPECT_EQ(scene->timeScale, 1.0f);
            // The offer's countdown simply goes on from where the advertisement held it.
            EXPECT_TRUE(ui->popupRevive->activeSelf());
            // Long enough for the remainder of the offer's countdown to run out, which ends in the
            // game over popup instead of a revive.
            frames(8.0f);
            EXPECT_FALSE(log.contains("doRevive"));
            EXPECT_NE(board->runnerAt(0, 4), nullptr);
            EXPECT_FALSE(ui->popupRevive->activeSelf());
            EXPECT_TRUE(ui->popupGameOver->activeSelf());
        }
    }
}

TEST_F(SimulatedAdsTest, CollectionAfterAClearedLevel) {
    struct Case {
        const char* name;
        const char* button;
        int stars;
        bool interstitial;
    };
    // The plain collection is worth 20 stars and the video triples it: 3 x 20 = 60. Just one
    // advertisement belongs to each path, so a player who watched the video gets no interstitial
    // afterwards.
    const Case cases[] = {{"tripled for a video", "CollectX3", 60, false}, {"plain", "NoThanks", 20, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startGame();
        clearBoard();
        waitLoaded();
        board->changeStar(0);
        board->level = 3;
        board->checkFinishLevel();  // the ground is empty: the level is cleared
        ASSERT_TRUE(runUntil([&] { return ui->popupWining->activeSelf(); }, 3.0f));
        ASSERT_TRUE(ui->popupWining->find("HasAdsLayout")->activeSelf());
        // Only events added after the tap are searched, so one recorded earlier in the game cannot
        // satisfy the checks.
        const size_t before = events().size();
        tapButton(c.button);
        EXPECT_EQ(overlay().activeSelf(), !c.interstitial);  // the video plays at once
        ASSERT_TRUE(runUntil([&] { return board->star == c.stars; }, 12.0f));
        bool interstitialShown = false;
        // The loop runs its full length even after an interstitial is seen, so that it has time to
        // close and any late change to the stars would be noticed.
        for (int i = 0; i < 900; ++i) {
            frame();
            interstitialShown = interstitialShown || overlay().activeSelf();
        }
        EXPECT_EQ(board->star, c.stars);
        EXPECT_EQ(interstitialShown, c.interstitial);
        EXPECT_FALSE(overlay().activeSelf());  // an interstitial closes by itself at the end
        const auto all = events();
        const std::vector<std::string> sent(all.begin() + static_cast<long>(before), all.end());
        EXPECT_EQ(std::find(sent.begin(), sent.end(), "Inter_collectwin") != sent.end(), c.interstitial);
        EXPECT_EQ(std::find(sent.begin(), sent.end(), "reward4CollectX3") != sent.end(), !c.interstitial);
    }
}

}  // namespace
}  // namespace mv::testing
