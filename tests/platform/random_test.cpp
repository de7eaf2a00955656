#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "platform/random.h"
#include "platform/scene.h"

namespace mv {
namespace {

TEST(Random, TheSameSeedGivesTheSameSequence) {
    Random a(42), b(42), c(43);
    int differences = 0;
    for (int i = 0; i < 200; ++i) {
        const uint32_t x = a.nextU32();
        EXPECT_EQ(x, b.nextU32());
        if (x != c.nextU32()) ++differences;
    }
    EXPECT_GT(differences, 190);

    a.reseed(7);
    Random fresh(7);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(a.range(0, 1000), fresh.range(0, 1000));
}

// Pinned so that any change of the generator or of the mapping to ranges shows up: saved games,
// recorded plays and the headless runs all depend on it.
TEST(Random, KnownFirstValuesForSeedOne) {
    Random r(1);
    std::vector<int> ints;
    for (int i = 0; i < 6; ++i) ints.push_back(r.range(0, 100));
    EXPECT_EQ(ints, (std::vector<int>{99, 4, 9, 84, 82, 12}));
    EXPECT_FLOAT_EQ(r.range(-1.0f, 1.0f), -0.0126699805f);

    Scene s;  // the scene's generator starts from seed 1 by default
    EXPECT_EQ(s.random().range(0, 100), ints[0]);
}

TEST(Random, IntegerRangeNeverReachesItsUpperBoundAndCoversTheRest) {
    struct Case {
        int lo, hi;
    };
    for (const Case c : {Case{0, 10}, Case{-3, 4}, Case{5, 7}, Case{0, 1}}) {
        Random r(3);
        std::vector<int> seen(static_cast<size_t>(c.hi - c.lo), 0);
        for (int i = 0; i < 2000; ++i) {
            const int v = r.range(c.lo, c.hi);
            ASSERT_GE(v, c.lo);
            ASSERT_LT(v, c.hi);
            ++seen[static_cast<size_t>(v - c.lo)];
        }
        for (size_t k = 0; k < seen.size(); ++k)
            EXPECT_GT(seen[k], 0) << c.lo << ".." << c.hi << " value " << k;
    }
}

TEST(Random, EmptyIntegerRangeReturnsItsLowerBound) {
    Random r(1);
    EXPECT_EQ(r.range(5, 5), 5);
    EXPECT_EQ(r.range(5, 2), 5);
}

TEST(Random, FullIntegerRangeStaysInside) {
    Random r(9);
    for (int i = 0; i < 1000; ++i) {
        const int v = r.range(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        ASSERT_LT(v, std::numeric_limits<int>::max());
    }
}

TEST(Random, FloatRangeStaysInsideItsBounds) {
    Random r(5);
    float lo = 1.0f, hi = -1.0f;
    for (int i = 0; i < 5000; ++i) {
        const float v = r.range(-1.0f, 1.0f);
        ASSERT_GE(v, -1.0f);
        ASSERT_LE(v, 1.0f);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        const float u = r.value();
        ASSERT_GE(u, 0.0f);
        ASSERT_LE(u, 1.0f);
    }
    // Spread over the whole range, not stuck in one half.
    EXPECT_LT(lo, -0.99f);
    EXPECT_GT(hi, 0.99f);
    EXPECT_FLOAT_EQ(r.range(2.5f, 2.5f), 2.5f);
}

}  // namespace
}  // namespace mv
