#pragma once
// The eight easing curves every tween of the game is shaped by.
#include "platform/behaviour.h"

namespace mv {

class OwnAnimationFormular : public BehaviourT<OwnAnimationFormular> {
  public:
    static constexpr int EASE_NONE = 0;
    static constexpr int EASE_OUTELASTIC = 1;
    static constexpr int EASE_OUTBACK = 2;
    static constexpr int EASE_OUTBOUNCE = 3;
    static constexpr int EASE_INOUTBACK = 4;
    static constexpr int EASE_OUTCUBIC = 5;
    static constexpr int EASE_INCUBIC = 6;
    static constexpr int EASE_INOUTCUBIC = 7;

    void awake() override {}
    void update(float dt) override {}

    // Maps normalised time t (0 at the start of a tween, 1 at its end) to normalised progress.
    // Unknown curve numbers run linearly. t is not clamped.
    static float ft(float t, int easeType);
};

}  // namespace mv
