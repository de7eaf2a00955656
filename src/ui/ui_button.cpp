#include "ui/ui_button.h"

#include <cmath>
#include <optional>

#include "platform/scene.h"

namespace mv {

Vec2 UiButton::screenCenter() const {
    const Node& n = node();
    if (n.render.screenSpace) return Vec2(n.position());
    const Vec3 s = scene().camera().worldToScreenPoint(n.position());
    return Vec2(s.x, s.y);
}

void UiButton::click() const {
    scene().playSound(SoundId::Button);
    if (onClick) onClick();
}

bool UiButton::usable() const {
    return enabled && interactable && node().activeInHierarchy() && !ModalLayer::holds(scene(), node());
}

void ModalLayer::onActivated() {
    scene().activeList<ModalLayer>().add(this);
}

void ModalLayer::onDeactivated() {
    scene().activeList<ModalLayer>().remove(this);
}

void ModalLayer::makeRoom(Scene& scene) {
    scene.activeList<ModalLayer>().reserve(8);  // every popup, the settings and an advertisement
}

ModalLayer* ModalLayer::top(Scene& scene) {
    ModalLayer* best = nullptr;
    for (ModalLayer* layer : scene.activeList<ModalLayer>().inTreeOrder(scene.hierarchyVersion()))
        if (layer->enabled && (!best || layer->height >= best->height)) best = layer;
    return best;
}

bool ModalLayer::holds(Scene& scene, const Node& node) {
    const ModalLayer* layer = top(scene);
    if (!layer) return false;
    const Node& n = layer->node();
    return &node != &n && !node.isDescendantOf(n);
}

Vec2 UiButton::touchHalfSize() const {
    const Node& n = node();
    Vec2 scale(n.lossyScale());
    if (!n.render.screenSpace) scale *= scene().camera().layoutScale();
    const Vec2 half = glm::max(halfSize, Vec2(MIN_TOUCH_HALF, MIN_TOUCH_HALF));
    return {half.x * std::fabs(scale.x), half.y * std::fabs(scale.y)};
}

bool UiButton::contains(Vec2 screen) const {
    const Vec2 half = touchHalfSize();
    const Vec2 d = screen - screenCenter();
    return std::fabs(d.x) <= half.x && std::fabs(d.y) <= half.y;
}

namespace {

void dropPointer(InputSnapshot& out) {
    out.touches.clear();
    out.mouseWentDown = out.mouseWentUp = out.mouseHeld = false;
}

}  // namespace

// World-space buttons (the boosters in front of the slots) are hit where the camera shows them.
void UiButton::onActivated() {
    scene().activeList<UiButton>().add(this);
}

void UiButton::onDeactivated() {
    scene().activeList<UiButton>().remove(this);
}

const std::vector<UiButton*>& UiEventSystem::liveButtons(Scene& scene) {
    return scene.activeList<UiButton>().inTreeOrder(scene.hierarchyVersion());
}

std::vector<UiButton*> UiEventSystem::activeButtons(Scene& scene) {
    std::vector<UiButton*> out;
    activeButtons(scene, out);
    return out;
}

void UiEventSystem::activeButtons(Scene& scene, std::vector<UiButton*>& out) {
    out.clear();
    for (UiButton* b : liveButtons(scene))
        if (b->usable()) out.push_back(b);
}

UiButton* UiEventSystem::buttonAt(Scene& scene, Vec2 screen) {
    const auto& buttons = liveButtons(scene);
    for (auto it = buttons.rbegin(); it != buttons.rend(); ++it)
        if ((*it)->usable() && (*it)->contains(screen)) return *it;
    return nullptr;
}

InputSnapshot UiEventSystem::route(Scene& scene, const InputSnapshot& in) {
    InputSnapshot out;
    route(scene, in, out);
    return out;
}

void UiEventSystem::route(Scene& scene, const InputSnapshot& in, InputSnapshot& out) {
    // Copy-assigning keeps out's room: a frame with touches allocates nothing once it has seen one.
    out = in;
    const bool touchBegan = !in.touches.empty() && in.touches[0].phase == TouchPhase::Began;
    std::optional<Vec2> pressAt;
    bool byTouch = false;
    if (touchBegan) {
        pressAt = in.touches[0].position;
        byTouch = true;
    } else if (in.mouseWentDown) {
        pressAt = in.mousePosition;
    }

    // A new press always decides afresh, so a release the platform never delivered cannot keep the
    // board from the pointer for good.
    if (pressAt) {
        // A press beneath an open layer reaches nothing: the layer's own buttons are the only ones
        // buttonAt offers, and the board below sees no pointer at all.
        if (UiButton* old = pressed_.get()) old->pressedDown = false;
        pressed_.reset();
        pointerCaptured_ = false;
        if (UiButton* b = buttonAt(scene, *pressAt)) {
            b->pressedDown = true;
            pressed_ = b;
            pointerCaptured_ = true;
            capturedByTouch_ = byTouch;
        }
    }
    if (!pointerCaptured_) {
        if (ModalLayer::top(scene)) dropPointer(out);
        return;
    }

    bool released = false;
    bool lost = false;
    Vec2 at{0, 0};
    if (capturedByTouch_) {
        if (in.touches.empty()) {
            lost = true;
        } else if (in.touches[0].phase == TouchPhase::Ended) {
            released = true;
            at = in.touches[0].position;
        } else if (in.touches[0].phase == TouchPhase::Canceled) {
            lost = true;
        }
    } else if (in.mouseWentUp) {
        released = true;
        at = in.mousePosition;
    }

    if (released || lost) {
        UiButton* b = pressed_.get();
        if (b) b->pressedDown = false;
        pressed_.reset();
        pointerCaptured_ = false;
        if (released && b && b->usable() && b->contains(at)) b->click();
    }
    // The board sees neither the press, the drag, nor the release of a captured pointer.
    dropPointer(out);
}

}  // namespace mv
