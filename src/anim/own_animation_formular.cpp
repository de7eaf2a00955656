#include "anim/own_animation_formular.h"

#include "platform/portable_math.h"

namespace mv {

namespace {

float outElastic(float t) {
    // The ends are pinned so a finished tween lands exactly, without the sine's rounding. The curve
    // moves pieces, so it takes its sine and power from portable math (the same in every build).
    if (t == 0.0f) return 0.0f;
    if (t == 1.0f) return 1.0f;
    return 1.0f + portable::exp2(-10.0f * t) * portable::sin((10.0f * t - 0.75f) * 2.0943952f);
}

float outBack(float t) {
    const float u = t - 1.0f;
    return 1.0f + 2.70158f * (u * u * u) + 1.70158f * u * u;
}

float outBounce(float t) {
    if (t < 0.36363637f) return 7.5625f * t * t;
    if (t < 0.72727275f) {
        const float u = t - 0.54545456f;
        return 0.75f + 7.5625f * u * u;
    }
    if (t < 0.90909091f) {
        const float u = t - 0.8181818f;
        return 0.9375f + 7.5625f * u * u;
    }
    const float u = t - 0.95454544f;
    return 0.984375f + 7.5625f * u * u;
}

float inOutBack(float t) {
    if (t < 0.5f) {
        const float d = 2.0f * t;
        return 0.5f * (d * d) * (7.189819f * t - 2.5949094f);
    }
    const float u = 2.0f * t - 2.0f;
    return 0.5f * (u * u * (3.5949094f * u + 2.5949094f) + 2.0f);
}

float inOutCubic(float t) {
    if (t < 0.5f) return 4.0f * t * t * t;
    const float u = 2.0f - 2.0f * t;
    return 1.0f - 0.5f * (u * u * u);
}

}  // namespace

float OwnAnimationFormular::ft(float t, int easeType) {
    switch (easeType) {
        case EASE_OUTELASTIC:
            return outElastic(t);
        case EASE_OUTBACK:
            return outBack(t);
        case EASE_OUTBOUNCE:
            return outBounce(t);
        case EASE_INOUTBACK:
            return inOutBack(t);
        case EASE_OUTCUBIC:
            return 1.0f - (1.0f - t) * (1.0f - t) * (1.0f - t);
        case EASE_INCUBIC:
            return t * t * t;
        case EASE_INOUTCUBIC:
            return inOutCubic(t);
        default:
            return t;
    }
}

}  // namespace mv
