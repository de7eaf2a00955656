#pragma once
// Small presentation behaviours: the fragment burst of a destroyed runner, a picture fading in behind
// smoke, the ground tile builder, a button made of scene geometry and the frame-rate display.
#include <vector>

#include "platform/behaviour.h"
#include "platform/callback.h"
#include "platform/math.h"

namespace mv {

// Fragments (the node's children) fly out to random horizontal targets while they fall from height 1
// with a bounce; the node removes itself half a second after the burst has played.
class BrokenEffect : public BehaviourT<BrokenEffect> {
  public:
    PooledVector<NodeRef> listCube;  // every broken runner makes one: pooled
    PooledVector<Vec3> listTargetJump;
    Vec3 fromJump{0, 1, 0};
    bool isSmall = false;
    bool started = false;
    float duration = 0.75f;
    float t = 0;

    static constexpr float SMALL_SCALE = 0.8f;     // fragment size of the small variant
    static constexpr float SMALL_DISTANCE = 0.4f;  // how far the small variant's fragments fly
    static constexpr float DESTROY_DELAY = 0.5f;

    void awake() override;
    void update(float dt) override;

    void startEffect();
    void startEffectSmall();
    // Makes the fragment lists of `effects` clones of `effect` (the template) ready in the pool, so
    // that a runner broken in play allocates nothing.
    static void makeRoom(const Node& effect, size_t effects);
    static float easeOutBounce(float x);

  private:
    bool destroyScheduled_ = false;
};

// The child "Image" fades in linearly while the child "Effect" (smoke) plays in front of it.
class SmokeBeforeImage : public BehaviourT<SmokeBeforeImage> {
  public:
    NodeRef image;
    NodeRef effect;
    float time = 0;
    float duration = 0;

    static constexpr float START_FADE = 5.5f;

    void awake() override;
    void update(float dt) override;
    void showIn(float time);
};

// Lays the run-ground tiles (7 rows x 7 columns under "RunningGround") and the shooting-ground tiles
// (2 rows x 7 under "ShootingGround") once, at creation.
class LandScape : public BehaviourT<LandScape> {
  public:
    NodeRef runBlockTemplate;
    NodeRef shootBlockTemplate;

    void awake() override;
};

// A button of scene geometry that sinks while pressed. Pointer routing to 3D buttons is not needed by
// the game, so whoever drives it calls press(), then release() (pointer left it) or click().
class Button3D : public BehaviourT<Button3D> {
  public:
    std::vector<Callback> listEvent;
    float pressX = 0, pressY = 0, pressZ = 0;
    bool pressParent = false;
    Vec3 downPos{0, 0, 0};

    void press();
    void release();
    void click();

  private:
    Node& movedNode() const;
    void restore();
    bool pressed_ = false;
};

// Shows the frames per second of an exponentially smoothed frame time.
class FPSShow : public BehaviourT<FPSShow> {
  public:
    NodeRef fpsText;  // a text label node
    float deltaTime = 0;

    static constexpr float SMOOTHING = 0.1f;

    void update(float dt) override;
};

}  // namespace mv
