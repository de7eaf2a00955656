#include "ui/effects.h"

#include <algorithm>
#include <cmath>

#include "anim/own_animation_formular.h"
#include "platform/block_pool.h"
#include "platform/scene.h"
#include "ui/number_format.h"

namespace mv {

// ---- BrokenEffect ----

void BrokenEffect::awake() {
    // A clone inherits the template's lists; its fragments are its own children.
    listCube.clear();
    listTargetJump.clear();
    // One block each, of the size makeRoom made ready.
    listCube.reserve(node().children().size());
    listTargetJump.reserve(node().children().size());
    auto& rnd = scene().random();
    for (const auto& c : node().children()) {
        listCube.emplace_back(c.get());
        const float r1 = rnd.range(-1.0f, 1.0f);
        const float r2 = rnd.range(-1.0f, 1.0f);
        listTargetJump.emplace_back(r1, 0.0f, r2);
    }
    fromJump = Vec3(0, 1, 0);
}

void BrokenEffect::makeRoom(const Node& effect, size_t effects) {
    const size_t n = effect.children().size();
    pool::reserve(n * sizeof(NodeRef), effects);
    pool::reserve(n * sizeof(Vec3), effects);
}

void BrokenEffect::startEffect() {
    t = 0;
    isSmall = false;
    started = true;
}

void BrokenEffect::startEffectSmall() {
    t = 0;
    isSmall = true;
    started = true;
    for (const auto& c : listCube)
        if (Node* n = c.get()) n->setLocalScale(n->localScale() * SMALL_SCALE);
}

float BrokenEffect::easeOutBounce(float x) {
    return OwnAnimationFormular::ft(x, OwnAnimationFormular::EASE_OUTBOUNCE);
}

void BrokenEffect::update(float dt) {
    if (!started) return;
    // Clamped before use so that the fragments come to rest exactly on their targets instead of
    // creeping past them on every frame between the end and the destroy.
    t += dt;
    const bool finished = t >= duration;
    if (finished) t = duration;
    const float p = duration > 0 ? t / duration : 1.0f;
    const float b = easeOutBounce(p);
    const float k = isSmall ? SMALL_DISTANCE : 1.0f;
    const size_t n = std::min(listCube.size(), listTargetJump.size());
    for (size_t j = 0; j < n; ++j) {
        Node* cube = listCube[j].get();
        if (!cube) continue;
        const Vec3 target = listTargetJump[j];
        cube->setLocalPosition(Vec3((target.x - fromJump.x) * p * k, (1.0f - b) * (fromJump.y - target.y),
                                    (target.z - fromJump.z) * p * k));
    }
    if (finished && !destroyScheduled_) {
        destroyScheduled_ = true;
        scene().destroy(node(), DESTROY_DELAY);
    }
}

// ---- SmokeBeforeImage ----

void SmokeBeforeImage::awake() {
    image = node().find("Image");
    effect = node().find("Effect");
    if (image) image->setActive(false);
    showIn(START_FADE);
}

void SmokeBeforeImage::showIn(float seconds) {
    if (image) {
        image->setActive(true);
        // No fade time means the picture is there at once.
        image->render.color.a = seconds > 0 ? 0.0f : 1.0f;
    }
    time = duration = seconds;
    if (effect) effect->setActive(true);
}

void SmokeBeforeImage::update(float dt) {
    if (time <= 0) return;
    time -= dt;
    if (image) image->render.color.a = std::clamp((duration - time) / duration, 0.0f, 1.0f);
}

// ---- LandScape ----

void LandScape::awake() {
    // Tiles are laid out around the middle column: columns -3 ... 3.
    if (Node* ground = node().find("RunningGround"); ground && runBlockTemplate) {
        for (int r = 0; r < 7; ++r) {
            for (int c = -3; c <= 3; ++c) {
                Node& tile = scene().clone(*runBlockTemplate, ground);
                tile.setLocalPosition(Vec3(static_cast<float>(c), 0.0f, static_cast<float>(r)));
                tile.setActive(true);
            }
        }
    }
    if (Node* ground = node().find("ShootingGround"); ground && shootBlockTemplate) {
        for (int r = 0; r < 2; ++r) {
            for (int c = -3; c <= 3; ++c) {
                Node& tile = scene().clone(*shootBlockTemplate, ground);
                tile.setLocalPosition(Vec3(static_cast<float>(c), 0.0f, static_cast<float>(r) - 0.5f));
                tile.setActive(true);
            }
        }
    }
}

// ---- Button3D ----

Node& Button3D::movedNode() const {
    Node& self = node();
    return pressParent && self.parent() ? *self.parent() : self;
}

void Button3D::press() {
    Node& moved = movedNode();
    // A second press while down must not take the sunken position as the rest position.
    if (!pressed_) downPos = moved.localPosition();
    pressed_ = true;
    moved.setLocalPosition(downPos - Vec3(pressX, pressY, pressZ));
}

void Button3D::restore() {
    // Without a press there is no rest position to return to.
    if (!pressed_) return;
    pressed_ = false;
    movedNode().setLocalPosition(downPos);
}

void Button3D::release() {
    restore();
}

void Button3D::click() {
    restore();
    // A copy: a callback may change the list.
    const auto events = listEvent;
    for (const auto& e : events)
        if (e) e();
}

// ---- FPSShow ----

void FPSShow::update(float dt) {
    deltaTime += (dt - deltaTime) * SMOOTHING;
    // Paused frames (dt 0) would leave nothing to divide by.
    if (deltaTime <= 0 || !fpsText) return;
    fpsText->render.text = plainNumber(std::ceil(1.0f / deltaTime));
}

}  // namespace mv
