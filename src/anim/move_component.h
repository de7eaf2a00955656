#pragma once
// Tweens a node's world position through a queue of segments.
#include <deque>

#include "anim/end_action.h"
#include "anim/own_animation_formular.h"
#include "platform/behaviour.h"
#include "platform/math.h"

namespace mv {

// One position segment, in world space.
struct MoveInfo {
    Vec3 startPos{0, 0, 0};
    Vec3 endPos{0, 0, 0};
    float totalTime = 0;  // set to 0 when the segment completes
    float currentTime = 0;
    int easeType = 0;

    float ft(float t) const { return OwnAnimationFormular::ft(t, easeType); }
    MoveInfo clone() const { return *this; }
};

class MoveComponent : public BehaviourT<MoveComponent> {
  public:
    static constexpr int EASE_NONE = OwnAnimationFormular::EASE_NONE;
    static constexpr int EASE_OUTELASTIC = OwnAnimationFormular::EASE_OUTELASTIC;
    static constexpr int EASE_OUTBACK = OwnAnimationFormular::EASE_OUTBACK;
    static constexpr int EASE_OUTBOUNCE = OwnAnimationFormular::EASE_OUTBOUNCE;
    static constexpr int EASE_INOUTBACK = OwnAnimationFormular::EASE_INOUTBACK;
    static constexpr int EASE_OUTCUBIC = OwnAnimationFormular::EASE_OUTCUBIC;
    static constexpr int EASE_INCUBIC = OwnAnimationFormular::EASE_INCUBIC;
    static constexpr int EASE_INOUTCUBIC = OwnAnimationFormular::EASE_INOUTCUBIC;

    // Index 0 is the running segment.
    std::deque<MoveInfo> listMoveInfo;
    // Runs each time completion empties the queue; kept until stopAll() or a new assignment.
    EndAction endAction;

    // Replaces the queue with one segment from the current position. The node does not move yet.
    MoveComponent& moveTo(Vec3 pos, float duration, int easeType = EASE_NONE);
    // Appends a segment; it starts from wherever the node is when it becomes the head.
    MoveComponent& thenMoveTo(Vec3 pos, float duration, int easeType = EASE_NONE);
    // Queues `times` more runs of the current path, each after a jump back to its start.
    MoveComponent& loop(int times);
    // Empties the queue and clears the end action; the node stays where it is.
    MoveComponent& stopAll();
    MoveComponent& setEndAction(EndAction eA);
    void updatePos2Current();

    void update(float dt) override;

  private:
    void finishHead();
    uint32_t endActionSerial_ = 0;
};

}  // namespace mv
