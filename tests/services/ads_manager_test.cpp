// The ads manager on the real scene, with a client the test drives notification by notification.
#include <thread>

#include "services_fixture.h"

namespace mv::testing {
namespace {

// Drives the ads manager through a scripted client that records requests and shows, and that sends
// a notification only when a test fires it. Notifications take effect in the next frame update, so
// a test fires one, calls frame() or frames(), and then looks at the reward count, the client's
// lists of ad objects, the log or the sent events. SetUp installs the clock, starts the game and
// puts the client in. After that initialise() must report the client ready before any ad is
// requested, and loadBoth() goes on until the interstitial and the rewarded video are loaded.
class AdsManagerTest : public ServicesFixture {
  protected:
    // Shared with the manager. A test that changes clients has to set both this and ads()->client,
    // because initialise() and loadBoth() script this one.
    std::shared_ptr<ScriptedAdClient> client = std::make_shared<ScriptedAdClient>();
    // Wall clock in seconds, apart from the scene's time: frames() does not move it, only a test
    // adding to it does.
    int clock = 1'700'000'000;
    int rewards = 0;

    void SetUp() override {
        AdsManager::wallClockForTests = [this] { return clock; };
        startGame();
        clearBoard();
        ads()->client = client;
        frame();  // the new client is initialised
    }
    // These three are static and outlive the fixture. The clock's lambda holds this fixture's
    // pointer, and a mode left on would carry over into later tests in the same process.
    void TearDown() override {
        AdsManager::wallClockForTests = nullptr;
        AdsManager::DEBUGING = false;
        BoardManager::MARKETINNG_MODE = false;
    }
    // The client reports ready; the three requests follow in the next frame update.
    void initialise() {
        // The manager fills in initDone when it initialises the client in a frame update, so a
        // frame must have run since the client was set.
        ASSERT_TRUE(client->initDone);
        client->initDone();
        frame();
    }
    void loadBoth() {
        initialise();
        client->interstitial().finishLoad();
        client->rewarded().finishLoad();
        frame();
    }
    // Counts calls rather than setting a flag, so that a reward paid twice shows as 2.
    Callback reward() {
        return [this] { ++rewards; };
    }
    // Calls the listeners directly, so a pause or resume acts at once and needs no frame() after
    // it.
    void pause(bool paused) {
        for (auto& l : scene->pauseListeners) l(paused);
    }
};

TEST_F(AdsManagerTest, RequestsFollowTheClientsInitialisationInOrder) {
    struct Case {
        bool debug;
        std::vector<std::string> units;
    };
    const AdUnitIds own = ServiceSettings{}.adUnits;
    const Case cases[] = {{false, {own.banner, own.interstitial, own.rewarded}},
                          {true, {"t-banner", "t-inter", "t-rewarded"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.debug ? "test units" : "own units");
        // Has to be set before the client reports ready, since the requests that follow carry the
        // unit ids.
        AdsManager::DEBUGING = c.debug;
        client = std::make_shared<ScriptedAdClient>();
        ads()->client = client;
        frame();
        EXPECT_TRUE(client->units.empty());  // nothing is asked before the client is ready
        EXPECT_FALSE(ads()->canShowRewarded());
        initialise();
        // Comparing the whole list checks the order (banner, interstitial, rewarded) and that
        // there is no fourth request.
        EXPECT_EQ(client->units, c.units);
        EXPECT_EQ(client->interstitial().loads, 1);
        EXPECT_EQ(client->rewarded().loads, 1);
        EXPECT_FALSE(ads()->canShowRewarded());  // requested, not loaded yet
    }
}

TEST_F(AdsManagerTest, WatchedVideoPaysOnceInTheNextFrameUpdate) {
    loadBoth();
    ASSERT_TRUE(ads()->canShowRewarded());
    ads()->showRewardedVideoIfSuccess(reward(), "");
    EXPECT_EQ(client->rewarded().shows, 1);
    // Puts half a second between showing and earning, so that lastTimeReward below can only match
    // the time of the payment, not that of the show.
    frames(0.5f);
    client->rewarded().earn(2, "coins");
    // Capturing after earn() is early enough, because the line is logged when the next frame hands
    // the notification over.
    LogCapture log;
    EXPECT_EQ(rewards, 0);  // reported, not yet handed to the game
    frame();
    EXPECT_TRUE(log.contains("HandleRewardedAdRewarded event received for 2 coins"));
    EXPECT_EQ(rewards, 1);
    EXPECT_FALSE(ads()->rewardVideoFinish);
    EXPECT_FLOAT_EQ(ads()->lastTimeReward, static_cast<float>(scene->time()));
    client->rewarded().close();
    frames(1.0f);
    EXPECT_EQ(rewards, 1);
    EXPECT_EQ(client->rewardeds.size(), 2u);  // closing loaded the next one
}

TEST_F(AdsManagerTest, VideoClosedBeforeTheRewardPaysNothingAndLoadsANewOne) {
    loadBoth();
    ads()->showRewardedVideoIfSuccess(reward(), "");
    // Kept as a reference, because rewarded() gives the newest object and closing this one creates
    // another.
    ScriptedRewarded& shown = client->rewarded();
    LogCapture log;
    shown.close();
    frames(1.0f);
    EXPECT_TRUE(log.contains("HandleRewardedAdClosed event received"));
    EXPECT_EQ(rewards, 0);
    ASSERT_EQ(client->rewardeds.size(), 2u);
    EXPECT_EQ(client->rewarded().loads, 1);
    EXPECT_NE(&client->rewarded(), &shown);
}

TEST_F(AdsManagerTest, WithNoVideoLoaded) {
    initialise();
    // Set by hand, so that finding it false afterwards proves the call cleared it. The two calls
    // differ in the reward: without a loaded video showRewardedVideoIfSuccess pays nothing, while
    // showRewardedVideo pays straight away.
    ads()->isWaitToShowRewarded = true;
    ads()->showRewardedVideoIfSuccess(reward(), "");
    EXPECT_EQ(rewards, 0);
    EXPECT_EQ(client->rewarded().shows, 0);
    EXPECT_FALSE(ads()->isWaitToShowRewarded);

    ads()->isWaitToShowRewarded = true;
    ads()->showRewardedVideo(reward());
    EXPECT_EQ(rewards, 1);  // at once, not in a later frame
    EXPECT_EQ(client->rewarded().shows, 0);
    EXPECT_FALSE(ads()->isWaitToShowRewarded);
}

TEST_F(AdsManagerTest, AWaitedVideoShowsWhenItLoads) {
    initialise();
    // With nothing loaded this only records the wish and the reward; the load notification is what
    // shows the video.
    ads()->waitShowRewardedVideo(reward());
    EXPECT_TRUE(ads()->isWaitToShowRewarded);
    EXPECT_EQ(client->rewarded().shows, 0);
    client->rewarded().finishLoad();
    frame();
    EXPECT_FALSE(ads()->isWaitToShowRewarded);
    EXPECT_EQ(client->rewarded().shows, 1);
    client->rewarded().earn();
    frame();
    EXPECT_EQ(rewards, 1);

    // Cancelled, the next load shows nothing.
    client->rewarded().close();
    // The close is handled here and brings a fresh, unloaded video, so the wait below really has
    // something to wait for.
    frame();
    ads()->waitShowRewardedVideo(reward());
    ads()->cancelWaitShowRewardedVideo();
    client->rewarded().finishLoad();
    frame();
    EXPECT_EQ(client->rewarded().shows, 0);
}

TEST_F(AdsManagerTest, MarketingModePaysAtOnceAndShowsNothing) {
    initialise();
    // The interstitial is loaded so that zero shows below come from the mode and not from a
    // missing ad. The rewarded video stays unloaded, yet canShowRewarded() is true.
    client->interstitial().finishLoad();
    frame();
    BoardManager::MARKETINNG_MODE = true;
    const size_t eventsBefore = events().size();
    EXPECT_TRUE(ads()->canShowRewarded());
    ads()->showRewardedVideoIfSuccess(reward(), "");
    EXPECT_EQ(rewards, 1);
    ads()->showRewardedVideo(reward());
    EXPECT_EQ(rewards, 2);
    EXPECT_EQ(client->rewarded().shows, 0);
    ads()->showInterstitial("Inter_collectwin");
    EXPECT_EQ(client->interstitial().shows, 0);
    EXPECT_EQ(events().size(), eventsBefore);
    const int banners = client->banners;
    ads()->requestBanner();
    EXPECT_EQ(client->banners, banners);
}

TEST_F(AdsManagerTest, InterstitialSendsItsEventsInOrder) {
    loadBoth();
    frames(3.0f);
    const size_t before = events().size();
    ads()->showInterstitial("Inter_collectwin");
    const auto all = events();
    // Only events sent after the count was taken are compared. The last one is the name given to
    // the call.
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()),
              (std::vector<std::string>{"tryShowInterstitial", "ShowInterstitial", "Inter_collectwin"}));
    EXPECT_EQ(client->interstitial().shows, 1);
    EXPECT_FLOAT_EQ(ads()->lastTimeInter, static_cast<float>(scene->time()));

