#include "services/simulated_ads.h"

#include <algorithm>

#include "platform/block_pool.h"
#include "platform/log.h"

namespace mv {

// ---- Advertisement objects ----

class SimulatedAdClient::Ad : public std::enable_shared_from_this<Ad> {
  public:
    enum class State { Idle, Loading, Loaded, Failed, Shown };

    Ad(std::weak_ptr<SimulatedAdClient> c, Kind k) : client(std::move(c)), kind(k) {}
    virtual ~Ad() = default;

    std::weak_ptr<SimulatedAdClient> client;
    Kind kind;
    State state = State::Idle;
    double due = 0;

    void startLoad() {
        if (auto c = client.lock()) c->startLoad(shared_from_this());
    }
    void startShow() {
        if (auto c = client.lock()) c->startShow(shared_from_this());
    }

    virtual void notifyLoaded() = 0;
    virtual void notifyFailedToLoad(const std::string& details) = 0;
    virtual void notifyOpening() = 0;
    virtual void notifyFailedToShow(const std::string& message) = 0;
    virtual void notifyEarned() = 0;
    virtual void notifyClosed() = 0;
};

namespace {

template <class F, class... Args>
void call(const F& f, Args&&... args) {
    if (f) f(std::forward<Args>(args)...);
}

// An advertisement object behind one of the two interfaces. A load that has not finished, or an
// advertisement already played, is not "loaded".
template <class Interface>
class SimAd : public Interface, public SimulatedAdClient::Ad {
  public:
    using Ad::Ad;
    void load() override { startLoad(); }
    bool isLoaded() const override { return state == State::Loaded; }
    void show() override { startShow(); }

    void notifyLoaded() override { call(this->events.loaded); }
    void notifyFailedToLoad(const std::string& d) override { call(this->events.failedToLoad, d); }
    void notifyOpening() override { call(this->events.opening); }
    void notifyClosed() override { call(this->events.closed); }
};

class SimInterstitial : public SimAd<InterstitialAd> {
  public:
    using SimAd::SimAd;
    void notifyFailedToShow(const std::string&) override {}  // interstitials report no failed show
    void notifyEarned() override {}
};

class SimRewarded : public SimAd<RewardedAd> {
  public:
    using SimAd::SimAd;
    void notifyFailedToShow(const std::string& m) override { call(events.failedToShow, m); }
    void notifyEarned() override { call(events.earnedReward, 1.0, std::string("Reward")); }
};

// The house banner: it shows at the bottom of the screen from its request on, for as long as the game
// keeps it, unless loads are set to fail. (Its object is as small as an empty banner: the block pool
// hands it the block it always had.)
class SimBanner : public BannerView {
  public:
    void load() override {}
};

}  // namespace

// ---- Client ----

void SimulatedAdClient::initialize(Callback onComplete) {
    // Ready at the next tick, as a real client reports from its own start-up.
    initDone_ = std::move(onComplete);
}

std::shared_ptr<BannerView> SimulatedAdClient::createBanner(const std::string& unitId, AdaptiveBannerSize,
                                                            AdPosition) {
    noteRequest(unitId);
    auto banner = std::allocate_shared<SimBanner>(pool::Allocator<SimBanner>());
    banner_ = banner;
    return banner;
}

bool SimulatedAdClient::bannerShowing() const {
    return !banner_.expired() && !settings.failLoads;
}

// A new object for every request, as a real client makes; their memory comes back round through the
// block pool once the game and every late notification are done with one.
std::shared_ptr<InterstitialAd> SimulatedAdClient::createInterstitial(const std::string& unitId) {
    noteRequest(unitId);
    return std::allocate_shared<SimInterstitial>(pool::Allocator<SimInterstitial>(), weak_from_this(),
                                                 Kind::Interstitial);
}

std::shared_ptr<RewardedAd> SimulatedAdClient::createRewarded(const std::string& unitId) {
    noteRequest(unitId);
    return std::allocate_shared<SimRewarded>(pool::Allocator<SimRewarded>(), weak_from_this(),
                                             Kind::Rewarded);
}

SimulatedAdClient::SimulatedAdClient(SimulatedAdSettings s) : settings(std::move(s)) {
    requested_.resize(REQUESTS_KEPT);
    for (std::string& unit : requested_) unit.reserve(UNIT_ROOM);
    loading_.reserve(4);
    due_.reserve(4);
}

void SimulatedAdClient::noteRequest(const std::string& unitId) {
    // The oldest entry's text takes the new unit: its room is reused.
    std::string& slot = requested_[requestCount_ % REQUESTS_KEPT];
    slot.assign(unitId);
    ++requestCount_;
}

std::vector<std::string> SimulatedAdClient::requestedUnits() const {
    std::vector<std::string> out;
    const size_t kept = std::min(requestCount_, REQUESTS_KEPT);
    for (size_t i = requestCount_ - kept; i < requestCount_; ++i)
        out.push_back(requested_[i % REQUESTS_KEPT]);
    return out;
}

AdUnitIds SimulatedAdClient::testUnits() const {
    return {"simulated/test-banner", "simulated/test-interstitial", "simulated/test-rewarded"};
}

void SimulatedAdClient::startLoad(const std::shared_ptr<Ad>& ad) {
    if (ad->state == Ad::State::Loading || ad->state == Ad::State::Shown) return;
    ad->state = Ad::State::Loading;
    ad->due = now() + settings.loadSeconds;
    loading_.push_back(ad);
}

void SimulatedAdClient::startShow(const std::shared_ptr<Ad>& ad) {
    if (ad->state != Ad::State::Loaded) {
        ad->notifyFailedToShow("The advertisement is not loaded");
        return;
    }
    if (onScreen_) {
        ad->notifyFailedToShow("Another advertisement is on screen");
        return;
    }
    ad->state = Ad::State::Shown;  // an advertisement plays once
    onScreen_ = ad;
    shownAt_ = now();
    ad->notifyOpening();
}

void SimulatedAdClient::tick(double now) {
    now_ = now;
    if (initDone_) {
        auto done = std::move(initDone_);
        initDone_ = nullptr;
        done();
    }

    // Loads that are due; an object the game has dropped meanwhile is forgotten.
    std::vector<std::shared_ptr<Ad>>& due = due_;
    std::erase_if(loading_, [&](const std::weak_ptr<Ad>& w) {
        auto ad = w.lock();
        if (!ad || ad->state != Ad::State::Loading) return true;
        if (ad->due > now_ + 1e-6) return false;
        due.push_back(std::move(ad));
        return true;
    });
    for (auto& ad : due) {
        if (settings.failLoads) {
            ad->state = Ad::State::Failed;
            ad->notifyFailedToLoad(settings.failMessage);
        } else {
            ad->state = Ad::State::Loaded;
            ad->notifyLoaded();
        }
    }
    due.clear();  // the scratch list keeps no advertisement alive until the next tick

    if (onScreen_ && now_ - shownAt_ >= settings.showSeconds - 1e-6) {
        auto ad = std::move(onScreen_);
        onScreen_.reset();
        ad->notifyEarned();  // watched to the end
        ad->notifyClosed();
    }
}

SimulatedAdClient::Kind SimulatedAdClient::showing() const {
    return onScreen_ ? onScreen_->kind : Kind::None;
}

double SimulatedAdClient::secondsLeft() const {
    if (!onScreen_) return 0;
    return std::max(0.0, static_cast<double>(settings.showSeconds) - (now_ - shownAt_));
}

void SimulatedAdClient::close() {
    if (!onScreen_) return;
    auto ad = std::move(onScreen_);
    onScreen_.reset();
    ad->notifyClosed();
}

}  // namespace mv
