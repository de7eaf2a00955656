#pragma once
// Advertisements: the bottom banner, the interstitial after a collected win, and the rewarded videos
// that pay for boosters, stars, a revive or a tripled win. One interstitial and one rewarded video are
// kept loaded: reloaded after each is closed, 30 s after a failed load, and after a long pause.
#include <memory>
#include <string>
#include <string_view>

#include "platform/behaviour.h"
#include "platform/callback.h"
#include "services/ad_client.h"
#include "services/ads_board.h"
#include "services/main_thread_queue.h"
#include "services/service_settings.h"

namespace mv {

class AdsManager : public BehaviourT<AdsManager> {
  public:
    // Requests use the client's test units instead of the game's own.
    static inline bool DEBUGING = false;
    // A retry after a failed load waits this long.
    static constexpr float RETRY_SECONDS = 30.0f;
    // A pause longer than this (seconds) may have let the loaded advertisements expire.
    static constexpr int RELOAD_AFTER_PAUSE = 600;

    Ref<AdsBoard> gameManager;  // the board
    std::shared_ptr<BannerView> bannerView;
    std::shared_ptr<InterstitialAd> interstitialAd;
    std::shared_ptr<RewardedAd> rewardedAd;
    float lastTimeReward = 0;
    float lastTimeInter = 0;
    int timePause = 0;
    bool rewardVideoFinish = false;
    bool isWaitToShowRewarded = false;
    Callback rewardedEvent;

    // The advertising client; without one no advertisement is ever available. A client plugged in
    // later is initialised in the next frame update.
    std::shared_ptr<AdClient> client;
    AdUnitIds adUnits = ServiceSettings{}.adUnits;

    AdsManager();
    AdsManager(const AdsManager& o);

    void awake() override;
    void update(float dt) override;

    bool canShowRewarded() const;
    void showRewardedVideoIfSuccess(Callback rE, const std::string& tag);
    void showRewardedVideo(Callback rE);
    void waitShowRewardedVideo(Callback rE);
    void cancelWaitShowRewardedVideo() { isWaitToShowRewarded = false; }
    void showInterstitial(std::string_view tag);
    void requestBanner();
    void requestInterstitial();
    void requestRewardedVideo();
    void waitRequestInterstitial(float waitTime);
    void waitRequestRewardedVideo(float waitTime);
    void waitShowInterstitial(float waitTime);
    // Whole seconds since 1970-01-01 00:00 UTC.
    static int CurrentTime();
    // The app was paused (true) or resumed (false).
    void onPause(bool paused);

    // The client's notifications, on the main thread.
    void handleAdLoaded();
    void handleFailedToReceiveAd(const std::string& details);
    void handleAdOpened();
    void handleAdClosed();
    void handleRewardedAdLoaded();
    void handleRewardedAdFailedToLoad(const std::string& details);
    void handleRewardedAdOpening();
    void handleRewardedAdFailedToShow(const std::string& message);
    void handleRewardedAdClosed();
    void handleUserEarnedReward(double amount, const std::string& type);

    // Tests fix the wall clock that CurrentTime reads; empty means the system clock.
    static inline SmallFunction<int()> wallClockForTests;

  private:
    using Mailbox = MainThreadQueue<AdsManager>;
    void initialiseClient();
    const AdUnitIds& units() const;
    // Whether a notification came from the current advertisement object, or, for the reward, from
    // the video that was shown; anything else is late news from a replaced object.
    bool fromCurrent(const std::weak_ptr<InterstitialAd>& from) const;
    bool fromCurrent(const std::weak_ptr<RewardedAd>& from) const;
    bool fromShown(const std::weak_ptr<RewardedAd>& from) const;
    void showLoadedRewarded(Callback rE);

    std::shared_ptr<Mailbox> mailbox_;
    // The client the current advertisement objects came from; kept alive as long as they are.
    std::shared_ptr<AdClient> activeClient_;
    AdUnitIds activeTestUnits_;  // the active client's test units
    // The rewarded video on screen (or last shown and not yet paid).
    std::weak_ptr<RewardedAd> shownRewarded_;
    bool pauseListenerAdded_ = false;
};

}  // namespace mv
