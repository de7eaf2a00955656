/*
 * Checks the portable math functions in two passes: sweeps compare them with the C library's
 * double versions within a tolerance, then single calls pin down edge inputs such as infinity, NaN
 * and out-of-range arguments.
 */
#include "platform/portable_math.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

namespace mv {
namespace {

// Agreement with the C library to within a couple of float steps over the ranges the game uses
// (angles of a few turns, easing exponents), and the exact values the game relies on.
TEST(PortableMath, AgreesWithTheLibraryToAFloatsLastBits) {
    // The reference takes the same float widened to double, so rounding that builds up in the step
    // never counts as error.
    for (float a = -20.0f; a <= 20.0f; a += 0.0137f) {
        EXPECT_NEAR(portable::sin(a), std::sin(static_cast<double>(a)), 2e-7) << a;
        EXPECT_NEAR(portable::cos(a), std::cos(static_cast<double>(a)), 2e-7) << a;
    }
    for (float a = -1.5f; a <= 1.5f; a += 0.0113f) {
        const double want = std::tan(static_cast<double>(a));
        // The slope of tan is 1 + tan², so the allowance grows with the square: at 1.5, tan is
        // about 14.1 and the tolerance about 5e-5.
        EXPECT_NEAR(portable::tan(a), want, 2.5e-7 * std::max(1.0, want * want)) << a;
    }
    for (float x = -30.0f; x <= 30.0f; x += 0.0171f) {
        const double want = std::exp2(static_cast<double>(x));
        // Relative tolerance, since results run from about 1e-9 to 1e9.
        EXPECT_NEAR(portable::exp2(x), want, want * 2.5e-7) << x;
    }
    for (float y = -3.0f; y <= 3.0f; y += 0.173f)
        for (float x = -3.0f; x <= 3.0f; x += 0.191f)
            EXPECT_NEAR(portable::atan2(y, x), std::atan2(static_cast<double>(y), static_cast<double>(x)),
                        4e-7)
                << y << " " << x;
    for (float x = -1.0f; x <= 1.0f; x += 0.0123f)
        EXPECT_NEAR(portable::asin(x), std::asin(static_cast<double>(x)), 4e-7) << x;
}

TEST(PortableMath, EdgesAndExactValues) {
    EXPECT_EQ(portable::sin(0.0f), 0.0f);
    EXPECT_EQ(portable::cos(0.0f), 1.0f);
    EXPECT_EQ(portable::exp2(0.0f), 1.0f);
    EXPECT_EQ(portable::exp2(-10.0f), 1.0f / 1024.0f);
    // Floats end just below 2^128, and 2^-200 lies under the smallest subnormal, 2^-149.
    EXPECT_EQ(portable::exp2(200.0f), INFINITY);
    EXPECT_EQ(portable::exp2(-200.0f), 0.0f);
    EXPECT_TRUE(std::isnan(portable::sin(INFINITY)));
    EXPECT_TRUE(std::isnan(portable::exp2(NAN)));
    EXPECT_EQ(portable::atan2(0.0f, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(portable::atan2(0.0f, -1.0f), 3.14159265f);
    EXPECT_FLOAT_EQ(portable::atan2(1.0f, 0.0f), 1.57079633f);
    EXPECT_FLOAT_EQ(portable::asin(2.0f), 1.57079633f);  // clamped
    EXPECT_EQ(portable::powInt(1.5f, 0), 1.0f);
    EXPECT_EQ(portable::powInt(2.0f, 10), 1024.0f);
    EXPECT_EQ(portable::powInt(2.0f, -2), 0.25f);
    EXPECT_FLOAT_EQ(portable::powInt(1.1f, 7), std::pow(1.1f, 7.0f));
}

}  // namespace
}  // namespace mv
