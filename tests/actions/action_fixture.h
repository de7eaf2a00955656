#pragma once
// The real scene on a quiet board, with an advertising client the test controls, and readers for
// what the player sees (toasts) and what analytics receives.
#include <memory>
#include <string>
#include <vector>

#include "services/ad_client.h"
#include "services/ads_manager.h"
#include "services/analytic_manager.h"
#include "support/game_fixture.h"

namespace mv::testing {

class FakeAdClient : public AdClient {
  public:
    bool rewarded = false;     // a rewarded video is loaded
    bool interstitial = true;  // an interstitial is loaded
    bool watchToEnd = true;    // the player watches the video to the end
    int rewardedShown = 0;
    int interstitialShown = 0;

    bool interstitialLoaded() const override { return interstitial; }
    bool rewardedLoaded() const override { return rewarded; }
    void loadInterstitial() override {}
    void loadRewarded() override {}
    void showInterstitial() override { ++interstitialShown; }
    void showRewarded(SmallFunction<void()> onEarned, SmallFunction<void()> onClosed) override {
        ++rewardedShown;
        if (watchToEnd && onEarned) onEarned();
        if (onClosed) onClosed();
    }
};

class ActionFixture : public GameFixture {
  public:
    std::shared_ptr<FakeAdClient> adClient = std::make_shared<FakeAdClient>();

    // A later game (no tutorial) on an emptied board.
    void SetUp() override { startQuiet(2); }

    void startQuiet(int playTime) {
        startGame(playTime);
        adClient = std::make_shared<FakeAdClient>();
        ads()->client = adClient;
        clearBoard();
    }

    AdsManager* ads() const { return board->node().get<AdsManager>(); }
    AnalyticManager* analytics() const { return board->ana.get(); }

    // Every event handed to analytics, sent or still queued.
    std::vector<std::string> events() const {
        std::vector<std::string> all(analytics()->sentEvents.begin(), analytics()->sentEvents.end());
        all.insert(all.end(), analytics()->waitAnalyticsEvent.begin(), analytics()->waitAnalyticsEvent.end());
        return all;
    }
    bool sawEvent(const std::string& e) const {
        for (const auto& x : events())
            if (x == e) return true;
        return false;
    }

    // Texts of the toasts on screen.
    std::vector<std::string> toasts() const {
        std::vector<std::string> out;
        for (const auto& c : scene->root().children())
            if (c->name == "Toast(Clone)" && !c->destroyPending()) out.push_back(c->render.text);
        return out;
    }

    // The stars really paid out by a running collection arrive one by one; wait for all of them.
    bool waitForStars(int expected, float seconds = 10.0f) {
        return runUntil([&] { return board->star == expected; }, seconds);
    }

    std::string record() const { return board->playback()->turnData; }
};

}  // namespace mv::testing
