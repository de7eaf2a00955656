#pragma once
// Tweens a node's world Euler angles (degrees) through a queue of segments. Angles are interpolated
// as plain numbers: a turn from 350 to 10 sweeps back through 180.

#include "anim/own_animation_formular.h"
#include "anim/segment_tween.h"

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
    Vec3 start() const { return startValue; }
    Vec3 target() const { return endValue; }
    void rebase(Vec3 now) {
        startValue = now;
        if (isBy) endValue = startValue + byValue;
    }
    Vec3 valueAt(float e) const { return startValue + (endValue - startValue) * e; }
};

class RotateComponent : public SegmentTween<RotateComponent, RotateInfo> {
  public:
    // Index 0 is the running segment.
    SegmentQueue<RotateInfo> listRotateInfo;

    RotateComponent& rotateTo(Vec3 value, float duration, int easeType = OwnAnimationFormular::EASE_NONE) {
        return replaceWith(to(value, duration, easeType));
    }
    RotateComponent& rotateBy(Vec3 value, float duration, int easeType = OwnAnimationFormular::EASE_NONE) {
        return replaceWith(by(value, duration, easeType));
    }
    RotateComponent& thenRotateTo(Vec3 value, float duration,
                                  int easeType = OwnAnimationFormular::EASE_NONE) {
        return append(to(value, duration, easeType));
    }
    RotateComponent& thenRotateBy(Vec3 value, float duration,
                                  int easeType = OwnAnimationFormular::EASE_NONE) {
        return append(by(value, duration, easeType));
    }

  private:
    friend class SegmentTween<RotateComponent, RotateInfo>;
    static constexpr auto SEGMENTS = &RotateComponent::listRotateInfo;
    // Unlike a move or a scale, an instant turn is dropped without applying its target.
    static constexpr bool INSTANT_LANDS = false;
    Vec3 current() const { return node().eulerAngles(); }
    void apply(Vec3 v) { node().setEulerAngles(v); }
    RotateInfo to(Vec3 value, float duration, int easeType) const {
        return RotateInfo{false, current(), value, Vec3(0, 0, 0), duration, 0.0f, easeType};
    }
    RotateInfo by(Vec3 value, float duration, int easeType) const {
        const Vec3 start = current();
        return RotateInfo{true, start, start + value, value, duration, 0.0f, easeType};
    }
};

}  // namespace mv
