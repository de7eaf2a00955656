#pragma once
// Tweens a node's world position through a queue of segments.

#include "anim/own_animation_formular.h"
#include "anim/segment_tween.h"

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
    Vec3 start() const { return startPos; }
    Vec3 target() const { return endPos; }
    void rebase(Vec3 now) { startPos = now; }
    Vec3 valueAt(float e) const { return startPos + (endPos - startPos) * e; }
};

class MoveComponent : public SegmentTween<MoveComponent, MoveInfo> {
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
    SegmentQueue<MoveInfo> listMoveInfo;

    // Replaces the queue with one segment from the current position. The node does not move yet.
    MoveComponent& moveTo(Vec3 pos, float duration, int easeType = EASE_NONE) {
        return replaceWith(segment(pos, duration, easeType));
    }
    // Appends a segment; it starts from wherever the node is when it becomes the head.
    MoveComponent& thenMoveTo(Vec3 pos, float duration, int easeType = EASE_NONE) {
        return append(segment(pos, duration, easeType));
    }
    // Queues `times` more runs of the current path, each after a jump back to its start.
    MoveComponent& loop(int times) {
        return loopPath(times, [this](Vec3 p, float d, int e) { return segment(p, d, e); });
    }

  private:
    friend class SegmentTween<MoveComponent, MoveInfo>;
    static constexpr auto SEGMENTS = &MoveComponent::listMoveInfo;
    static constexpr bool INSTANT_LANDS = true;
    Vec3 current() const { return node().position(); }
    void apply(Vec3 v) { node().setPosition(v); }
    MoveInfo segment(Vec3 pos, float duration, int easeType) const {
        return MoveInfo{current(), pos, duration, 0.0f, easeType};
    }
};

}  // namespace mv
