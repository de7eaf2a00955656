#include "scene/looks.h"

#include <algorithm>
#include <cmath>

#include "pieces/shooting_block.h"
#include "platform/portable_math.h"
#include "scene/palette.h"

namespace mv {

void PowerColor::update(float) {
    if (!block_) block_ = node().get<ShootingBlock>();
    const ShootingBlock* s = block_.get();
    Node* b = body.get();
    if (!s || !b || s->power == shownPower_) return;
    shownPower_ = s->power;
    b->render.color = palette::shooterColor(s->power);
}

void FlashEffect::awake() {
    baseAlpha_ = node().render.color.a;
    baseScale_ = node().localScale();
}

void FlashEffect::update(float dt) {
    if (t_ > duration) return;
    t_ += dt;
    const float k = std::min(1.0f, t_ / duration);
    node().setLocalScale(baseScale_ * (1.0f + (growth - 1.0f) * k));
    node().render.color.a = baseAlpha_ * (1.0f - k);
    if (t_ > duration) node().setActive(false);  // done: the owner destroys it later
}

void SwitchedAnimation::awake() {
    rest_ = kind == Kind::Bob ? node().localPosition() : node().localScale();
}

void SwitchedAnimation::update(float dt) {
    if (!node().render.animatorEnabled) {
        if (playing_) {
            // Back to rest when switched off (the owner may also reset it itself).
            if (kind == Kind::Bob) node().setLocalPosition(rest_);
            playing_ = false;
            t_ = 0;
        }
        return;
    }
    if (!playing_) {
        rest_ = kind == Kind::Bob ? node().localPosition() : node().localScale();
        playing_ = true;
    }
    t_ += dt;
    const float wave = portable::sin(t_ / period * 6.2831853f);
    if (kind == Kind::Bob)
        node().setLocalPosition(rest_ + Vec3(0, amplitude * (0.5f + 0.5f * wave), 0));
    else
        node().setLocalScale(rest_ * (1.0f + amplitude * (0.5f + 0.5f * wave)));
}

}  // namespace mv