    // None loaded any more: only the try, and the times since the last reward and interstitial.
    ads()->lastTimeReward = 1.0f;
    // The shown interstitial has not been closed, so no new one was requested. These 2 s become
    // the second number in the log line.
    frames(2.0f);
    LogCapture log;
    const size_t before2 = events().size();
    ads()->showInterstitial("Inter_collectwin");
    EXPECT_EQ(events().size(), before2 + 1);
    EXPECT_EQ(events().back(), "tryShowInterstitial");
    const float now = static_cast<float>(scene->time());
    // The expected text uses the same float subtraction, since the numbers are compared as
    // printed, digit by digit.
    EXPECT_TRUE(log.contains(fmt::format("Time {} {}", now - 1.0f, now - ads()->lastTimeInter)));
    EXPECT_EQ(client->interstitial().shows, 1);
}

TEST_F(AdsManagerTest, InterstitialClosedLoadsTheNextOne) {
    loadBoth();
    ads()->showInterstitial("");
    LogCapture log;
    client->interstitial().events.opening();
    client->interstitial().events.closed();
    frame();
    EXPECT_TRUE(log.contains("HandleAdOpened event received"));
    EXPECT_TRUE(log.contains("HandleAdClosed event received"));
    EXPECT_EQ(client->interstitials.size(), 2u);
    EXPECT_EQ(client->interstitial().loads, 1);
}

TEST_F(AdsManagerTest, FailedLoadIsRetriedAfterThirtySeconds) {
    initialise();
    ads()->isWaitToShowRewarded = true;
    LogCapture log;
    client->interstitial().events.failedToLoad("Network error");
    client->rewarded().events.failedToLoad("No fill");
    frame();
    EXPECT_TRUE(log.contains("HandleFailedToReceiveAd event received with message: Network error"));
    EXPECT_TRUE(log.contains("HandleRewardedAdFailedToLoad event received with message: No fill"));
    EXPECT_FALSE(ads()->isWaitToShowRewarded);
    // The wait runs from the frame that handled the failure: at 29.9 s there is still one object
    // of each kind, at 30.1 s there are two. A retry creates a new object instead of loading the
    // failed one again.
    frames(29.9f);
    EXPECT_EQ(client->interstitials.size(), 1u);
    EXPECT_EQ(client->rewardeds.size(), 1u);
    frames(0.2f);
    ASSERT_EQ(client->interstitials.size(), 2u);
    ASSERT_EQ(client->rewardeds.size(), 2u);
    EXPECT_EQ(client->interstitial().loads, 1);
    EXPECT_EQ(client->rewarded().loads, 1);
}

TEST_F(AdsManagerTest, ResumeAfterALongPauseReloadsBoth) {
    struct Case {
        const char* name;
        bool paused;
        int away;
        bool reloads;
    };
    // The limit is strict: 600 s away does not reload, 601 s does. In the last case timePause
    // stays 0, which has to mean that no pause was seen; taken as a time, it would make the
    // absence enormous.
    const Case cases[] = {
        {"601 s", true, 601, true}, {"600 s", true, 600, false}, {"no pause", false, 5000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ads()->timePause = 0;
        const size_t inter = client->interstitials.size(), rew = client->rewardeds.size();
        if (c.paused) pause(true);
        EXPECT_EQ(ads()->timePause, c.paused ? clock : 0);
        clock += c.away;
        pause(false);
        EXPECT_EQ(client->interstitials.size(), inter + (c.reloads ? 1 : 0));
        EXPECT_EQ(client->rewardeds.size(), rew + (c.reloads ? 1 : 0));
    }
}

TEST_F(AdsManagerTest, NotificationsLogTheirLines) {
    loadBoth();
    struct Case {
        std::function<void(ScriptedAdClient&)> fire;
        std::string line;
    };
    const Case cases[] = {
        {[](ScriptedAdClient& c) { c.interstitial().events.loaded(); }, "HandleAdLoaded event received"},
        {[](ScriptedAdClient& c) { c.rewarded().events.loaded(); }, "HandleRewardedAdLoaded event received"},
        {[](ScriptedAdClient& c) { c.rewarded().events.opening(); },
         "HandleRewardedAdOpening event received"},
        {[](ScriptedAdClient& c) { c.rewarded().events.failedToShow("Ad expired"); },
         "HandleRewardedAdFailedToShow event received with message: Ad expired"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A new capture for each case, so that a line logged in an earlier one cannot satisfy this
        // check.
        LogCapture log;
        c.fire(*client);
        frame();
        EXPECT_TRUE(log.contains(c.line));
    }
    EXPECT_EQ(rewards, 0);
}

TEST_F(AdsManagerTest, NotificationsFromAnotherThreadReachTheGameOnTheMainThread) {
    loadBoth();
    // A default id belongs to no thread, so the comparison at the end also fails if the reward is
    // never paid.
    std::thread::id paidOn;
    ads()->showRewardedVideoIfSuccess([&] { paidOn = std::this_thread::get_id(); }, "");
    ScriptedRewarded& shown = client->rewarded();
    std::thread sdk([&] {
        shown.events.opening();
        shown.earn();
        shown.close();
    });
    // Joining first means all three notifications have been sent before the checks, and that the
    // main thread reads the state without a race.
    sdk.join();
    EXPECT_FALSE(ads()->rewardVideoFinish);  // nothing touched the game from the client's thread
    EXPECT_EQ(client->rewardeds.size(), 1u);
    frame();
    EXPECT_EQ(paidOn, std::this_thread::get_id());
    // One frame handles the whole batch: the reward is paid and the close has requested the next
    // video.
    EXPECT_EQ(client->rewardeds.size(), 2u);
}

TEST_F(AdsManagerTest, AReplacedVideosLoadDoesNotPayTheAwaitedReward) {
    initialise();
    ads()->waitShowRewardedVideo(reward());
    ScriptedRewarded& replaced = client->rewarded();
    // A long pause reloads both advertisements while the video is still awaited.
    pause(true);
    clock += 601;
    pause(false);
    ASSERT_EQ(client->rewardeds.size(), 2u);
    ScriptedRewarded& live = client->rewarded();

    // The late load belongs to an object the manager no longer uses. Acting on it would show or
    // pay for the wrong video and end the wait for the live one.
    replaced.finishLoad();
    frames(0.5f);
    EXPECT_EQ(rewards, 0);
    EXPECT_EQ(replaced.shows, 0);
    EXPECT_EQ(live.shows, 0);
    EXPECT_TRUE(ads()->isWaitToShowRewarded);  // still waiting, for the live one

    // The live video loads, is shown, and pays only once it is watched to the end.
    live.finishLoad();
    frame();
    EXPECT_EQ(live.shows, 1);
    EXPECT_EQ(rewards, 0);
    live.earn();
    frame();
    EXPECT_EQ(rewards, 1);
}

TEST_F(AdsManagerTest, NotificationsOfAReplacedObjectChangeNothing) {
    struct Case {
        const char* name;
        std::function<void(ScriptedRewarded&, ScriptedInterstitial&)> fire;
    };
    const Case cases[] = {
        {"rewarded loaded", [](ScriptedRewarded& r, ScriptedInterstitial&) { r.finishLoad(); }},
        {"rewarded failed", [](ScriptedRewarded& r, ScriptedInterstitial&) { r.events.failedToLoad("x"); }},
        {"rewarded earned", [](ScriptedRewarded& r, ScriptedInterstitial&) { r.earn(); }},
        {"rewarded closed", [](ScriptedRewarded& r, ScriptedInterstitial&) { r.close(); }},
        {"interstitial failed",
         [](ScriptedRewarded&, ScriptedInterstitial& i) { i.events.failedToLoad("x"); }},
        {"interstitial closed", [](ScriptedRewarded&, ScriptedInterstitial& i) { i.events.closed(); }},
    };
    loadBoth();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before the two requests below, which replace these objects and turn them into the
        // old ones whose notifications must be ignored.
        ScriptedRewarded& oldRewarded = client->rewarded();
        ScriptedInterstitial& oldInterstitial = client->interstitial();
        ads()->requestRewardedVideo();
        ads()->requestInterstitial();
        client->rewarded().finishLoad();
        client->interstitial().finishLoad();
        frame();
        ads()->waitShowRewardedVideo(reward());  // the live video is loaded: it shows at once
        // The live video is now on screen with its reward pending, so an old object's earn() that
        // got through would show as a payment.
        ASSERT_EQ(client->rewarded().shows, 1);
        const size_t rewardeds = client->rewardeds.size();
        const size_t interstitials = client->interstitials.size();

        c.fire(oldRewarded, oldInterstitial);
        frames(31.0f);  // past any retry a failed load would bring
        EXPECT_EQ(rewards, 0);
        // Handling an old close or failure would request another ad and make these lists grow.
        EXPECT_EQ(client->rewardeds.size(), rewardeds);
        EXPECT_EQ(client->interstitials.size(), interstitials);
        EXPECT_TRUE(ads()->interstitialAd->isLoaded());

        // The video on screen still pays when it is watched to the end.
        client->rewarded().earn();
        frame();
        EXPECT_EQ(rewards, 1);
        // Each case starts from zero. The video still on screen needs no close, since the next
        // case's requests replace it.
        rewards = 0;
    }
}

TEST_F(AdsManagerTest, AnEarnedRewardWithoutAShownVideoPaysNothing) {
    loadBoth();
    ads()->rewardedEvent = reward();  // a reward left over from an earlier request
    // The video is loaded but was never shown, so a pending reward and an earn notification are
    // not enough to pay.
    client->rewarded().earn();
    frame();
    EXPECT_EQ(rewards, 0);
}

TEST_F(AdsManagerTest, AReplacedClientsLateNotificationsAreHarmless) {
    initialise();
    auto old = client;
    // The callback is copied and the old client kept alive by its own pointer, so the late call
    // stays possible after the manager has let go of that client.
    auto late = old->initDone;
    client = std::make_shared<ScriptedAdClient>();
    ads()->client = client;
    frame();
    EXPECT_FALSE(ads()->rewardedAd);  // the old client's objects are dropped
    late();                           // the old client reports ready once more
    frame();
    // The new client has not reported ready itself, and the old one's report must not stand in for
    // it. The old client keeps its first three requests and gets no more.
    EXPECT_TRUE(client->units.empty());
    EXPECT_EQ(old->units.size(), 3u);
}

}  // namespace
}  // namespace mv::testing
