#pragma once
// Tweens a node's world Euler angles (degrees) through a queue of segments. Angles are interpolated
// as plain numbers: a turn from 350 to 10 sweeps back through 180.
#include <deque>

#include "anim/end_action.h"
#include "anim/own_animation_formular.h"
#include "platform/behaviour.h"
#include "platform/math.h"

namespace mv {

struct RotateInfo {
    bool isBy = false;  // a relative turn, measured from where the node is when it starts
    Vec3 startValue{0, 0, 0};
    Vec3 endValue{0, 0, 0};
    Vec3 byValue{0, 0, 0};
    float totalTime = 0;  // set to 0 when the segment completes
    float currentTime = 0;
    int easeType = 0;

    float ft(float t) const { return OwnAnimationFormular::ft(t, easeType); }
};

class RotateComponent : public BehaviourT<RotateComponent> {
  public:
    // Index 0 is the running segment.
    std::deque<RotateInfo> listRotateInfo;
    // Runs each time completion empties the queue; kept until stopAll() or a new assignment.
    EndAction endAction;

    RotateComponent& rotateTo(Vec3 value, float duration, int easeType = OwnAnimationFormular::EASE_NONE);
    RotateComponent& rotateBy(Vec3 value, float duration, int easeType = OwnAnimationFormular::EASE_NONE);
    RotateComponent& thenRotateTo(Vec3 value, float duration, int easeType = OwnAnimationFormular::EASE_NONE);
    RotateComponent& thenRotateBy(Vec3 value, float duration, int easeType = OwnAnimationFormular::EASE_NONE);
    RotateComponent& stopAll();
    RotateComponent& setEndAction(EndAction eA);
    void updatePos2Current();

    void update(float dt) override;

  private:
    void finishHead();
    uint32_t endActionSerial_ = 0;
};

}  // namespace mv
