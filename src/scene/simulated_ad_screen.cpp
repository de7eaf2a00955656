#include "scene/simulated_ad_screen.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "board/board_manager.h"
#include "platform/scene.h"
#include "scene/game_scene.h"
#include "services/ads_manager.h"
#include "ui/screen_layout.h"
#include "ui/ui_button.h"
#include "ui/ui_manager.h"

namespace mv {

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
            // The close button stays in the top right corner of any screen, also after a resize: it
            // stands from the panel's middle, which is the screen's, half the screen up and right.
            fit->pin(close, {0.5f, 0.5f}, -(closeSize * 0.5f + Vec2(24, 24)));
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
