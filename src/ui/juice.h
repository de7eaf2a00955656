#pragma once
// Feedback that makes a moment feel good: particle bursts, a camera shake, a number that rises and
// fades, a pop. They change only the picture (render data and nodes without colliders) and draw their
// randomness from their own generator, never from the scene's, so a seed plays the same game with or
// without them.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/behaviour.h"
#include "platform/render_data.h"

namespace mv {

// A small generator of the effects' own (xorshift), seeded once per burst from a running counter.
class EffectRandom {
  public:
    explicit EffectRandom(uint32_t seed) : state_(seed * 2654435761u + 0x9E3779B9u) {
        if (state_ == 0) state_ = 1;
    }
    float next01();  // [0, 1)
    float range(float lo, float hi) { return lo + (hi - lo) * next01(); }
    static uint32_t nextSeed();

  private:
    uint32_t state_;
};

// Small boxes flying out of the node's position, slowing, falling and fading; the node destroys itself
// when they are gone. `ring`: they fly out flat, all around (a merge); otherwise up and out (a burst).
class ParticleBurst : public BehaviourT<ParticleBurst> {
  public:
    int count = 12;
    float speed = 3.0f;
    float life = 0.5f;
    float size = 0.12f;
    float gravity = 6.0f;
    bool ring = false;
    // Copied with every burst: pooled. One white, made by count: GCC 12 at -O3 warns of a braced
    // list's backing array once this constructor is inlined into the scene's builders.
    PooledVector<Color> colors = PooledVector<Color>(1, Color{1, 1, 1, 1});
    bool destroyWhenDone = true;
    void awake() override;
    void update(float dt) override;
    bool done() const { return t_ >= life; }

  private:
    struct Particle {
        NodeRef node;
        Vec3 velocity;
        Color color;
    };
    PooledVector<Particle> parts_;  // every burst makes one: pooled
    float t_ = 0;
};

// Shakes the picture (never the camera that touches and the game use) for `duration`, strongest at
// the start. `honourSwitch`: only when the scene's camera-shake switch is on.
class CameraShake : public BehaviourT<CameraShake> {
  public:
    float duration = 0.35f;
    float amplitude = 14.0f;  // pixels on a 1280-pixel-tall screen
    bool honourSwitch = true;
    void awake() override;
    void update(float dt) override;

  private:
    float t_ = 0;
    bool active_ = false;
    uint32_t seed_ = 0;
};

// A screen label that rises and fades each time it is shown anew (the damage number): it restarts
// whenever its MinusText countdown is set again.
class RiseAndFade : public BehaviourT<RiseAndFade> {
  public:
    float rise = 46.0f;  // pixels over the label's life
    float life = 0.5f;
    void update(float dt) override;

  private:
    float shownFor_ = 0;
    float lastLeft_ = 0;
};

// Scales a popup in over a dimmed backdrop when it opens, with a slight overshoot, and out again when
// it closes. The backdrop is the node's child named `dimName`, whose colour's alpha fades in to
// `dimAlpha` and out again.
//
// A closed popup is inactive at once, so nothing of its logic (buttons, countdowns, the bot's view of
// it) outlives the close: what scales out is a picture of it, a copy of its visible nodes with their
// render data and no behaviours, which fades and removes itself.
class PopupMotion : public BehaviourT<PopupMotion> {
  public:
    float inTime = 0.22f;
    float outTime = 0.16f;
    std::string dimName = "Dim";
    float dimAlpha = 0.6f;
    void update(float dt) override;
    void onActivated() override;
    void onDeactivated() override;
    // The picture of this popup scaling out, while there is one.
    Node* closing() const { return closing_.get(); }

  private:
    bool wasActive_ = false;
    float t_ = 0;
    NodeRef closing_;
};

// Drives the picture a closing popup leaves behind: it shrinks a little (after a slight swell), its
// colours fade to nothing, and then it destroys itself.
class PopupExit : public BehaviourT<PopupExit> {
  public:
    float outTime = 0.16f;
    std::string dimName = "Dim";
    void update(float dt) override;
    // Remembers every node's colour alpha in the picture, which the fade scales down.
    void captureAlphas();

  private:
    float t_ = 0;
    bool done_ = false;
    std::vector<std::pair<NodeRef, float>> alphas_;
};

}  // namespace mv
