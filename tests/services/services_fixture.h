#pragma once
// Helpers of the services tests: a temporary data directory, an advertising client the test drives
// notification by notification, and the real scene with a pointer routed through the buttons.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "services/ad_client.h"
#include "services/ads_manager.h"
#include "services/analytic_manager.h"
#include "support/game_fixture.h"
#include "support/temp_dir.h"
#include "ui/ui_button.h"

namespace mv::testing {

inline std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Advertisement objects whose loads and shows the test finishes by hand.
template <class Ad>
struct ScriptedAd : Ad {
    std::string unit;
    bool loaded = false;
    int loads = 0;
    int shows = 0;
    void load() override { ++loads; }
    bool isLoaded() const override { return loaded; }
    void show() override {
        ++shows;
        loaded = false;
    }
    void finishLoad() {
        loaded = true;
        if (this->events.loaded) this->events.loaded();
    }
};

using ScriptedInterstitial = ScriptedAd<InterstitialAd>;

struct ScriptedRewarded : ScriptedAd<RewardedAd> {
    void earn(double amount = 1, const std::string& type = "coins") {
        if (events.earnedReward) events.earnedReward(amount, type);
    }
    void close() {
        if (events.closed) events.closed();
    }
};

class ScriptedAdClient : public AdClient {
  public:
    Callback initDone;
    std::vector<std::string> units;  // every unit asked for, in order
    int banners = 0;
    std::vector<std::shared_ptr<ScriptedInterstitial>> interstitials;
    std::vector<std::shared_ptr<ScriptedRewarded>> rewardeds;

    void initialize(Callback onComplete) override { initDone = std::move(onComplete); }
    std::shared_ptr<BannerView> createBanner(const std::string& unitId, AdaptiveBannerSize s,
                                             AdPosition p) override {
        units.push_back(unitId);
        ++banners;
        return AdClient::createBanner(unitId, s, p);
    }
    std::shared_ptr<InterstitialAd> createInterstitial(const std::string& unitId) override {
        units.push_back(unitId);
        interstitials.push_back(std::make_shared<ScriptedInterstitial>());
        interstitials.back()->unit = unitId;
        return interstitials.back();
    }
    std::shared_ptr<RewardedAd> createRewarded(const std::string& unitId) override {
        units.push_back(unitId);
        rewardeds.push_back(std::make_shared<ScriptedRewarded>());
        rewardeds.back()->unit = unitId;
        return rewardeds.back();
    }
    AdUnitIds testUnits() const override { return {"t-banner", "t-inter", "t-rewarded"}; }

    ScriptedInterstitial& interstitial() { return *interstitials.back(); }
    ScriptedRewarded& rewarded() { return *rewardeds.back(); }
};

// The real scene, with readers for what analytics was handed and a pointer that goes through the
// buttons first, as the app routes it.
class ServicesFixture : public GameFixture {
  public:
    AdsManager* ads() const { return board->node().get<AdsManager>(); }
    AnalyticManager* analytics() const { return board->ana.get(); }

    std::vector<std::string> events() const {
        std::vector<std::string> all(analytics()->sentEvents.begin(), analytics()->sentEvents.end());
        all.insert(all.end(), analytics()->waitAnalyticsEvent.begin(), analytics()->waitAnalyticsEvent.end());
        return all;
    }

    void routedFrame(const InputSnapshot& in) { frame(events_.route(*scene, in)); }
    void tapRouted(Vec2 at) {
        routedFrame(touch(TouchPhase::Began, at));
        routedFrame(touch(TouchPhase::Ended, at));
    }
    // Taps the named button of the scene, which must be active.
    void tapButton(const std::string& name) {
        for (UiButton* b : UiEventSystem::activeButtons(*scene))
            if (b->node().name == name) {
                tapRouted(b->screenCenter());
                return;
            }
        ADD_FAILURE() << "no active button " << name;
    }
    bool buttonActive(const std::string& name) const {
        for (UiButton* b : UiEventSystem::activeButtons(*scene))
            if (b->node().name == name) return true;
        return false;
    }

  private:
    UiEventSystem events_;
};

}  // namespace mv::testing
