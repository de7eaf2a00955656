/*
 * Requests, shows and replaces the banner, interstitial and rewarded advertisements of whichever
 * client is set, and pays the reward callback. Client notifications are posted to a shared mailbox
 * that update() drains, so the handlers run there and not on the client's thread. Each request
 * makes a new advertisement object; a close, a failed load or a long pause leads to the next one.
 * A reward travels from the client through the mailbox to a flag, and update() turns the flag into
 * one call of the stored callback. In marketing mode rewards are paid without a video, and
 * interstitials and the banner are skipped.
 */
#include "services/ads_manager.h"

#include <chrono>

#include "platform/game_switches.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "services/analytic_manager.h"

namespace mv {

// The queue is held by shared pointer because the handlers given to the client keep a reference
// too: a notification that comes after this manager is gone still has a queue to land in, though
// nothing drains it.
AdsManager::AdsManager() : mailbox_(std::make_shared<Mailbox>()) {}

// A copy starts with its own queue and no client of its own yet: it initialises the client in its
// own creation hook.
AdsManager::AdsManager(const AdsManager& o)
    : BehaviourT<AdsManager>(o),
      gameManager(o.gameManager),
      lastTimeReward(o.lastTimeReward),
      lastTimeInter(o.lastTimeInter),
      timePause(o.timePause),
      rewardVideoFinish(o.rewardVideoFinish),
      isWaitToShowRewarded(o.isWaitToShowRewarded),
      rewardedEvent(o.rewardedEvent),
      client(o.client),
      adUnits(o.adUnits),
      mailbox_(std::make_shared<Mailbox>()) {}

void AdsManager::awake() {
    if (!gameManager) gameManager = Ref<AdsBoard>(node().get<AdsBoard>());
    // The listener is added once, even if awake() runs again; a second one would run onPause()
    // twice for every pause. It holds a Ref and checks it, since the scene's list can outlive this
    // manager.
    if (!pauseListenerAdded_) {
        pauseListenerAdded_ = true;
        scene().pauseListeners.push_back([ref = Ref<AdsManager>(this)](bool paused) {
            if (AdsManager* self = ref.get()) self->onPause(paused);
        });
    }
    if (client) initialiseClient();
}

// Switches to whatever `client` now holds, none included. Advertisements of the former client are
// dropped first, so nothing of it can be shown while the new one starts.
void AdsManager::initialiseClient() {
    activeClient_ = client;
    bannerView.reset();
    interstitialAd.reset();
    rewardedAd.reset();
    if (!activeClient_) return;
    activeTestUnits_ = activeClient_->testUnits();
    std::weak_ptr<AdClient> started = activeClient_;
    activeClient_->initialize([box = mailbox_, started] {
        // Posted, not run here, because the client may complete at once or from another thread. If
        // it completes at once during update(), the drain that follows in the same call makes the
        // requests.
        box->post([started](AdsManager& a) {
            // A client replaced meanwhile has no say any more.
            if (started.lock() != a.activeClient_) return;
            a.requestBanner();
            a.requestInterstitial();
            a.requestRewardedVideo();
        });
    });
}

void AdsManager::update(float) {
    // A client assigned after awake(), or swapped during play, is noticed here by comparing
    // pointers. This comes before the drain, so completions queued by the old client already find
    // themselves outdated.
    if (client != activeClient_) initialiseClient();
    mailbox_->drain(*this);
    // Checked after the drain, so a reward reported in this frame's notifications is paid in the
    // same frame. The callback stays stored after the call; clearing the flag is what keeps it
    // from being paid again next frame.
    if (rewardVideoFinish) {
        lastTimeReward = static_cast<float>(scene().time());
        if (rewardedEvent) rewardedEvent();
        rewardVideoFinish = false;
    }
}

const AdUnitIds& AdsManager::units() const {
    if (DEBUGING && activeClient_) return activeTestUnits_;
    return adUnits;
}

bool AdsManager::canShowRewarded() const {
    if (GameSwitches::MARKETINNG_MODE) return true;
    return rewardedAd && rewardedAd->isLoaded();
}

// The strict variant: with no loaded video the callback is dropped and nothing is paid. Compare
// showRewardedVideo(), which pays at once in that case.
void AdsManager::showRewardedVideoIfSuccess(Callback rE, const std::string&) {
    if (GameSwitches::MARKETINNG_MODE) {
        if (rE) rE();
        return;
    }
    isWaitToShowRewarded = false;
    if (!rewardedAd || !rewardedAd->isLoaded()) return;
    showLoadedRewarded(std::move(rE));
}

// The generous variant: the callback is handed on only in the branch that returns, so it is still
// intact for the immediate payment below when no video is loaded.
void AdsManager::showRewardedVideo(Callback rE) {
    if (!GameSwitches::MARKETINNG_MODE) {
        isWaitToShowRewarded = false;
        if (rewardedAd && rewardedAd->isLoaded()) {
            showLoadedRewarded(std::move(rE));
            return;
        }
    }
    if (rE) rE();
}

void AdsManager::waitShowRewardedVideo(Callback rE) {
    if (canShowRewarded()) {
        showRewardedVideo(std::move(rE));
        return;
    }
    // The wait ends with a loaded notification, a failed load, or another call that tries to show
    // a video. Until then the callback is only stored, not paid.
    isWaitToShowRewarded = true;
    rewardedEvent = std::move(rE);
}

void AdsManager::showInterstitial(std::string_view tag) {
    if (GameSwitches::MARKETINNG_MODE) return;
    AnalyticManager* ana = gameManager ? gameManager->adsAnalytics() : nullptr;
    if (ana) ana->onEvent("tryShowInterstitial", false);
    const float now = static_cast<float>(scene().time());
    if (interstitialAd && interstitialAd->isLoaded()) {
        if (ana) {
            ana->onEvent("ShowInterstitial", false);
            if (!tag.empty()) ana->onEvent(tag, false);
        }
        interstitialAd->show();
        lastTimeInter = now;
        return;
    }
    // Seconds since the last reward and the last interstitial: at time 100, with a reward at 40
    // and an interstitial at 70, it logs "Time 60 30".
    logLine("Time {} {}", now - lastTimeReward, now - lastTimeInter);
}

void AdsManager::requestBanner() {
    if (GameSwitches::MARKETINNG_MODE || !activeClient_) return;
    const Camera& cam = scene().camera();
    // Landscape means strictly wider than high: 1920 by 1080 is landscape, a square screen is not.
    const AdaptiveBannerSize size{cam.screenWidth, cam.screenWidth > cam.screenHeight};
    bannerView = activeClient_->createBanner(units().banner, size, AdPosition::Bottom);
    if (bannerView) bannerView->load();
}

void AdsManager::requestInterstitial() {
    if (!activeClient_) return;
    interstitialAd = activeClient_->createInterstitial(units().interstitial);
    if (!interstitialAd) return;
    // Every notification goes through the queue: the client may call from its own threads. Each one
    // names the object it came from; one from an object replaced meanwhile is dropped there.
    auto box = mailbox_;
    // Weak, because the handlers are stored inside the advertisement itself: a shared pointer
    // there would make it own itself and never be freed.
    const std::weak_ptr<InterstitialAd> from = interstitialAd;
    InterstitialAdEvents& e = interstitialAd->events;
    e.loaded = [box, from] {
        box->post([from](AdsManager& a) {
            if (a.fromCurrent(from)) a.handleAdLoaded();
        });
    };
    e.failedToLoad = [box, from](const std::string& details) {
        // `details` is captured by value: the client's string may be gone by the time the queue is
        // drained.
        box->post([from, details](AdsManager& a) {
            if (a.fromCurrent(from)) a.handleFailedToReceiveAd(details);
        });
    };
    e.opening = [box, from] {
        box->post([from](AdsManager& a) {
            if (a.fromCurrent(from)) a.handleAdOpened();
        });
    };
    e.closed = [box, from] {
        box->post([from](AdsManager& a) {
            if (a.fromCurrent(from)) a.handleAdClosed();
        });
    };
    // Loading comes last, since a client may notify from within load() and the handlers must
    // already be in place.
    interstitialAd->load();
}

void AdsManager::requestRewardedVideo() {
    if (!activeClient_) return;
    rewardedAd = activeClient_->createRewarded(units().rewarded);
    if (!rewardedAd) return;
    auto box = mailbox_;
    const std::weak_ptr<RewardedAd> from = rewardedAd;
    RewardedAdEvents& e = rewardedAd->events;
    e.loaded = [box, from] {
        box->post([from](AdsManager& a) {
            if (a.fromCurrent(from)) a.handleRewardedAdLoaded();
        });
    };
    e.failedToLoad = [box, from](const std::string& details) {
        box->post([from, details](AdsManager& a) {
            if (a.fromCurrent(from)) a.handleRewardedAdFailedToLoad(details);
        });
    };
    e.opening = [box, from] {
        box->post([from](AdsManager& a) {
            if (a.fromCurrent(from)) a.handleRewardedAdOpening();
        });
    };
    e.failedToShow = [box, from](const std::string& message) {
        box->post([from, message](AdsManager& a) {
            if (a.fromCurrent(from)) a.handleRewardedAdFailedToShow(message);
        });
    };
    // The reward belongs to the video that was shown, even when the next one has been requested
    // since (a client may report it after the close).
    e.earnedReward = [box, from](double amount, const std::string& type) {
        box->post([from, amount, type](AdsManager& a) {
            if (a.fromShown(from)) a.handleUserEarnedReward(amount, type);
        });
    };
    e.closed = [box, from] {
        box->post([from](AdsManager& a) {
            if (a.fromCurrent(from)) a.handleRewardedAdClosed();
        });
    };
    rewardedAd->load();
}

bool AdsManager::fromCurrent(const std::weak_ptr<InterstitialAd>& from) const {
    const auto ad = from.lock();
    // The null check matters: a destroyed advertisement locks to null, which would otherwise equal
    // an empty `interstitialAd` and pass as current.
    if (ad && ad == interstitialAd) return true;
    logLine("Notification of a replaced interstitial ignored");
    return false;
}

bool AdsManager::fromCurrent(const std::weak_ptr<RewardedAd>& from) const {
    const auto ad = from.lock();
    if (ad && ad == rewardedAd) return true;
    logLine("Notification of a replaced rewarded video ignored");
    return false;
}

bool AdsManager::fromShown(const std::weak_ptr<RewardedAd>& from) const {
    const auto ad = from.lock();
    if (ad && ad == shownRewarded_.lock()) return true;
    logLine("Reward reported for a video that was not shown: ignored");
    return false;
}

// Callers must have checked that `rewardedAd` exists and is loaded. The callback is taken by
// value, so `rewardedEvent` itself can be passed in.
void AdsManager::showLoadedRewarded(Callback rE) {
    rewardedEvent = std::move(rE);
    shownRewarded_ = rewardedAd;
    rewardedAd->show();
    // Clearing the flag after show() loses no reward reported during that call: such a report is
    // still in the queue and sets the flag only when drained.
    rewardVideoFinish = false;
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
    if (wallClockForTests) return wallClockForTests();
    using namespace std::chrono;
    return static_cast<int>(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

void AdsManager::onPause(bool paused) {
    if (paused) {
        timePause = CurrentTime();
        return;
    }
    // A stamp below 1 counts as no recorded pause. The comparison is strict: a pause of exactly
    // RELOAD_AFTER_PAUSE seconds keeps the loaded advertisements.
    if (timePause >= 1 && CurrentTime() - timePause > RELOAD_AFTER_PAUSE) {
        requestInterstitial();
        requestRewardedVideo();
    }
}

// ---- Notifications ----

void AdsManager::handleAdLoaded() {
    logLine("HandleAdLoaded event received");
}

void AdsManager::handleFailedToReceiveAd(const std::string& details) {
    logLine("HandleFailedToReceiveAd event received with message: {}", details);
    // A retry that fails comes back here, so requests repeat at this interval until one loads.
    waitRequestInterstitial(RETRY_SECONDS);
}

void AdsManager::handleAdOpened() {
    logLine("HandleAdOpened event received");
}

void AdsManager::handleAdClosed() {
    logLine("HandleAdClosed event received");
    // A shown advertisement is replaced by a fresh object. If a long pause has already replaced
    // it, fromCurrent() drops the late close, and the newer object is not thrown away.
    requestInterstitial();
}

void AdsManager::handleRewardedAdLoaded() {
    logLine("HandleRewardedAdLoaded event received");
    // Only a video that is really there is shown; the awaited reward is never paid without one.
    if (isWaitToShowRewarded && rewardedAd && rewardedAd->isLoaded()) {
        isWaitToShowRewarded = false;
        showLoadedRewarded(rewardedEvent);
    }
}

void AdsManager::handleRewardedAdFailedToLoad(const std::string& details) {
    logLine("HandleRewardedAdFailedToLoad event received with message: {}", details);
    waitRequestRewardedVideo(RETRY_SECONDS);
    // The wait is given up, so a video loaded by the later retry does not start unasked in the
    // middle of play.
    isWaitToShowRewarded = false;
}

void AdsManager::handleRewardedAdOpening() {
    logLine("HandleRewardedAdOpening event received");
}

void AdsManager::handleRewardedAdFailedToShow(const std::string& message) {
    logLine("HandleRewardedAdFailedToShow event received with message: {}", message);
}

void AdsManager::handleRewardedAdClosed() {
    logLine("HandleRewardedAdClosed event received");
    requestRewardedVideo();
}

void AdsManager::handleUserEarnedReward(double amount, const std::string& type) {
    logLine("HandleRewardedAdRewarded event received for {} {}", amount, type);
    // Only marks the reward; update() pays it right after the drain. With `shownRewarded_` emptied
    // below, a second report for the same video fails fromShown() and is ignored.
    rewardVideoFinish = true;
    // One reward per video shown.
    shownRewarded_.reset();
}

}  // namespace mv
