#include "services/ad_client.h"

namespace mv {

namespace {

// A simple client shows no banner of its own.
class NoBanner : public BannerView {
  public:
    void load() override {}
};

// The interstitial slot of a simple client, seen as an advertisement object. The client outlives it:
// the ads manager keeps the client it made its objects from.
class SlotInterstitial : public InterstitialAd {
  public:
    explicit SlotInterstitial(AdClient& c) : client_(c) {}
    void load() override { client_.loadInterstitial(); }
    bool isLoaded() const override { return client_.interstitialLoaded(); }
    void show() override { client_.showInterstitial(); }

  private:
    AdClient& client_;
};

class SlotRewarded : public RewardedAd {
  public:
    explicit SlotRewarded(AdClient& c) : client_(c) {}
    void load() override { client_.loadRewarded(); }
    bool isLoaded() const override { return client_.rewardedLoaded(); }
    void show() override {
        // A simple client reports no amount: one reward of the plain kind.
        client_.showRewarded(
            [earned = events.earnedReward] {
                if (earned) earned(1.0, "Reward");
            },
            [closed = events.closed] {
                if (closed) closed();
            });
    }

  private:
    AdClient& client_;
};

}  // namespace

std::shared_ptr<BannerView> AdClient::createBanner(const std::string&, AdaptiveBannerSize, AdPosition) {
    return std::make_shared<NoBanner>();
}

std::shared_ptr<InterstitialAd> AdClient::createInterstitial(const std::string&) {
    return std::make_shared<SlotInterstitial>(*this);
}

std::shared_ptr<RewardedAd> AdClient::createRewarded(const std::string&) {
    return std::make_shared<SlotRewarded>(*this);
}

}  // namespace mv
