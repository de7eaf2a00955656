#pragma once
// What the game needs of a mobile advertising client: initialisation, a bottom banner, and
// interstitial and rewarded advertisement objects that are created afresh for every request.
//
// Notifications may arrive on any thread the client likes; the ads manager hands them to the game's
// main thread itself. Handlers are small callbacks: registering them for each new advertisement
// object takes nothing from the global allocator.
#include <memory>
#include <string>

#include "platform/callback.h"

namespace mv {

// The three ad units of the game: the game's own, or a client's published test units.
struct AdUnitIds {
    std::string banner;
    std::string interstitial;
    std::string rewarded;
};

// A banner as wide as the screen in the current orientation, its height chosen by the client.
struct AdaptiveBannerSize {
    int screenWidth = 0;
    bool landscape = false;
};

enum class AdPosition { Bottom };

class BannerView {
  public:
    virtual ~BannerView() = default;
    // Loads with an empty request; the banner shows itself once loaded.
    virtual void load() = 0;
};

// Notifications of an interstitial, registered before it is loaded.
struct InterstitialAdEvents {
    SmallFunction<void()> loaded;
    SmallFunction<void(const std::string& details)> failedToLoad;
    SmallFunction<void()> opening;
    SmallFunction<void()> closed;
};

class InterstitialAd {
  public:
    virtual ~InterstitialAd() = default;
    InterstitialAdEvents events;
    virtual void load() = 0;  // an empty request
    virtual bool isLoaded() const = 0;
    virtual void show() = 0;
};

// Notifications of a rewarded advertisement, registered before it is loaded.
struct RewardedAdEvents {
    SmallFunction<void()> loaded;
    SmallFunction<void(const std::string& details)> failedToLoad;
    SmallFunction<void()> opening;
    SmallFunction<void(const std::string& message)> failedToShow;
    SmallFunction<void(double amount, const std::string& type)> earnedReward;
    SmallFunction<void()> closed;
};

class RewardedAd {
  public:
    virtual ~RewardedAd() = default;
    RewardedAdEvents events;
    virtual void load() = 0;  // an empty request
    virtual bool isLoaded() const = 0;
    virtual void show() = 0;
};

// A client either makes advertisement objects itself (override initialize and the create* calls), or
// is a simple client holding one interstitial and one rewarded video at a time (override the slot
// calls below); the base class then wraps the slots as advertisement objects. A simple client sends
// no load notifications: the game sees its videos only by asking whether they are loaded.
class AdClient {
  public:
    virtual ~AdClient() = default;

    // Starts the client; `onComplete` runs once it is ready for requests.
    virtual void initialize(Callback onComplete) {
        if (onComplete) onComplete();
    }
    virtual std::shared_ptr<BannerView> createBanner(const std::string& unitId, AdaptiveBannerSize size,
                                                     AdPosition position);
    virtual std::shared_ptr<InterstitialAd> createInterstitial(const std::string& unitId);
    virtual std::shared_ptr<RewardedAd> createRewarded(const std::string& unitId);
    // The units that always serve test advertisements.
    virtual AdUnitIds testUnits() const { return {"test-banner", "test-interstitial", "test-rewarded"}; }

    // Slot calls of a simple client.
    virtual bool interstitialLoaded() const { return false; }
    virtual bool rewardedLoaded() const { return false; }
    virtual void loadInterstitial() {}
    virtual void loadRewarded() {}
    virtual void showInterstitial() {}
    // The client calls onEarned when the video was watched to the end, onClosed when it closes.
    virtual void showRewarded(SmallFunction<void()> onEarned, SmallFunction<void()> onClosed) {}
};

}  // namespace mv
