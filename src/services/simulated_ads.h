#pragma once
// The embedded advertising client of the desktop game: advertisements "load" after a short delay of
// game time (or fail, when told to), and "play" for a few seconds (scene/simulated_ad_screen.h shows
// them). A rewarded video pays only when watched to the end; closing it early earns nothing.
#include <memory>
#include <string>
#include <vector>

#include "services/ad_client.h"

namespace mv {

struct SimulatedAdSettings {
    float loadSeconds = 2.0f;  // game time from a load request to a ready advertisement
    float showSeconds = 5.0f;  // how long an advertisement plays before it closes by itself
    bool failLoads = false;    // every load fails, as with no network or no fill
    std::string failMessage = "No fill";
};

class SimulatedAdClient : public AdClient, public std::enable_shared_from_this<SimulatedAdClient> {
  public:
    enum class Kind { None, Interstitial, Rewarded };

    explicit SimulatedAdClient(SimulatedAdSettings s = {});
    // Read at every load and show, so a test or a setting can switch failures on and off.
    SimulatedAdSettings settings;
    // Game time; without it, the time of the last tick.
    SmallFunction<double()> clock;

    void initialize(Callback onComplete) override;
    std::shared_ptr<BannerView> createBanner(const std::string& unitId, AdaptiveBannerSize size,
                                             AdPosition position) override;
    std::shared_ptr<InterstitialAd> createInterstitial(const std::string& unitId) override;
    std::shared_ptr<RewardedAd> createRewarded(const std::string& unitId) override;
    AdUnitIds testUnits() const override;

    // Advances the loads and the advertisement on screen to game time `now`. Notifications are sent
    // from here (and from show and close), on the caller's thread.
    void tick(double now);

    Kind showing() const;
    // The latest banner asked for is loaded and still kept by the game.
    bool bannerShowing() const;
    double secondsLeft() const;  // of the advertisement on screen, 0 when none
    // The player closed the advertisement on screen: it closes without a reward.
    void close();

    // The units asked for, oldest first: the latest REQUESTS_KEPT of them; for tests and tools.
    static constexpr size_t REQUESTS_KEPT = 16;
    std::vector<std::string> requestedUnits() const;

    class Ad;  // an advertisement object of this client

  private:
    friend class Ad;
    static constexpr size_t UNIT_ROOM = 48;
    void noteRequest(const std::string& unitId);
    void startLoad(const std::shared_ptr<Ad>& ad);
    void startShow(const std::shared_ptr<Ad>& ad);
    double now() const { return clock ? clock() : now_; }

    double now_ = 0;
    Callback initDone_;
    std::vector<std::weak_ptr<Ad>> loading_;
    std::vector<std::shared_ptr<Ad>> due_;  // scratch for tick, kept between ticks
    std::vector<std::string> requested_;    // a ring of REQUESTS_KEPT units
    size_t requestCount_ = 0;
    std::shared_ptr<Ad> onScreen_;
    std::weak_ptr<BannerView> banner_;
    double shownAt_ = 0;
};

}  // namespace mv
