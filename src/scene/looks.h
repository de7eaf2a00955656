#pragma once
// Small behaviours of the scene's own look: shooter colours by power, effect flashes.
#include "platform/behaviour.h"

namespace mv {

class ShootingBlock;

// Colours the shooter's body after its power whenever the power changes.
class PowerColor : public BehaviourT<PowerColor> {
  public:
    NodeRef body;
    void update(float dt) override;
    void onCloned(const CloneMap& map) override {
        map.remap(body);
        block_.reset();  // the copy's own shooter is looked up afresh
    }

  private:
    int shownPower_ = -1000;
    Ref<ShootingBlock> block_;  // the shooter on this node, looked up once
};

// A burst that grows and fades over `duration`, then hides itself (its owner destroys the node).
class FlashEffect : public BehaviourT<FlashEffect> {
  public:
    float duration = 0.4f;
    float growth = 1.8f;
    void awake() override;
    void update(float dt) override;

  private:
    float t_ = 0;
    float baseAlpha_ = 1;
    Vec3 baseScale_{1, 1, 1};
};

// Plays a node's idle or attention animation while its animator switch (render.animatorEnabled) is on:
// a waiting shooter bobs, the bomb button pulses.
class SwitchedAnimation : public BehaviourT<SwitchedAnimation> {
  public:
    enum class Kind { Bob, Pulse };
    Kind kind = Kind::Bob;
    float amplitude = 0.08f;
    float period = 1.2f;
    void awake() override;
    void update(float dt) override;

  private:
    float t_ = 0;
    bool playing_ = false;
    Vec3 rest_{0, 0, 0};
};

}  // namespace mv
