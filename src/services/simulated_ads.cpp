#include "services/simulated_ads.h"

#include <algorithm>
#include <cmath>

#include "board/board_manager.h"
#include "platform/block_pool.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "scene/game_scene.h"
#include "services/ads_manager.h"
#include "ui/screen_layout.h"
#include "ui/ui_button.h"
#include "ui/ui_manager.h"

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

// ---- Screen ----

void SimulatedAdScreen::awake() {
    if (client) client->tick(scene().unscaledTime());
}

void SimulatedAdScreen::update(float) {
    if (!client) return;
    client->tick(scene().unscaledTime());
    const bool showing = client->showing() != SimulatedAdClient::Kind::None;
    // Something put the overlay away (every popup was hidden): the advertisement closes with it.
    if (showing && open_ && overlay && !overlay->activeSelf()) {
        closeByPlayer();
        return;
    }
    if (showing && !open_) open();
    if (!showing && open_) shut();
    if (Node* b = banner.get()) {
        const bool up = client->bannerShowing() && !BoardManager::MARKETINNG_MODE;
        if (b->activeSelf() != up) b->setActive(up);
    }
    if (!open_) return;
    if (countdown)
        countdown->render.text = std::to_string(static_cast<int>(std::ceil(client->secondsLeft() - 1e-6)));
}

void SimulatedAdScreen::closeByPlayer() {
    if (client) client->close();
    if (open_) shut();
}

void SimulatedAdScreen::open() {
    open_ = true;
    Node* panel = overlay.get();
    if (!panel) return;
    // The game holds still under the advertisement, as a phone app does while one plays: the revive
    // offer's countdown and every animation wait for it to close.
    scene().timeScale = 0.0f;
    panel->setActive(true);
    if (info)
        info->render.text =
            client->showing() == SimulatedAdClient::Kind::Rewarded ? "Watch to the end for your reward" : "";
    if (countdown)
        countdown->render.text = std::to_string(static_cast<int>(std::ceil(client->secondsLeft() - 1e-6)));
}

void SimulatedAdScreen::shut() {
    open_ = false;
    scene().timeScale = 1.0f;
    if (Node* panel = overlay.get()) panel->setActive(false);
}

// ---- Scene content ----

namespace {

Node& screenText(Scene& scene, Node& parent, const std::string& name, Vec2 at, const std::string& text,
                 float size, int order) {
    Node& n = scene.createNode(name, &parent);
    n.setLocalPosition(Vec3(at, 0));
    n.render.shape = Shape::Text;
    n.render.text = text;
    n.render.fontSize = size;
    n.render.color = {1, 1, 1, 1};
    n.render.screenSpace = true;
    n.render.order = order;
    return n;
}

}  // namespace

