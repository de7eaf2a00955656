#pragma once
// Advertisements: banner, interstitial and rewarded videos through the advertising client.
#include <functional>
#include <memory>
#include <string>

#include "platform/behaviour.h"
#include "services/ad_client.h"

namespace mv {

class BoardManager;

class AdsManager : public BehaviourT<AdsManager> {
public:
    static inline bool DEBUGING = false;
    Ref<BoardManager> gameManager;
    float lastTimeReward = 0;
    float lastTimeInter = 0;
    int timePause = 0;
    bool rewardVideoFinish = false;
    bool isWaitToShowRewarded = false;
    std::function<void()> rewardedEvent;
    // The client; without one, no advertisement is ever available.
    std::shared_ptr<AdClient> client;

    void awake() override;
    void update(float dt) override;

    bool canShowRewarded() const;
    void showRewardedVideoIfSuccess(std::function<void()> rE, const std::string& tag);
    void showRewardedVideo(std::function<void()> rE);
    void waitShowRewardedVideo(std::function<void()> rE);
    void cancelWaitShowRewardedVideo() { isWaitToShowRewarded = false; }
    void showInterstitial(const std::string& tag);
    void requestBanner();
    void requestInterstitial();
    void requestRewardedVideo();
    void waitRequestInterstitial(float waitTime);
    void waitRequestRewardedVideo(float waitTime);
    void waitShowInterstitial(float waitTime);
    static int CurrentTime();
    void onPause(bool paused);
};

}  // namespace mv
