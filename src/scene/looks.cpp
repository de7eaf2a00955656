#include "scene/looks.h"

#include <algorithm>

#include "pieces/shooting_block.h"
#include "scene/palette.h"

namespace mv {

void PowerColor::update(float) {
    auto* s = node().get<ShootingBlock>();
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

}  // namespace mv
