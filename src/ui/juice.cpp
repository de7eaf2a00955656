#include "ui/juice.h"

#include <algorithm>
#include <cmath>

#include "platform/node.h"
#include "platform/scene.h"
#include "ui/minus_text.h"

namespace mv {

namespace {
// Named as the program loads: the first burst comes in the middle of play.
const NodeName kParticleName("Particle");
}  // namespace

float EffectRandom::next01() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<float>(state_ >> 8) * (1.0f / 16777216.0f);
}

uint32_t EffectRandom::nextSeed() {
    static uint32_t counter = 0;
    return ++counter;
}

void ParticleBurst::awake() {
    EffectRandom rnd(EffectRandom::nextSeed());
    parts_.clear();
    parts_.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        Node& p = scene().createNode(kParticleName, &node());
        // A flat square facing the camera: one shape to paint where a box would be three.
        p.render.shape = Shape::Sprite;
        p.render.overlay = true;  // in the air over the board: no place in the depth sort needed
        const float s = size * rnd.range(0.7f, 1.3f);
        p.render.size = {s, s, 1};
        const Color c = colors.empty() ? Color{} : colors[static_cast<size_t>(i) % colors.size()];
        p.render.color = c;
        float a = 6.2831853f * (static_cast<float>(i) + rnd.range(-0.3f, 0.3f)) / static_cast<float>(count);
        const float v = speed * rnd.range(0.75f, 1.2f);
        Vec3 vel(std::cos(a) * v, 0, std::sin(a) * v);
        if (!ring) {
            a = rnd.range(0, 6.2831853f);
            const float out = v * rnd.range(0.3f, 1.0f);
            vel = {std::cos(a) * out, v * rnd.range(0.6f, 1.3f), std::sin(a) * out};
        }
        parts_.push_back({NodeRef(&p), vel, c});
    }
}

void ParticleBurst::update(float dt) {
    if (t_ >= life) return;
    t_ += dt;
    const float k = std::clamp(t_ / life, 0.0f, 1.0f);
    for (Particle& p : parts_) {
        Node* n = p.node.get();
        if (!n) continue;
        p.velocity *= std::max(0.0f, 1.0f - 3.0f * dt);  // air drag
        p.velocity.y -= gravity * dt;
        n->setLocalPosition(n->localPosition() + p.velocity * dt);
        n->render.color.a = p.color.a * (1.0f - k * k);
        n->setLocalScale(Vec3(1.0f - 0.6f * k));
    }
    if (t_ >= life) {
        for (Particle& p : parts_)
            if (Node* n = p.node.get()) n->setActive(false);
        if (destroyWhenDone) scene().destroy(node());
    }
}

void CameraShake::awake() {
    active_ = !honourSwitch || scene().cameraShakeEnabled;
    seed_ = EffectRandom::nextSeed();
}

void CameraShake::update(float dt) {
    if (!active_) return;
    Camera& cam = scene().camera();
    t_ += dt;
    if (t_ >= duration) {
        cam.drawShake = {0, 0};
        active_ = false;
        return;
    }
    EffectRandom rnd(seed_ + static_cast<uint32_t>(t_ * 240.0f));
    const float a = amplitude * static_cast<float>(cam.screenHeight) / 1280.0f * (1.0f - t_ / duration);
    cam.drawShake = {rnd.range(-a, a), rnd.range(-a, a)};
}

void RiseAndFade::update(float dt) {
    const auto* m = node().get<MinusText>();
    if (!m) return;
    const float left = m->timeInvisible;
    if (left > lastLeft_ + 1e-4f) shownFor_ = 0;  // shown again: start over from where it was put
    lastLeft_ = left;
    shownFor_ += dt;
    const float k = std::clamp(shownFor_ / life, 0.0f, 1.0f);
    node().render.drawOffset = {0, rise * (1.0f - (1.0f - k) * (1.0f - k)), 0};
    node().render.color.a = 1.0f - k * k * k;
}

