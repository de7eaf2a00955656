/*
 * Checks the easing curves as numbers, without any node or frame. Single points worked out by hand
 * go through F::ft first, then both ends of curves 0 to 7. The last test goes through MoveInfo,
 * which must pass its own easeType on to the same formulas.
 */
#include <gtest/gtest.h>

#include "anim/move_component.h"
#include "anim/own_animation_formular.h"
#include "support/case_names.h"

namespace mv {
namespace {

using F = OwnAnimationFormular;

struct EaseCase {
    int type;
    float t;
    float expected;
};

// gtest finds this operator by argument lookup and prints a failing case in words instead of raw
// bytes.
std::ostream& operator<<(std::ostream& os, const EaseCase& c) {
    return os << "type " << c.type << " at " << c.t;
}

class EasingValues : public ::testing::TestWithParam<EaseCase> {};

TEST_P(EasingValues, MatchesTheCurve) {
    const EaseCase c = GetParam();
    EXPECT_NEAR(F::ft(c.t, c.type), c.expected, 2e-6f) << "type " << c.type << " t " << c.t;
}

// The first bounce branch is 7.5625 * t^2, so 0.2 gives 7.5625 * 0.04 = 0.3025.
INSTANTIATE_TEST_SUITE_P(
    Curves, EasingValues,
    ::testing::Values(
        // Unknown numbers run linearly, whatever t is.
        EaseCase{F::EASE_NONE, 0.3f, 0.3f}, EaseCase{8, 0.3f, 0.3f}, EaseCase{-1, 0.3f, 0.3f},
        EaseCase{1000, 1.7f, 1.7f},
        // 1 + 2^-5 * sin(4.25 * 2pi/3) = 1 + sin(5pi/6) / 32
        EaseCase{F::EASE_OUTELASTIC, 0.5f, 1.015625f},
        // 1 + 2.70158 * (-0.5)^3 + 1.70158 * 0.25: overshoots
        EaseCase{F::EASE_OUTBACK, 0.5f, 1.0876975f},
        // One point inside each bounce branch, and the thresholds, which take the later branch.
        EaseCase{F::EASE_OUTBOUNCE, 0.2f, 0.3025f}, EaseCase{F::EASE_OUTBOUNCE, 0.36363637f, 1.0f},
        EaseCase{F::EASE_OUTBOUNCE, 0.5f, 0.765625f}, EaseCase{F::EASE_OUTBOUNCE, 0.72727275f, 1.0f},
        EaseCase{F::EASE_OUTBOUNCE, 0.8f, 0.94f}, EaseCase{F::EASE_OUTBOUNCE, 0.90909091f, 1.0f},
        EaseCase{F::EASE_OUTBOUNCE, 0.95454544f, 0.984375f},
        // In-out back dips below 0, passes 0.5 at the middle and rises above 1.
        EaseCase{F::EASE_INOUTBACK, 0.25f, -0.09968184f}, EaseCase{F::EASE_INOUTBACK, 0.5f, 0.5f},
        EaseCase{F::EASE_INOUTBACK, 0.75f, 1.0996818f}, EaseCase{F::EASE_OUTCUBIC, 0.5f, 0.875f},
        EaseCase{F::EASE_INCUBIC, 0.5f, 0.125f}, EaseCase{F::EASE_INCUBIC, 2.0f, 8.0f},  // no bound on t
        EaseCase{F::EASE_INOUTCUBIC, 0.25f, 0.0625f}, EaseCase{F::EASE_INOUTCUBIC, 0.5f, 0.5f},
        EaseCase{F::EASE_INOUTCUBIC, 0.75f, 0.9375f}),
    test::PrintedName());

TEST(Easing, EveryCurveStartsAtZeroAndEndsAtOne) {
    // 7 is the last number with a curve of its own; the table above has 8 running linearly.
    for (int n = 0; n <= 7; ++n) {
        EXPECT_NEAR(F::ft(0.0f, n), 0.0f, 1e-6f) << "curve " << n;
        EXPECT_NEAR(F::ft(1.0f, n), 1.0f, 1e-6f) << "curve " << n;
    }
    // The elastic ends are exact, not just close.
    EXPECT_EQ(F::ft(0.0f, F::EASE_OUTELASTIC), 0.0f);
    // The plain formula would end at 1 + 2^-10 * sin(9.25 * 2pi/3) = 1 + 0.5 / 1024, about 1.0005,
    // so the end needs a case of its own.
    EXPECT_EQ(F::ft(1.0f, F::EASE_OUTELASTIC), 1.0f);
}

TEST(Easing, SegmentRecordsUseTheirOwnCurve) {
    MoveInfo m;
    EXPECT_EQ(m.easeType, 0);
    EXPECT_FLOAT_EQ(m.ft(0.5f), 0.5f);
    m.easeType = F::EASE_INCUBIC;
    EXPECT_FLOAT_EQ(m.ft(0.5f), 0.125f);
    // These are checked at compile time: the component's names must keep the same numbers as the
    // formulas.
    static_assert(MoveComponent::EASE_INOUTCUBIC == F::EASE_INOUTCUBIC);
    static_assert(MoveComponent::EASE_OUTELASTIC == 1 && MoveComponent::EASE_OUTBOUNCE == 3);
}

}  // namespace
}  // namespace mv
