// Analytics events go out at a level's end and around every advertisement: sending one, even one the
// game has not sent before, must not allocate. This program counts global allocations.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "platform/scene.h"
#include "services/analytic_manager.h"
#include "support/allocation_hooks.h"

namespace mv {
namespace {

TEST(AnalyticsAllocations, NewAndRepeatedEventsWithTheEmbeddedClientsAllocateNothing) {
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

}  // namespace
}  // namespace mv
