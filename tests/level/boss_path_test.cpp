/*
 * Checks the fixed routes of a boss over the seven by seven grid, the random choice between them
 * and the list of pieces built from a route. A route comes from bossPathPattern by its index, or
 * from drawBossPath, which uses up one random number. bossPathPieces then turns its points into
 * pairs of point index and angle.
 */
#include "level/boss_path.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <stdexcept>
#include <utility>

namespace mv {
namespace {

TEST(BossPath, PatternsWalkFromTheEntryToRowZero) {
    const size_t lengths[] = {13, 13, 14, 14, 13, 13};
    const GridPos exits[] = {{0, 3}, {0, 3}, {0, 2}, {0, 4}, {0, 5}, {0, 1}};
    for (int p = 0; p < BOSS_PATH_PATTERN_COUNT; ++p) {
        SCOPED_TRACE(p);
        const auto& path = bossPathPattern(p);
        // Stops here on a wrong length, because the checks below index the path.
        ASSERT_EQ(path.size(), lengths[p]);
        EXPECT_EQ(path[0], (GridPos{6, 3}));
        EXPECT_EQ(path[1], (GridPos{5, 3}));
        EXPECT_EQ(path.back(), exits[p]);
        std::set<std::pair<int, int>> seen;
        for (size_t i = 0; i < path.size(); ++i) {
            EXPECT_TRUE(path[i].row >= 0 && path[i].row < 7 && path[i].col >= 0 && path[i].col < 7);
            EXPECT_TRUE(seen.insert({path[i].row, path[i].col}).second) << "revisits point " << i;
            // Row 0 may appear at the last point and nowhere earlier, so reaching it means the
            // route is over.
            EXPECT_EQ(path[i].row == 0, i + 1 == path.size()) << "point " << i;
            if (i > 0) {
                const int dr = std::abs(path[i].row - path[i - 1].row);
                const int dc = std::abs(path[i].col - path[i - 1].col);
                // One row or one column per step rules out diagonal moves and standing still.
                EXPECT_EQ(dr + dc, 1) << "step to point " << i;
            }
        }
    }
}

TEST(BossPath, UnknownPatternThrows) {
    EXPECT_THROW(bossPathPattern(6), std::out_of_range);
    EXPECT_THROW(bossPathPattern(-1), std::out_of_range);
}

// Scans seeds: whatever the generator draws first decides the pattern as drawn % 6.
TEST(BossPath, DrawPicksPatternOfTheDrawnNumberModuloSix) {
    bool saw6 = false, saw7 = false, saw99 = false;
    std::set<int> drawn;
    for (uint64_t seed = 1; seed < 20000 && !(saw6 && saw7 && saw99); ++seed) {
        // Two generators with the same seed give the same numbers, so the probe tells what
        // drawBossPath will draw.
        Random probe(seed);
        const int n = probe.range(1, 100);
        drawn.insert(n);
        Random rng(seed);
        const auto path = drawBossPath(rng);
        ASSERT_EQ(path, bossPathPattern(n % 6)) << "seed " << seed << " drew " << n;
        // Exactly one number is consumed.
        EXPECT_EQ(rng.nextU32(), probe.nextU32());
        if (n == 6) {
            saw6 = true;
            EXPECT_EQ(path, bossPathPattern(0));
        } else if (n == 7) {
            saw7 = true;
            EXPECT_EQ(path, bossPathPattern(1));
        } else if (n == 99) {
            // 99 is the largest number the draw can give, as the upper bound 100 is excluded; 99 %
            // 6 is 3.
            saw99 = true;
            EXPECT_EQ(path, bossPathPattern(3));
        }
    }
    EXPECT_TRUE(saw6 && saw7 && saw99);
    EXPECT_GE(*drawn.begin(), 1);
    EXPECT_LE(*drawn.rbegin(), 99);
}

// Twelve steps between thirteen points give one piece each, and an entry piece at -90 and an exit
// piece at 90 make fourteen.
TEST(BossPathPieces, ThirteenPointPathGetsFourteenPieces) {
    const std::vector<BossPathPiece> expected = {
        {0, -90}, {0, 90},  {1, 0},  {2, 0}, {3, 90},  {4, 180}, {5, 90},
        {6, 180}, {7, 180}, {8, 90}, {9, 0}, {10, 90}, {11, 90}, {12, 90},
    };
    EXPECT_EQ(bossPathPieces(bossPathPattern(0)), expected);
    for (int p = 0; p < BOSS_PATH_PATTERN_COUNT; ++p)
        EXPECT_EQ(bossPathPieces(bossPathPattern(p)).size(), bossPathPattern(p).size() + 1) << p;
}

TEST(BossPathPieces, SmallAndUnusualPaths) {
    struct Case {
        const char* name;
        std::vector<GridPos> path;
        std::vector<BossPathPiece> pieces;
    };
    // The angle follows the step: 90 towards row 0, -90 away from it, 0 to a higher column and 180
    // to a lower one. A repeated point also gives 180. A diagonal step adds no piece, so three
    // points can give three pieces instead of four.
    const Case cases[] = {
        {"empty", {}, {}},
        {"one point", {{3, 3}}, {{0, -90}, {0, 90}}},
        {"diagonal step skipped", {{6, 3}, {5, 4}, {4, 4}}, {{0, -90}, {1, 90}, {2, 90}}},
        {"step back up a row", {{2, 2}, {3, 2}}, {{0, -90}, {0, -90}, {1, 90}}},
        {"repeated point", {{2, 2}, {2, 2}}, {{0, -90}, {0, 180}, {1, 90}}},
        {"sideways", {{4, 4}, {4, 5}, {4, 4}}, {{0, -90}, {0, 0}, {1, 180}, {2, 90}}},
    };
    for (const auto& c : cases) EXPECT_EQ(bossPathPieces(c.path), c.pieces) << c.name;
}

}  // namespace
}  // namespace mv
