// The services work at a level's end and around every advertisement: sending analytics events the
// game has sent before, advertisements loading, showing, closing and being made again, notices
// crossing to the main thread. None of it may allocate once it has run once. This program counts
// global allocations.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "platform/scene.h"
#include "scene/simulated_ad_screen.h"
#include "services/analytic_manager.h"
#include "services/main_thread_queue.h"
#include "services_fixture.h"
#include "support/allocation_hooks.h"

namespace mv {
namespace {

TEST(AnalyticsAllocations, RepeatedEventsWithTheEmbeddedClientsAllocateNothing) {
    MemoryPreferences prefs;
    Scene scene;
    scene.preferences = &prefs;
    AnalyticManager& ana = scene.createNode("Analytics").add<AnalyticManager>();
    scene.start();
    // The embedded client checks its log on a thread of its own; the manager takes the outcome up in
    // a frame.
    for (int i = 0; i < 2000 && !ana.analyticsReady; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        scene.frame(1.0f / 60);
    }
    ASSERT_TRUE(ana.analyticsReady);
    ana.onEvent("ShowInterstitial", false);  // the first line of each log

    std::vector<std::string> names;
    for (int level = 1; level <= 50; ++level) names.push_back("afterPlay_Level" + std::to_string(level));
    // Each event's first sending makes its names and its mark in the store.
    for (const std::string& n : names) ana.onEvent(n, true);
    ana.onEvent("Inter_collectwin", false);
    allocations::count = 0;
    allocations::counting = true;
    for (const std::string& n : names) {
        ana.onEvent(n, true);
        ana.onEvent("ShowInterstitial", false);
        ana.onEvent("Inter_collectwin", false);
    }
    allocations::counting = false;
    EXPECT_EQ(allocations::count.load(), 0);

    for (const std::string& n : names) EXPECT_FALSE(ana.checkEvent(n)) << n << " is marked sent";
    ASSERT_FALSE(ana.sentEvents.empty());
    EXPECT_EQ(ana.sentEvents.back(), "Inter_collectwin");
}

TEST(MainThreadQueueAllocations, PostsAndDrainsKeepTheirRoom) {
    if (allocations::kPoolPassesThrough)
        GTEST_SKIP() << "under AddressSanitizer the callbacks' pooled room goes to the global allocator";
    struct Target {
        std::vector<int> seen;
    } target;
    target.seen.reserve(600);
    MainThreadQueue<Target> queue;
    std::weak_ptr<int> from;
    const std::string details = "No fill";
    auto postRound = [&](int round) {
        // Closures as large as an advertisement's notice: a weak pointer and a text.
        for (int i = 0; i < 10; ++i)
            queue.post([v = round * 10 + i, from, details](Target& t) { t.seen.push_back(v); });
        queue.drain(target);
    };
    postRound(0);
    const long spent = allocations::during([&] {
        for (int round = 1; round < 50; ++round) postRound(round);
    });
    EXPECT_EQ(spent, 0);
    ASSERT_EQ(target.seen.size(), 500u);
    for (int i = 0; i < 500; ++i) EXPECT_EQ(target.seen[static_cast<size_t>(i)], i);
}

TEST(MainThreadQueue, ATaskThatDrainsAgainLeavesLaterPostsForTheNextDrain) {
    struct Target {
        MainThreadQueue<Target>* queue = nullptr;
        std::vector<int> seen;
    } target;
    MainThreadQueue<Target> queue;
    target.queue = &queue;
    queue.post([](Target& t) {
        t.seen.push_back(1);
        t.queue->post([](Target& u) { u.seen.push_back(3); });
        EXPECT_EQ(t.queue->drain(t), 0u);  // nothing runs inside a drain
    });
    queue.post([](Target& t) { t.seen.push_back(2); });
    EXPECT_EQ(queue.drain(target), 2u);
    EXPECT_EQ(target.seen, (std::vector<int>{1, 2}));
    EXPECT_EQ(queue.pending(), 1u);
    EXPECT_EQ(queue.drain(target), 1u);
    EXPECT_EQ(target.seen, (std::vector<int>{1, 2, 3}));
}

}  // namespace

namespace testing {
namespace {

class AdsAllocations : public ServicesFixture {
  protected:
    void SetUp() override {
        startGame();
        clearBoard();
        // The analytics client reports ready from a thread of its own; until then each event is kept
        // for later, which allocates. What is measured here is play once the services have started.
        for (int i = 0; i < 2000 && !analytics()->analyticsReady; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            frame();
        }
        ASSERT_TRUE(analytics()->analyticsReady);
    }
    SimulatedAdClient& client() const {
        return *board->node().find("SimulatedAds")->get<SimulatedAdScreen>()->client;
    }
    // A rewarded video watched to the end and an interstitial after it, each made again once closed.
    void watchBoth(int& rewards) {
        ASSERT_TRUE(runUntil([&] { return ads()->canShowRewarded() && ads()->interstitialAd->isLoaded(); },
                             3.0f));
        ads()->showRewardedVideoIfSuccess([&rewards] { ++rewards; }, "");
        ASSERT_EQ(client().showing(), SimulatedAdClient::Kind::Rewarded);
        ASSERT_TRUE(runUntil([&] { return client().showing() == SimulatedAdClient::Kind::None; }, 8.0f));
        ASSERT_TRUE(runUntil([&] { return ads()->canShowRewarded() && ads()->interstitialAd->isLoaded(); },
                             3.0f));
        ads()->showInterstitial("Inter_collectwin");
        ASSERT_EQ(client().showing(), SimulatedAdClient::Kind::Interstitial);
        ASSERT_TRUE(runUntil([&] { return client().showing() == SimulatedAdClient::Kind::None; }, 8.0f));
    }
};

TEST_F(AdsAllocations, ShowingClosingAndMakingAdvertisementsAgainAllocatesNothingOnceWarm) {
    if (allocations::kPoolPassesThrough)
        GTEST_SKIP() << "under AddressSanitizer every pooled block goes to the global allocator";
    int rewards = 0;
    watchBoth(rewards);
    watchBoth(rewards);
    const long spent = allocations::during([&] {
        for (int i = 0; i < 5; ++i) watchBoth(rewards);
    });
    EXPECT_EQ(spent, 0);
    EXPECT_EQ(rewards, 7);
    const std::vector<std::string> units = client().requestedUnits();
    ASSERT_EQ(units.size(), SimulatedAdClient::REQUESTS_KEPT);
    EXPECT_NE(std::find(units.begin(), units.end(), ads()->adUnits.rewarded), units.end());
    EXPECT_NE(std::find(units.begin(), units.end(), ads()->adUnits.interstitial), units.end());
}

}  // namespace
}  // namespace testing
}  // namespace mv
