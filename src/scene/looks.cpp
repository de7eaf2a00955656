#include "scene/looks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

#include <fmt/format.h>

#include "board/board_manager.h"
#include "pieces/running_block.h"
#include "pieces/shooting_block.h"
#include "platform/portable_math.h"
#include "platform/preferences.h"
#include "platform/scene.h"
#include "scene/palette.h"
#include "services/ads_manager.h"
#include "ui/juice.h"
#include "ui/ui_button.h"

namespace mv {

namespace {
// Named as the program loads: the first trail mark comes in the middle of play.
const NodeName kTrailMarkName("TrailMark");
}  // namespace

// Repaints the body when the power changes and, on a rise, plays a pop of 0.32 seconds. A second
// rise during a pop restarts it from zero.
void PowerColor::update(float dt) {
    if (!block_) block_ = node().get<ShootingBlock>();
    const ShootingBlock* s = block_.get();
    Node* b = body.get();
    if (!s || !b) return;
    constexpr float POP = 0.32f;
    if (s->power != shownPower_) {
        // A rise after the first look is a merge (or a stronger shooter on the button): pop.
        if (shownPower_ != -1000 && s->power > shownPower_) {
            popT_ = 0;
            if (Node* tpl = mergeBurst.get()) {
                Node& fx = scene().clone(*tpl, nullptr);
                // The burst has no parent, so it takes the piece's world position and scale; the
                // lift of 0.35 shrinks or grows with the piece.
                fx.setPosition(node().position() + Vec3(0, 0.35f, 0) * node().lossyScale().y);
                fx.setLocalScale(node().lossyScale());
                if (auto* burst = fx.get<ParticleBurst>())
                    burst->colors = {palette::shooterColor(s->power), {1, 1, 1, 1}};
                // Activated last, once place, scale and colours are set.
                fx.setActive(true);
            }
        }
        shownPower_ = s->power;
        b->render.color = palette::shooterColor(s->power);
    }
    if (popT_ >= POP) return;
    popT_ += dt;
    const float t = std::min(popT_ / POP, 1.0f);
    // Squashed flat at first, then stretched up past its size, then settling.
    const float wave = std::sin(t * 3.14159265f * 1.5f) * (1.0f - t);
    // At t = 1/3 wave is about 0.67, giving a height of 1.23 and a width of 0.88. It crosses zero
    // at t = 2/3, dips slightly below, and ends at zero.
    const float sy = 1.0f + 0.35f * wave, sxz = 1.0f - 0.18f * wave;
    const float flash = 0.8f * (1.0f - t) * (1.0f - t);
    b->render.drawScale = {sxz, sy, sxz};
    // Scaling works about the middle, so the body is raised by half its added height to keep its
    // foot still.
    b->render.drawOffset = {0, (sy - 1.0f) * b->render.size.y * 0.5f * node().lossyScale().y, 0};
    b->render.flash = flash;
    if (Node* l = label.get()) {
        const float ls = 1.0f + 0.5f * std::max(0.0f, wave);
        l->render.drawScale = {ls, ls, ls};
        // Twice the body's shift is the full rise of its top face.
        l->render.drawOffset = b->render.drawOffset * 2.0f;
    }
    // The last frame of the pop must leave exact rest values, because later frames return early
    // and write nothing.
    if (t >= 1.0f) {
        b->render.drawScale = {1, 1, 1};
        b->render.drawOffset = {0, 0, 0};
        b->render.flash = 0;
        if (Node* l = label.get()) {
            l->render.drawScale = {1, 1, 1};
            l->render.drawOffset = {0, 0, 0};
        }
    }
}

void FlashEffect::awake() {
    baseAlpha_ = node().render.color.a;
    baseScale_ = node().localScale();
}

// Scale and alpha are computed from the values saved in awake, so nothing compounds. With growth
// 2, halfway through the scale is 1.5 times the base and the alpha half.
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
            held_ = false;
            t_ = 0;
        }
        return;
    }
    if (!playing_) {
        rest_ = kind == Kind::Bob ? node().localPosition() : node().localScale();
        playing_ = true;
    }
    if (idle && scene().holdIdleAnimations) {
        // On to the bottom of the swing (three quarters of a period, where the wave is lowest) and
        // no further.
        const float toRest = std::fmod(0.75f * period - std::fmod(t_, period) + period, period);
        if (!held_ && toRest <= dt) {
            t_ += toRest;
            held_ = true;
        } else if (!held_) {
            t_ += dt;
        }
    } else {
        held_ = false;
        t_ += dt;
    }
    const float wave = portable::sin(t_ / period * 6.2831853f);
    if (kind == Kind::Bob)
        node().setLocalPosition(rest_ + Vec3(0, amplitude * (0.5f + 0.5f * wave), 0));
    else
        node().setLocalScale(rest_ * (1.0f + amplitude * (0.5f + 0.5f * wave)));
}

}  // namespace mv