namespace {

// Overshoots a little before settling at 1.
float backOut(float t) {
    const float u = t - 1.0f;
    return 1.0f + 2.70158f * u * u * u + 1.70158f * u * u;
}

// Sizes and offsets from `centre` scaled by s: the subtree drawn as if scaled about that point.
void scaleTree(Node& n, Vec3 centre, float s) {
    n.render.drawScale = {s, s, s};
    n.render.drawOffset = (n.position() - centre) * (s - 1.0f);
    for (const NodePtr& c : n.children()) scaleTree(*c, centre, s);
}

// Starts slowly and speeds up, after a slight pull the other way: backOut played backwards.
float backIn(float t) {
    return 2.70158f * t * t * t - 1.70158f * t * t;
}

// Copies what `src` shows (its active subtree's transforms and render data, no behaviours and no
// physics) under `parent`.
void copyPicture(Scene& scene, const Node& src, Node& copy) {
    copy.render = src.render;
    for (const NodePtr& c : src.children()) {
        if (!c->activeSelf()) continue;
        Node& n = scene.createNode(c->name, &copy);
        n.setLocalPosition(c->localPosition());
        n.setLocalEulerAngles(c->localEulerAngles());
        n.setLocalScale(c->localScale());
        copyPicture(scene, *c, n);
    }
}

void settleDim(Node& popup, const std::string& name, float alpha) {
    if (Node* dim = popup.find(name)) {
        dim->render.drawScale = {1, 1, 1};
        dim->render.drawOffset = {0, 0, 0};
        dim->render.color.a = alpha;
    }
}

}  // namespace

void PopupMotion::update(float) {
    // Popups open over a held game too (the settings, an advertisement): they move in real time.
    const float dt = scene().unscaledDeltaTime();
    const bool active = node().activeInHierarchy();
    if (active && !wasActive_) t_ = 0;
    wasActive_ = active;
    if (!active || t_ > inTime) return;
    t_ += dt;
    const float k = std::clamp(t_ / inTime, 0.0f, 1.0f);
    const float s = 0.6f + 0.4f * backOut(k);
    scaleTree(node(), node().position(), s);
    settleDim(node(), dimName, dimAlpha * k);
}

void PopupMotion::onActivated() {
    // Opened again while its last picture still scales out: the popup itself takes over.
    if (Node* old = closing_.get()) {
        old->setActive(false);
        scene().destroy(*old);
    }
    closing_ = {};
}

void PopupMotion::onDeactivated() {
    Node& popup = node();
    // A popup going with its scene, or destroyed, leaves nothing behind; nor does one never shown.
    if (popup.beingDestroyed() || popup.destroyPending() || !wasActive_ || !(outTime > 0)) return;
    Node& copy = scene().createNode(popup.name + "Closing", nullptr);
    copy.setPosition(popup.position());
    copy.setRotation(popup.rotation());
    copy.setLocalScale(popup.lossyScale());
    copyPicture(scene(), popup, copy);
    auto& exit = copy.add<PopupExit>();
    exit.outTime = outTime;
    exit.dimName = dimName;
    exit.captureAlphas();
    closing_ = NodeRef(&copy);
    wasActive_ = false;
}

void PopupExit::captureAlphas() {
    alphas_.clear();
    const auto walk = [this](auto& self, Node& n) -> void {
        alphas_.emplace_back(NodeRef(&n), n.render.color.a);
        for (const NodePtr& c : n.children()) self(self, *c);
    };
    walk(walk, node());
}

void PopupExit::update(float) {
    if (done_) return;
    t_ += scene().unscaledDeltaTime();
    const float k = std::clamp(t_ / outTime, 0.0f, 1.0f);
    scaleTree(node(), node().position(), 1.0f - 0.4f * backIn(k));
    for (auto& [ref, alpha] : alphas_)
        if (Node* n = ref.get()) n->render.color.a = alpha * (1.0f - k);
    if (Node* dim = node().find(dimName)) {
        dim->render.drawScale = {1, 1, 1};
        dim->render.drawOffset = {0, 0, 0};
    }
    if (k >= 1.0f) {
        done_ = true;
        node().setActive(false);
        scene().destroy(node());
    }
}

}  // namespace mv
