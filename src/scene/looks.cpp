#include "scene/looks.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "pieces/running_block.h"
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
    const float wave = std::sin(t_ / period * 6.2831853f);
    if (kind == Kind::Bob)
        node().setLocalPosition(rest_ + Vec3(0, amplitude * (0.5f + 0.5f * wave), 0));
    else
        node().setLocalScale(rest_ * (1.0f + amplitude * (0.5f + 0.5f * wave)));
}

}  // namespace mv

namespace mv {

Color runnerColor(double value) {
    struct Stop {
        float at;  // log10 of the number
        Color c;
    };
    static constexpr Stop STOPS[] = {
        {0.0f, {0.30f, 0.66f, 0.98f, 1}},   // 1: sky blue
        {0.85f, {0.22f, 0.78f, 0.52f, 1}},  // 7: green
        {1.7f, {0.98f, 0.76f, 0.16f, 1}},   // 50: yellow
        {2.2f, {0.98f, 0.52f, 0.16f, 1}},   // 160: orange
        {2.7f, {0.90f, 0.24f, 0.24f, 1}},   // 500: red
        {3.7f, {0.82f, 0.20f, 0.62f, 1}},   // 5K: magenta
        {4.7f, {0.46f, 0.20f, 0.78f, 1}},   // 50K: violet
        {6.0f, {0.20f, 0.16f, 0.46f, 1}},   // 1M and more: deep indigo
    };
    const float x = value > 1 ? static_cast<float>(std::log10(value)) : 0.0f;
    if (x <= STOPS[0].at) return STOPS[0].c;
    for (size_t i = 1; i < std::size(STOPS); ++i) {
        if (x > STOPS[i].at) continue;
        const float t = (x - STOPS[i - 1].at) / (STOPS[i].at - STOPS[i - 1].at);
        const Color& a = STOPS[i - 1].c;
        const Color& b = STOPS[i].c;
        return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, 1};
    }
    return STOPS[std::size(STOPS) - 1].c;
}

void RunnerLook::setOverlay(bool on) {
    if (Node* b = body.get()) b->render.overlay = on;
    if (Node* n = number.get())
        for (const NodePtr& g : n->children()) g->render.overlay = on;
}

void RunnerLook::update(float dt) {
    auto* rb = node().get<RunningBlock>();
    Node* b = body.get();
    if (!rb || !b) return;
    if (ramp && rb->value != shownValue_ && rb->value > 0) b->render.color = runnerColor(rb->value);
    shownValue_ = rb->value;

    // A hit: the damage label counts one more hit.
    if (rb->minusTime > shownHits_) hitT_ = 0;
    shownHits_ = rb->minusTime;
    constexpr float HIT = 0.2f;
    if (hitT_ < HIT) {
        hitT_ += dt;
        const float k = std::max(0.0f, 1.0f - hitT_ / HIT);  // 1 at the hit, 0 when settled
        const float sy = 1.0f - 0.22f * k;
        b->render.drawScale = {1.0f + 0.14f * k, sy, 1.0f + 0.14f * k};
        // Squashed towards its foot, not its middle.
        b->render.drawOffset = {0, -(1.0f - sy) * b->render.size.y * 0.5f, 0};
        b->render.flash = 0.75f * k;
    } else if (!culprit_) {
        b->render.drawScale = {1, 1, 1};
        b->render.drawOffset = {0, 0, 0};
        b->render.flash = 0;
    }

    // The runner that walked off the ground jumps onto a shooter: it is drawn over that shooter and
    // blinks until it is taken off the board (a reused runner starts far from where it landed).
    if (rb->jumping && !culprit_) {
        culprit_ = true;
        blinkT_ = 0;
        setOverlay(true);
    }
    if (culprit_) {
        const Vec3 d = node().position() - rb->jumpingTarget;
        if (!rb->jumping && glm::dot(d, d) > 0.36f) {
            culprit_ = false;
            setOverlay(false);
            b->render.flash = 0;
            return;
        }
        blinkT_ += dt;
        b->render.flash = 0.55f * (0.5f + 0.5f * std::sin(blinkT_ * 12.0f));
    }
}

void FadeChildren::update(float dt) {
    t_ += dt;
    if (t_ < start) return;
    const float k = std::clamp(1.0f - (t_ - start) / std::max(end - start, 1e-3f), 0.0f, 1.0f);
    for (const NodePtr& c : node().children()) c->render.color.a = k;
}

}  // namespace mv
