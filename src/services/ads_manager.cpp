#include "services/ads_manager.h"

#include <chrono>

#include "board/board_manager.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "services/analytic_manager.h"

namespace mv {

void AdsManager::awake() {
    if (!gameManager) gameManager = Ref<BoardManager>(node().get<BoardManager>());
    scene().pauseListeners.push_back([ref = Ref<AdsManager>(this)](bool paused) {
        if (AdsManager* self = ref.get()) self->onPause(paused);
    });
    requestBanner();
    requestInterstitial();
    requestRewardedVideo();
}

void AdsManager::update(float) {
    if (rewardVideoFinish) {
        lastTimeReward = static_cast<float>(scene().time());
        if (rewardedEvent) rewardedEvent();
        rewardVideoFinish = false;
    }
}

bool AdsManager::canShowRewarded() const {
    if (BoardManager::MARKETINNG_MODE) return true;
    return client && client->rewardedLoaded();
}

void AdsManager::showRewardedVideoIfSuccess(std::function<void()> rE, const std::string&) {
    if (BoardManager::MARKETINNG_MODE) {
        if (rE) rE();
        return;
    }
    isWaitToShowRewarded = false;
    if (!client || !client->rewardedLoaded()) return;
    rewardedEvent = std::move(rE);
    rewardVideoFinish = false;
    Ref<AdsManager> self(this);
    client->showRewarded(
        [self] {
            logLine("HandleRewardedAdRewarded event received for 1 Reward");
            if (AdsManager* a = self.get()) a->rewardVideoFinish = true;
        },
        [self] {
            logLine("HandleRewardedAdClosed event received");
            if (AdsManager* a = self.get()) a->requestRewardedVideo();
        });
}

void AdsManager::showRewardedVideo(std::function<void()> rE) {
    if (!BoardManager::MARKETINNG_MODE) {
        isWaitToShowRewarded = false;
        if (client && client->rewardedLoaded()) {
            showRewardedVideoIfSuccess(std::move(rE), "");
            return;
        }
    }
    if (rE) rE();
}

void AdsManager::waitShowRewardedVideo(std::function<void()> rE) {
    if (canShowRewarded()) {
        showRewardedVideo(std::move(rE));
        return;
    }
    isWaitToShowRewarded = true;
    rewardedEvent = std::move(rE);
}

void AdsManager::showInterstitial(const std::string& tag) {
    if (BoardManager::MARKETINNG_MODE) return;
    AnalyticManager* ana = gameManager ? gameManager->ana.get() : nullptr;
    if (ana) ana->onEvent("tryShowInterstitial", false);
    if (client && client->interstitialLoaded()) {
        if (ana) {
            ana->onEvent("ShowInterstitial", false);
            if (!tag.empty()) ana->onEvent(tag, false);
        }
        client->showInterstitial();
        lastTimeInter = static_cast<float>(scene().time());
        return;
    }
    const float now = static_cast<float>(scene().time());
    logLine("Time {} {}", now - lastTimeReward, now - lastTimeInter);
}

void AdsManager::requestBanner() {
    // The desktop game shows no banner; a phone client would create it at the bottom here.
}

void AdsManager::requestInterstitial() {
    if (client) client->loadInterstitial();
}

void AdsManager::requestRewardedVideo() {
    if (client) client->loadRewarded();
}

void AdsManager::waitRequestInterstitial(float waitTime) {
    doSmthAfter(waitTime, [this] { requestInterstitial(); });
}

void AdsManager::waitRequestRewardedVideo(float waitTime) {
    doSmthAfter(waitTime, [this] { requestRewardedVideo(); });
}

void AdsManager::waitShowInterstitial(float waitTime) {
    doSmthAfter(waitTime, [this] { showInterstitial(""); });
}

int AdsManager::CurrentTime() {
    using namespace std::chrono;
    return static_cast<int>(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

void AdsManager::onPause(bool paused) {
    if (paused) {
        timePause = CurrentTime();
        return;
    }
    if (timePause >= 1 && CurrentTime() - timePause > 600) {
        requestInterstitial();
        requestRewardedVideo();
    }
}

}  // namespace mv