SimulatedAdScreen& addSimulatedAds(Scene& scene, Node& boardNode, SimulatedAdSettings settings) {
    // Under the popup layout, so that the board takes no touch while an advertisement plays.
    Node* layout = nullptr;
    if (auto* ui = boardNode.get<UIManager>()) layout = ui->layoutPopup.get();
    if (!layout) layout = scene.root().findDeep("LayoutPopup");
    if (!layout) {
        layout = &scene.createNode("AdLayer");
        layout->render.screenSpace = true;
    }

    // In layout pixels; the advertisement fills the screen, whatever its shape.
    const float W = Camera::LAYOUT_WIDTH;
    const float H = Camera::LAYOUT_HEIGHT;
    constexpr int kOrder = 300;  // above every popup

    Node& panel = scene.createNode("PopupAdvertisement", layout);
    panel.setLocalPosition(Vec3(W * 0.5f, H * 0.5f, 0));
    panel.render.shape = Shape::Box;
    panel.render.size = Vec3(W, H, 1);
    panel.render.color = {0.04f, 0.04f, 0.07f, 0.96f};
    panel.render.screenSpace = true;
    panel.render.order = kOrder;
    // Above every popup and the settings: nothing beneath the advertisement takes the pointer.
    panel.add<ModalLayer>().height = ModalLayer::ADVERTISEMENT;

    screenText(scene, panel, "Title", {0, H * 0.2f}, "Advertisement", 56, kOrder + 1);
    Node& count = screenText(scene, panel, "Countdown", {0, 0}, "", 120, kOrder + 1);
    Node& info = screenText(scene, panel, "Info", {0, -H * 0.12f}, "", 30, kOrder + 1);

    Node& close = scene.createNode("Close", &panel);
    const Vec2 closeSize(150, 70);
    close.setLocalPosition(Vec3(W * 0.5f - closeSize.x * 0.5f - 24, H * 0.5f - closeSize.y * 0.5f - 24, 0));
    close.render.shape = Shape::Box;
    close.render.size = Vec3(closeSize, 1);
    close.render.color = {0.45f, 0.45f, 0.5f, 1};
    close.render.screenSpace = true;
    close.render.order = kOrder + 2;
    screenText(scene, close, "Label", {0, 0}, "Close", 30, kOrder + 3);
    auto& closeButton = close.add<UiButton>();
    closeButton.halfSize = closeSize * 0.5f;
    if (Node* layer = scene.root().find("ScreenLayer")) {
        if (auto* fit = layer->get<ScreenLayout>()) {
            fit->pin(panel, {0.5f, 0.5f}, {0, 0}, true);
            // The close button stays in the top right corner of a taller or wider screen: it is
            // placed from the panel's middle, which is the screen's.
            const Vec2 half = fit->screenSize() * 0.5f;
            close.setLocalPosition(Vec3(half - closeSize * 0.5f - Vec2(24, 24), 0));
        }
    }
    panel.setActive(false);

    // The house banner, in the strip the layout leaves free at the bottom of the screen; under the
    // screen layer, not the popup layout, so that it holds nothing while it shows.
    Node* screenLayer = scene.root().find("ScreenLayer");
    const float strip =
        static_cast<float>(layout::bannerStripHeight(static_cast<int>(W), static_cast<int>(H)));
    Node& banner = scene.createNode("Banner", screenLayer);
    banner.setLocalPosition(Vec3(W * 0.5f, strip * 0.5f, 0));
    banner.render.shape = Shape::Box;
    banner.render.size = Vec3(W, strip, 1);
    banner.render.color = {0.93f, 0.9f, 0.82f, 1};
    banner.render.screenSpace = true;
    banner.render.order = 95;  // over the board, beneath the popups
    Node& tag = scene.createNode("Tag", &banner);
    tag.setLocalPosition(Vec3(-W * 0.5f + 40, strip * 0.25f, 0));
    tag.render.shape = Shape::Box;
    tag.render.size = Vec3(56, 32, 1);
    tag.render.color = {0.95f, 0.7f, 0.2f, 1};
    tag.render.screenSpace = true;
    tag.render.order = 96;
    Node& tagText = screenText(scene, tag, "Label", {0, 0}, "AD", 26, 97);
    tagText.render.color = {0.1f, 0.1f, 0.12f, 1};
    Node& line = screenText(scene, banner, "Text", {0, 0}, "Merge Volley: drag, merge and shoot!",
                            std::min(34.0f, strip * 0.4f), 96);
    line.render.color = {0.12f, 0.16f, 0.3f, 1};
    banner.setActive(false);
    // Along the bottom edge of any screen.
    if (screenLayer)
        if (auto* fit = screenLayer->get<ScreenLayout>()) fit->pin(banner, {0.5f, 0}, {0, strip * 0.5f});

    Node& driver = scene.createNode("SimulatedAds", &boardNode);
    auto& screen = driver.add<SimulatedAdScreen>();
    screen.client = std::make_shared<SimulatedAdClient>(std::move(settings));
    // The advertisement plays in real time: game time stands still while it is on screen.
    screen.client->clock = [s = &scene] {
        return s->unscaledTime();
    };  // the client lives on this scene's node
    screen.overlay = &panel;
    screen.countdown = &count;
    screen.info = &info;
    screen.banner = &banner;
    closeButton.onClick = [ref = Ref<SimulatedAdScreen>(&screen)] {
        if (SimulatedAdScreen* s = ref.get()) s->closeByPlayer();
    };

    if (auto* ads = boardNode.get<AdsManager>()) ads->client = screen.client;
    return screen;
}

}  // namespace mv
