#pragma once
// Small behaviours of the scene's own look: shooter colours by power, effect flashes.
#include "platform/behaviour.h"

namespace mv {

// Colours the shooter's body after its power whenever the power changes.
class PowerColor : public BehaviourT<PowerColor> {
  public:
    NodeRef body;
    void update(float dt) override;
    void onCloned(const CloneMap& map) override { map.remap(body); }

  private:
    int shownPower_ = -1000;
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

namespace mv {

// The runner's look: its colour follows its number (a ramp from cool to hot, one step per tenfold),
// a hit squashes and flashes it, and the runner that ended the game blinks over the shooter it
// landed on.
class RunnerLook : public BehaviourT<RunnerLook> {
  public:
    NodeRef body;      // the box of the runner ("Cube")
    NodeRef number;    // its sprite number ("NumberText1")
    bool ramp = true;  // plain runners; bosses keep their own colour
    void update(float dt) override;
    void onCloned(const CloneMap& map) override {
        map.remap(body);
        map.remap(number);
    }
    bool culprit() const { return culprit_; }

  private:
    void setOverlay(bool on);
    double shownValue_ = -1;
    int shownHits_ = 0;
    float hitT_ = 1;
    bool culprit_ = false;
    float blinkT_ = 0;
};

// The runner colour for a number: 5, 50 and 500 are different hues.
Color runnerColor(double value);

// Fades every child's colour out between `start` and `end` seconds (a burst that has played).
class FadeChildren : public BehaviourT<FadeChildren> {
  public:
    float start = 0.2f;
    float end = 0.5f;
    void update(float dt) override;

  private:
    float t_ = 0;
};

}  // namespace mv
