#pragma once
// What the game needs of an advertising client. A phone build plugs a real one in; the desktop game
// has none yet, so no advertisement is ever loaded.
#include <functional>
#include <string>

namespace mv {

class AdClient {
public:
    virtual ~AdClient() = default;
    virtual bool interstitialLoaded() const = 0;
    virtual bool rewardedLoaded() const = 0;
    virtual void loadInterstitial() = 0;
    virtual void loadRewarded() = 0;
    virtual void showInterstitial() = 0;
    // The client calls onEarned when the video was watched to the end, onClosed when it closes.
    virtual void showRewarded(std::function<void()> onEarned, std::function<void()> onClosed) = 0;
};

}  // namespace mv