namespace mv {

// Blends linearly between stops on a log10 scale. For 100, x is 2.0, which lies 0.6 of the way
// from 1.7 to 2.2, so green is 0.60 - 0.22 * 0.6 = 0.468.
Color runnerColor(double value) {
    struct Stop {
        float at;  // log10 of the number
        Color c;
    };
    static constexpr Stop STOPS[] = {
        {0.0f, {0.99f, 0.66f, 0.60f, 1}},   // 1: peach
        {0.85f, {0.95f, 0.42f, 0.58f, 1}},  // 7: rose
        {1.7f, {0.99f, 0.60f, 0.10f, 1}},   // 50: orange
        {2.2f, {0.94f, 0.38f, 0.12f, 1}},   // 160: burnt orange
        {2.7f, {0.82f, 0.13f, 0.15f, 1}},   // 500: red
        {3.7f, {0.70f, 0.12f, 0.50f, 1}},   // 5K: magenta
        {4.7f, {0.42f, 0.16f, 0.70f, 1}},   // 50K: violet
        {6.0f, {0.18f, 0.14f, 0.42f, 1}},   // 1M and more: deep indigo
    };
    // Zero and negative values take the first colour and never reach the logarithm.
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

// Marks the body and the children that the number node has at this moment.
void RunnerLook::setOverlay(bool on) {
    if (Node* b = body.get()) b->render.overlay = on;
    if (Node* n = number.get())
        for (const NodePtr& g : n->children()) g->render.overlay = on;
}

// The order matters: the hit effect writes flash first and the landing blink after it, so the
// blink wins when both run.
void RunnerLook::update(float dt) {
    if (!block_) block_ = node().get<RunningBlock>();
    RunningBlock* rb = block_.get();
    Node* b = body.get();
    if (!rb || !b) return;
    if (ramp && rb->value != shownValue_ && rb->value > 0) b->render.color = runnerColor(rb->value);
    shownValue_ = rb->value;

    // A hit: the damage label counts one more hit.
    if (rb->minusTime > shownHits_) hitT_ = 0;
    // Copied every frame, so a counter that falls back is followed down and the next rise still
    // counts as a hit.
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
        // 0.36 is a squared distance, 0.6 units. The jumping test is needed too, since a runner in
        // mid-jump may still be far from its target.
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
    // The lower bound on the span avoids a division by zero when start and end coincide. With
    // start 1 and end 3, the alpha at 2 seconds is 0.5.
    const float k = std::clamp(1.0f - (t_ - start) / std::max(end - start, 1e-3f), 0.0f, 1.0f);
    for (const NodePtr& c : node().children()) c->render.color.a = k;
}

}  // namespace mv

namespace mv {

namespace {

// Replaces each drawn node's offset rather than adding to it; nodes without a shape are skipped,
// but their children are still visited.
void offsetTree(Node& n, Vec3 d) {
    if (n.render.shape != Shape::None) n.render.drawOffset = d;
    for (const NodePtr& c : n.children()) offsetTree(*c, d);
}

// Weighs the channels by brightness, then darkens with a slight blue tint: white becomes 0.83,
// 0.83, 0.87. Alpha is kept.
Color greyed(const Color& c) {
    const float l = 0.3f * c.r + 0.59f * c.g + 0.11f * c.b;
    return {l * 0.75f + 0.08f, l * 0.75f + 0.08f, l * 0.75f + 0.12f, c.a};
}

}  // namespace

void ButtonLook::awake() {
    // Room for the longest "need N stars" and either caption, so that switching needs none.
    if (Node* m = missing.get()) m->render.text.reserve(32);
    if (Node* c = caption.get()) c->render.text.reserve(std::max(starsCaption.size(), videoCaption.size()));
}

void ButtonLook::update(float) {
    const auto* button = node().get<UiButton>();
    const bool pressed = button && button->pressedDown;
    if (pressed != pressed_) {
        pressed_ = pressed;
        offsetTree(node(), pressed ? Vec3(0, -sink, 0) : Vec3(0, 0, 0));
    }
    Node* f = face.get();
    if (!f) return;
    if (!haveColor_) {
        base_ = f->render.color;
        haveColor_ = true;
    }
    const int stars = board ? board->star : 0;
    affordable_ = cost <= 0 || stars >= cost;
    offersVideo_ = !affordable_ && !videoCaption.empty();
    const AdsManager* ads = board ? board->ads() : nullptr;
    const bool videoReady = offersVideo_ && ads && ads->canShowRewarded();
    f->render.color = affordable_ || videoReady ? base_ : greyed(base_);
    if (Node* c = caption.get(); c && !videoCaption.empty()) {
        const std::string& want = offersVideo_ ? videoCaption : starsCaption;
        if (c->render.text != want) c->render.text.assign(want);
    }
    if (Node* v = videoMark.get()) v->setActive(offersVideo_);
    if (Node* m = missing.get()) {
        m->setActive(!affordable_);
        const int need = videoReady ? -2 : cost - stars;
        if (!affordable_ && need != shownMissing_) {
            shownMissing_ = need;
            m->render.text.clear();  // keeps its room
            if (videoReady)
                m->render.text.append("free with a video");
            else
                fmt::format_to(std::back_inserter(m->render.text), "need {} stars", need);
        }
    }
}

void GameOverSummary::onActivated() {
    Node* l = label.get();
    const BoardManager* b = board.get();
    if (!l || !b) return;
    // The board's store, as the best level kept in the header reads it.
    const int best = std::max(b->level, b->prefs().getInt("bestLevel", 0));
    l->render.text.clear();  // keeps its room
    fmt::format_to(std::back_inserter(l->render.text), "Turns played {}   Stars {}   Best level {}", b->turn,
                   b->star, best);
}

namespace {

struct Box2 {
    Vec2 lo{1e9f, 1e9f}, hi{-1e9f, -1e9f};
    bool empty() const { return lo.x > hi.x; }
    bool overlaps(const Box2& o) const { return lo.x < o.hi.x && o.lo.x < hi.x && lo.y < o.hi.y && o.lo.y < hi.y; }
};

// The screen rectangle (pixels, y up) the boxes of a piece are drawn in.
void addScreenBounds(const Camera& cam, const Node& n, Box2& out) {
    if (!n.activeInHierarchy()) return;
    if (n.render.shape == Shape::Box && n.render.enabled) {
        const Vec3 half = n.render.size * n.lossyScale() * n.render.drawScale * 0.5f;
        const Vec3 centre = n.position() + n.render.drawOffset;
        for (int i = 0; i < 8; ++i) {
            const Vec3 corner(i & 1 ? half.x : -half.x, i & 2 ? half.y : -half.y, i & 4 ? half.z : -half.z);
            const Vec3 s = cam.worldToScreenPoint(centre + corner);
            out.lo = glm::min(out.lo, Vec2(s.x, s.y));
            out.hi = glm::max(out.hi, Vec2(s.x, s.y));
        }
    }
    for (const NodePtr& c : n.children()) addScreenBounds(cam, *c, out);
}

}  // namespace

void ClearOfCulprits::place() {
    const Camera& cam = scene().camera();
    const float s = cam.layoutScale();
    const Vec2 screen(static_cast<float>(std::max(cam.screenWidth, 1)) / s,
                      static_cast<float>(std::max(cam.screenHeight, 1)) / s);
    // The runners that walked off the ground all stand on the first slot row, one per column at most.
    std::array<Box2, BoardManager::MAX_WIDTH> marks;
    size_t count = 0;
    Box2 all;
    if (const BoardManager* b = board.get()) {
        for (int c = 0; c < BoardManager::MAX_WIDTH; ++c) {
            const RunningBlock* r = b->runnerAt(0, c);
            const RunnerLook* look = r ? r->node().get<RunnerLook>() : nullptr;
            if (!look || !look->culprit()) continue;
            Box2 m;
            addScreenBounds(cam, r->node(), m);
            if (m.empty()) continue;
            m.lo = m.lo / s - margin;  // in layout pixels, with room round it
            m.hi = m.hi / s + margin;
            all.lo = glm::min(all.lo, m.lo);
            all.hi = glm::max(all.hi, m.hi);
            marks[count++] = m;
        }
    }
    const Vec2 half = size * 0.5f;
    const Vec2 middle = screen * 0.5f;
    auto fits = [&](Vec2 at) {
        const Box2 p{at - half, at + half};
        if (p.lo.x < margin - 0.01f || p.lo.y < margin - 0.01f || p.hi.x > screen.x - margin + 0.01f ||
            p.hi.y > screen.y - margin + 0.01f)
            return false;
        for (size_t i = 0; i < count; ++i)
            if (p.overlaps(marks[i])) return false;
        return true;
    };
    auto inside = [&](Vec2 at) {
        return glm::clamp(at, glm::min(half + margin, middle), glm::max(screen - half - margin, middle));
    };
    Vec2 at = middle;
    if (count > 0 && !fits(at)) {
        // Above the runners, below them, then to their left or right: the first that fits, nearest the
        // middle of the screen first.
        const Vec2 tries[] = {inside({middle.x, all.hi.y + half.y}), inside({middle.x, all.lo.y - half.y}),
                              inside({all.lo.x - half.x, middle.y}), inside({all.hi.x + half.x, middle.y})};
        const Vec2* best = nullptr;
        for (const Vec2& t : tries)
            if (fits(t) && (!best || glm::distance(t, middle) < glm::distance(*best, middle))) best = &t;
        at = best ? *best : tries[0];
    }
    node().setLocalPosition(Vec3(at, node().localPosition().z));
    // The backdrop stays on the middle of the screen, wherever the popup stands.
    if (!dim_) dim_ = node().find("Dim");
    if (Node* d = dim_.get()) d->setLocalPosition(Vec3(middle - at, d->localPosition().z));
}

void Celebration::spawn() {
    Node* tpl = effect.get();
    if (!tpl) return;
    Node& fx = scene().clone(*tpl, nullptr);
    fx.setPosition(at);
    fx.setActive(true);
}

// Fires on a rise of the watched power, or else when its node turns active. The first power seen
// only sets the baseline.
void Celebration::update(float) {
    if (watchPower) {
        const int p = board ? board->currentPow : shownPower_;
        if (shownPower_ != -1000 && p > shownPower_) spawn();
        shownPower_ = p;
        return;
    }
    const bool active = node().activeInHierarchy();
    if (active && !wasActive_) spawn();
    wasActive_ = active;
}

void Trail::update(float dt) {
    const Vec3 p = node().position();
    // The first frame only records the position, as there is no earlier one to measure speed from.
    if (!havePos_) {
        last_ = p;
        havePos_ = true;
        return;
    }
    const Vec3 d = p - last_;
    const float speed = dt > 0 ? glm::length(d) / dt : 0.0f;
    last_ = p;
    since_ += dt;
    // Time also accumulates while the node is slow, so a mark can appear on the first fast frame.
    if (speed < minSpeed || since_ < every) return;
    since_ = 0;
    Node& mark = scene().createNode(kTrailMarkName, nullptr);
    // Halfway between the last two positions.
    mark.setPosition(p - d * 0.5f);
    mark.render.shape = Shape::Sprite;  // a flat square facing the camera
    mark.render.overlay = true;
    mark.render.size = {size, size, 1};
    mark.render.color = color;
    mark.render.screenSpace = screenSpace;
    mark.add<TrailMark>().life = life;
    // Slightly longer than the fade, so the mark is already invisible when it goes.
    scene().destroy(mark, life + 0.05f);
}

// A negative alpha_ means the starting alpha has not been read yet. At half of life the mark has
// half its alpha and 0.65 of its size.
void TrailMark::update(float dt) {
    if (alpha_ < 0) alpha_ = node().render.color.a;
    t_ += dt;
    const float k = std::clamp(1.0f - t_ / life, 0.0f, 1.0f);
    node().render.color.a = alpha_ * k;
    node().render.drawScale = Vec3(0.3f + 0.7f * k);
}

}  // namespace mv

namespace mv {

void BestLevel::update(float) {
    // The board's store, as for everything else the game keeps: a replay has a store of its own, and
    // the levels it clears are not the player's.
    BoardManager* b = board.get();
    Preferences* prefs = b ? &b->prefs() : scene().preferences;
    if (best_ < 0) best_ = prefs ? prefs->getInt("bestLevel", 1) : 1;
    const int level = b ? b->level : 0;
    if (level > best_) {
        best_ = level;
        if (prefs) prefs->setInt("bestLevel", best_);  // written with the board's next save
    }
    if (Node* l = label.get()) {
        const std::string text = "Best level " + std::to_string(best_);
        if (l->render.text != text) l->render.text = text;
    }
}

}  // namespace mv
