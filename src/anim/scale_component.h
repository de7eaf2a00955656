#pragma once
// Tweens a node's local scale through a queue of segments.
#include <deque>

#include "anim/end_action.h"
#include "anim/own_animation_formular.h"
#include "platform/behaviour.h"
#include "platform/math.h"

namespace mv {

// One scale segment; the vectors are local scales.
struct ScaleInfo {
    Vec3 startPos{1, 1, 1};
    Vec3 endPos{1, 1, 1};
    float totalTime = 0;  // set to 0 when the segment completes
    float currentTime = 0;
    int easeType = 0;

    float ft(float t) const { return OwnAnimationFormular::ft(t, easeType); }
    ScaleInfo clone() const { return *this; }
};

class ScaleComponent : public BehaviourT<ScaleComponent> {
  public:
    // Index 0 is the running segment.
    std::deque<ScaleInfo> listInfo;
    // Runs each time completion empties the queue; kept until stopAll() or a new assignment.
    EndAction endAction;

    ScaleComponent& scaleTo(Vec3 pos, float duration, int easeType = OwnAnimationFormular::EASE_NONE);
    ScaleComponent& thenScaleTo(Vec3 pos, float duration, int easeType = OwnAnimationFormular::EASE_NONE);
    ScaleComponent& loop(int times);
    ScaleComponent& stopAll();
    ScaleComponent& setEndAction(EndAction eA);
    void updatePos2Current();
    // A quick check from the scene's controls: grow to twice the size.
    void test();

    void update(float dt) override;

  private:
    void finishHead();
    uint32_t endActionSerial_ = 0;
};

}  // namespace mv
