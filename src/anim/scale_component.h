#pragma once
// Tweens a node's local scale through a queue of segments.

#include "anim/own_animation_formular.h"
#include "anim/segment_tween.h"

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
    Vec3 start() const { return startPos; }
    Vec3 target() const { return endPos; }
    void rebase(Vec3 now) { startPos = now; }
    Vec3 valueAt(float e) const { return startPos + (endPos - startPos) * e; }
};

class ScaleComponent : public SegmentTween<ScaleComponent, ScaleInfo> {
  public:
    // Index 0 is the running segment.
    SegmentQueue<ScaleInfo> listInfo;

    ScaleComponent& scaleTo(Vec3 pos, float duration, int easeType = OwnAnimationFormular::EASE_NONE) {
        return replaceWith(segment(pos, duration, easeType));
    }
    ScaleComponent& thenScaleTo(Vec3 pos, float duration, int easeType = OwnAnimationFormular::EASE_NONE) {
        return append(segment(pos, duration, easeType));
    }
    ScaleComponent& loop(int times) {
        return loopPath(times, [this](Vec3 p, float d, int e) { return segment(p, d, e); });
    }
    // A quick check from the scene's controls: grow to twice the size.
    void test() { scaleTo(Vec3(2, 2, 2), 0.2f); }

  private:
    friend class SegmentTween<ScaleComponent, ScaleInfo>;
    static constexpr auto SEGMENTS = &ScaleComponent::listInfo;
    static constexpr bool INSTANT_LANDS = true;
    Vec3 current() const { return node().localScale(); }
    void apply(Vec3 v) { node().setLocalScale(v); }
    ScaleInfo segment(Vec3 pos, float duration, int easeType) const {
        return ScaleInfo{current(), pos, duration, 0.0f, easeType};
    }
};

}  // namespace mv
