/*
 * Pins down the numbers that make up a level: the rows of each script, the multiplier for a level
 * and play count, and the runner numbers that result. The StepData builders fill single rows,
 * while generateLevel and generateLevelMkt replace a whole vector of them. getXByLevel gives the
 * multiplier, and runnerNumber applies it to a raw value, rounds up and keeps the result within 32
 * bits. Scripts are compared as short text, so that a changed row is easy to find in a failure.
 */
#include "level/level_design.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace mv {
namespace {

constexpr int32_t K = LevelDesign::VALUE_KEY;
constexpr int32_t S = LevelDesign::VALUE_STAR;
using Values = std::vector<int32_t>;

// Rows written the way the design tables read: values separated by spaces, rows by "/", K and S for
// key and star.
std::string compact(const std::vector<StepData>& rows) {
    // The row {3, 2, K} followed by {1} becomes "3 2 K/1". Separators go in front of each item but
    // the first, so none is left at the end.
    std::string out;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i) out += '/';
        for (size_t j = 0; j < rows[i].data.size(); ++j) {
            if (j) out += ' ';
            const int32_t v = rows[i].data[j];
            out += v == K ? "K" : v == S ? "S" : std::to_string(v);
        }
    }
    return out;
}

// Starts from an empty vector, so the result is a clean reference for the test that reuses a
// filled one.
std::vector<StepData> level(int lvl, int play) {
    std::vector<StepData> rows;
    LevelDesign::generateLevel(rows, lvl, play);
    return rows;
}

std::vector<StepData> mkt(int lvl, bool normal) {
    std::vector<StepData> rows;
    LevelDesign::generateLevelMkt(rows, lvl, normal);
    return rows;
}

// --- StepData -------------------------------------------------------------------------------------

TEST(StepData, ChainedBuildersMakeOneRow) {
    // The builders append in call order, and the key shows up as its raw value -2.
    const StepData row = StepData::genData(3).d(2).d(K);
    EXPECT_EQ(row.data, (Values{3, 2, -2}));
    EXPECT_FALSE(row.hasSuggestBomb);
    EXPECT_FALSE(row.hasFixPosition);
    EXPECT_TRUE(row.fixPositionData.empty());

    StepData bomb = StepData::genData(1);
    EXPECT_TRUE(bomb.setSuggestBomb(true).hasSuggestBomb);
    EXPECT_FALSE(bomb.setSuggestBomb(false).hasSuggestBomb);
}

TEST(StepData, FixedPositionRowHasSevenColumns) {
    StepData row = StepData::genFixPosition();
    EXPECT_TRUE(row.hasFixPosition);
    // All seven columns exist from the start, filled with 0, so f() overwrites a column and does
    // not append.
    EXPECT_EQ(row.fixPositionData, Values(7, 0));
    row.f(0, 5).f(6, 4);
    EXPECT_EQ(row.fixPositionData, (Values{5, 0, 0, 0, 0, 0, 4}));
    EXPECT_TRUE(row.data.empty());
}

TEST(StepData, ColumnOutsideTheRowThrowsAndWritesNothing) {
    StepData row = StepData::genFixPosition();
    EXPECT_THROW(row.f(7, 1), std::out_of_range);
    EXPECT_THROW(row.f(-1, 1), std::out_of_range);
    EXPECT_EQ(row.fixPositionData, Values(7, 0));
    // A row not made for fixed positions has no columns to write.
    StepData plain = StepData::genData(1);
    // A plain row has no columns at all, so even column 0 is out of range.
    EXPECT_THROW(plain.f(0, 1), std::out_of_range);
    EXPECT_TRUE(plain.fixPositionData.empty());
}

// --- Scripts --------------------------------------------------------------------------------------

TEST(LevelScripts, TutorialScriptOfTheFirstRun) {
    const auto rows = level(1, 1);
    ASSERT_EQ(rows.size(), 43u);
    EXPECT_EQ(compact(rows),
              "1/1 K/1/1 K/1/2/2 K/2/2 K/3/3 K/3/3 K/2 S/2/3 K/3/2 K/3 S/2/2 K/1 2/1 2/7 K/3/3 K/2 3/3 2 K/"
              "3 S/3/4 K/3/10 K 2 3/4/4 K/4 2/4 2 K/4 S/4/4 K/4/4/40 K");
    for (size_t i = 0; i < rows.size(); ++i) {
        // Index 32 is row 33, the one that starts with 10. It alone carries the bomb suggestion.
        EXPECT_EQ(rows[i].hasSuggestBomb, i == 32) << "row " << i + 1;
        EXPECT_FALSE(rows[i].hasFixPosition);
    }
    EXPECT_EQ(rows[32].data, (Values{10, -2, 2, 3}));
    EXPECT_EQ(rows[42].data, (Values{40, -2}));
}

// Play count 0 gets the same rows as the later runs, so the 43 rows of the tutorial script belong
// to play count 1 alone.
TEST(LevelScripts, LevelOneOfLaterRuns) {
    for (int play : {0, 2, 7}) {
        const auto rows = level(1, play);
        ASSERT_EQ(rows.size(), 39u);
        EXPECT_EQ(compact(rows),
                  "1/1 K/1/1 K/1/2/2 K/2/2 K/3/3 K/3/3 K/3 S/2/2 K/1 2/1 2/7 K/3/3 K/3 2/3 2 K/3 S/3/3 K/3/3/"
                  "10/4/4 K/4 2/4 2 K/4 S/4/4 K/4/4/40 K");
        for (const auto& r : rows) EXPECT_FALSE(r.hasSuggestBomb);
    }
}

TEST(LevelScripts, StandardScriptInFull) {
    EXPECT_EQ(compact(level(5, 1)),
              "1 2/1 K/3/2/1 2/4/3 K/3/2/3 2/3 K/3 2/3 2 K/3 S/2 3/2 K/1 3/1 2/6 1 K/3 1 2/3 K/3 2/3 1 K/"
              "3 2 S/3 4 2/3 2 K/3 2/1 4 5/10/4 2/4 K/4 5/4 2 K/4 S/4 2/4 K/4 3/4/40 K");
}

// Rows 5, 7 and 39 of the standard script depend on the level and the play count; levels below 1 use it
// too.
TEST(LevelScripts, StandardScriptVariants) {
    // Level 6 is the border for rows 5 and 39: row 5 gains a key and the last boss drops from 40
    // to 32. Row 7 depends on the play count instead, with 3 in the first run and 5 from the
    // second on.
    struct Case {
        int level, play;
        Values row5, row7, row39;
    };
    const Case cases[] = {
        {2, 1, {1, 2}, {3, K}, {40, K}},
        {5, 1, {1, 2}, {3, K}, {40, K}},
        {5, 2, {1, 2}, {5, K}, {40, K}},
        {6, 1, {1, 2, K}, {3, K}, {32, K}},
        {6, 2, {1, 2, K}, {5, K}, {32, K}},
        {100, 3, {1, 2, K}, {5, K}, {32, K}},
        {0, 1, {1, 2}, {3, K}, {40, K}},
        {-4, 2, {1, 2}, {5, K}, {40, K}},
        {std::numeric_limits<int>::min(), 1, {1, 2}, {3, K}, {40, K}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("level {} play {}", c.level, c.play));
        const auto rows = level(c.level, c.play);
        // The length is asserted first, because the rows are then read by index; row 5 is index 4.
        ASSERT_EQ(rows.size(), 39u);
        EXPECT_EQ(rows[4].data, c.row5);
        EXPECT_EQ(rows[6].data, c.row7);
        EXPECT_EQ(rows[38].data, c.row39);
        for (const auto& r : rows) {
            EXPECT_FALSE(r.hasSuggestBomb);
            EXPECT_FALSE(r.hasFixPosition);
        }
    }
}

TEST(LevelScripts, GenerateReplacesEveryExistingRow) {
    // Starts with more rows than any script has, each with a fixed position and the bomb flag set.
    // Leftovers of either kind, or extra rows at the end, would break the comparison.
    std::vector<StepData> rows(60, StepData::genFixPosition().f(2, 9).setSuggestBomb(true));
    LevelDesign::generateLevel(rows, 6, 2);
    EXPECT_EQ(rows, level(6, 2));
    // Going from 39 rows to 43 shows that the vector also grows when the new script is longer.
    LevelDesign::generateLevel(rows, 1, 1);
    EXPECT_EQ(rows.size(), 43u);
    LevelDesign::generateLevelMkt(rows, 3, true);
    EXPECT_EQ(rows, mkt(3, true));
}

// Every script's big boss comes first in its last row, so it gets column 3 and may have any path.
TEST(LevelScripts, BigBossOnlyFirstInTheLastRow) {
    for (const auto& rows :
         {level(1, 1), level(1, 2), level(3, 1), level(9, 2), mkt(2, true), mkt(8, false)}) {
        for (size_t i = 0; i < rows.size(); ++i) {
            // A row has seven columns, so it cannot hold more than seven values.
            ASSERT_LE(rows[i].data.size(), 7u);
            for (size_t j = 0; j < rows[i].data.size(); ++j) {
                // The bosses in the last rows are 32 or 40, while the largest other value is 10.
                const bool bigBoss = rows[i].data[j] > 30;
                EXPECT_EQ(bigBoss, i + 1 == rows.size() && j == 0) << "row " << i + 1;
            }
        }
    }
}

TEST(MarketingScript, NormalRows) {
    const auto rows = mkt(3, true);
    ASSERT_EQ(rows.size(), 39u);
    EXPECT_EQ(compact(rows),
              "1 2/1 K/3/2/1 2/4/5 K/3/2/3 2 2/3 K/3 3/3 2 K/3 S/2 3/2 K/1 1 3/1 2/7 1 K/3 1 4/3 K/3 2/3 1 K/"
              "3 2 S/3 5 2/3 2 K/3 2/1 4 5/10/4 2/4 K/4 5/4 2 K/4 S/4 2/4 K/4 3/4/40 K");
}

// These rows keep the length of the normal script but have more values of 2 in many places. Level
// 7 also brings the key in row 5 and the boss of 32.
TEST(MarketingScript, RowsWithExtraTwos) {
    const auto rows = mkt(7, false);
    ASSERT_EQ(rows.size(), 39u);
    EXPECT_EQ(compact(rows),
              "1 2/1 K/3 2/2 2/1 2 K/4 2/5 K/3 2/2 2/3 2 2/3 K/3 3 2/3 2 K/3 S/2 3 2/2 K/1 1 3/1 2 2/7 1 K/"
              "3 1 4/3 K/3 2 2/3 1 K/3 2 S/3 5 2/3 2 K/3 2 2 2/1 4 5/10 2 2/4 2 2/4 K/4 5 2/4 2 K/4 S/4 2 2/"
              "4 K/4 3 2/4 2 2/32 K");
}

// The flag does not affect these two rows: level 6 gives the same values with it and without it.
// As in the standard script, the change comes at level 6.
TEST(MarketingScript, RowFiveAndLastRowFollowTheLevel) {
    struct Case {
        int level;
        bool normal;
        Values row5, row39;
    };
    const Case cases[] = {
        {1, true, {1, 2}, {40, K}},     {5, false, {1, 2}, {40, K}}, {6, true, {1, 2, K}, {32, K}},
        {6, false, {1, 2, K}, {32, K}}, {-1, true, {1, 2}, {40, K}}, {40, false, {1, 2, K}, {32, K}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("level {} normal {}", c.level, c.normal));
        const auto rows = mkt(c.level, c.normal);
        ASSERT_EQ(rows.size(), 39u);
        EXPECT_EQ(rows[4].data, c.row5);
        EXPECT_EQ(rows[38].data, c.row39);
        for (const auto& r : rows) {
            EXPECT_FALSE(r.hasSuggestBomb);
            EXPECT_FALSE(r.hasFixPosition);
        }
    }
}

// --- Multiplier -----------------------------------------------------------------------------------

TEST(LevelMultiplier, FirstLevelsAreExactFloats) {
    // Level 1 is the base of 1 in each run. Level 2 is where the runs part, with 2.1 in the first
    // and 2.3 in later ones.
    EXPECT_EQ(LevelDesign::getXByLevel(1, 1), 1.0f);
    EXPECT_EQ(LevelDesign::getXByLevel(1, 5), 1.0f);
    EXPECT_EQ(LevelDesign::getXByLevel(2, 1), 2.1f);
    EXPECT_EQ(LevelDesign::getXByLevel(2, 2), 2.3f);
    for (int lvl : {0, -1, -100, std::numeric_limits<int>::min()})
        EXPECT_EQ(LevelDesign::getXByLevel(lvl, 1), 1.0f);
}

// The published multipliers, to the six digits they are given with.
TEST(LevelMultiplier, TableOfBothRuns) {
    struct Case {
        int level;
        const char* firstRun;
        const char* laterRuns;
    };
    // Each level multiplies the one before it. In the first run level 3 is 2.1 x 1.9 = 3.99 and
    // level 4 is 3.99 x 1.9 = 7.581; in later runs both steps use 2, giving 4.6 and 9.2.
    const Case cases[] = {
        {3, "3.99", "4.6"},       {4, "7.581", "9.2"},       {5, "13.6458", "16.56"},
        {6, "21.8333", "26.496"}, {10, "99.7235", "121.02"}, {20, "2884.55", "3500.57"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fmt::format("{:.6g}", LevelDesign::getXByLevel(c.level, 1)), c.firstRun) << c.level;
        EXPECT_EQ(fmt::format("{:.6g}", LevelDesign::getXByLevel(c.level, 2)), c.laterRuns) << c.level;
        // Play counts from 2 on share one table, so the ninth run is no harder than the second.
        EXPECT_EQ(LevelDesign::getXByLevel(c.level, 2), LevelDesign::getXByLevel(c.level, 9)) << c.level;
    }
    // From level 10 on each level adds exactly a factor 1.4.
    EXPECT_EQ(LevelDesign::getXByLevel(31, 1), LevelDesign::getXByLevel(30, 1) * 1.4f);
}

TEST(LevelMultiplier, HugeLevelsAreInfinite) {
    // Growing by 1.4 per level, the multiplier passes the float range of about 3.4e38 well before
    // level 400, but is still far below it at level 200.
    EXPECT_TRUE(std::isinf(LevelDesign::getXByLevel(400, 1)));
    EXPECT_TRUE(std::isinf(LevelDesign::getXByLevel(std::numeric_limits<int>::max(), 2)));
    EXPECT_TRUE(std::isfinite(LevelDesign::getXByLevel(200, 2)));
}

TEST(LevelMultiplier, BombValueIsTwiceTheMultiplier) {
    // The multiplier of level 1 is 1 whatever the play count, so the bomb is worth 2.
    for (int play : {0, 1, 2, 50}) EXPECT_EQ(LevelDesign::getBombValue(1, play), 2.0f);
    // 2.1f * 1.9f rounds one step below 3.99f, so the bomb is 7.98 to float precision, not the literal.
    EXPECT_FLOAT_EQ(LevelDesign::getBombValue(3, 1), 7.98f);
    EXPECT_EQ(LevelDesign::getBombValue(3, 1), 7.9799995f);
    // The cast cuts off the fraction, so code that needs a whole bomb value gets 7 and not 8.
    EXPECT_EQ(static_cast<int>(LevelDesign::getBombValue(3, 1)), 7);
    EXPECT_EQ(LevelDesign::getBombValue(6, 2), 2.0f * LevelDesign::getXByLevel(6, 2));
}

// --- Runner numbers -------------------------------------------------------------------------------

TEST(RunnerNumber, CeilingOfTheSinglePrecisionProduct) {
    // 2.1 x 1 rounds up to 3 and 2.1 x 2 = 4.2 to 5, while 2.1 x 40 lands on 84 and gains nothing
    // from the rounding.
    const float x2 = LevelDesign::getXByLevel(2, 1);
    EXPECT_EQ(LevelDesign::runnerNumber(x2, 1), 3);
    EXPECT_EQ(LevelDesign::runnerNumber(x2, 2), 5);
    EXPECT_EQ(LevelDesign::runnerNumber(x2, 40), 84);
    EXPECT_EQ(LevelDesign::runnerNumber(1.0f, 7), 7);
    EXPECT_EQ(LevelDesign::runnerNumber(LevelDesign::getXByLevel(3, 1), 1), 4);
    EXPECT_EQ(LevelDesign::runnerNumber(LevelDesign::getXByLevel(6, 2), 3), 80);  // 79.488
}

// Converting a float outside the range of int32_t is undefined in C++, so the product has to be
// limited before the conversion. Products that are too large become the maximum, those that are
// too small the minimum, and NaN becomes 0.
TEST(RunnerNumber, SaturatesInsteadOfWrapping) {
    constexpr int32_t MAX = std::numeric_limits<int32_t>::max();
    constexpr int32_t MIN = std::numeric_limits<int32_t>::min();
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float x;
        int32_t raw;
        int32_t expected;
    };
    // Floats just below 2^31 are 128 apart, so the maximum itself has no float of its own. The
    // neighbours 2147483520 and 2147483648 therefore test the upper edge from both sides. The
    // negative edge differs, as -2^31 is a valid value.
    const Case cases[] = {
        {LevelDesign::getXByLevel(50, 1), 32, MAX},  // the big boss of level 50
        {LevelDesign::getXByLevel(50, 2), 32, MAX},
        {LevelDesign::getXByLevel(61, 2), 1, MAX},  // a raw 1 of level 61 in a later run
        {LevelDesign::getXByLevel(61, 1), 1, MAX},
        {2147483520.0f, 1, 2147483520},  // the largest float below 2^31 still fits
        {2147483648.0f, 1, MAX},
        {2147483648.0f, -1, MIN},  // -2^31 itself fits
        {3.0e9f, -1, MIN},
        {inf, 1, MAX},
        {inf, -1, MIN},
        {nan, 1, 0},
        {inf, 0, 0},  // inf * 0 is NaN
        {1.5f, -2, -3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LevelDesign::runnerNumber(c.x, c.raw), c.expected) << c.x << " x " << c.raw;

    // One level earlier the same runners still have their real, positive numbers.
    const int32_t boss49 = LevelDesign::runnerNumber(LevelDesign::getXByLevel(49, 1), 32);
    // The boss of 32 comes to about 1.6 billion at level 49. One more factor of 1.4 takes it to
    // about 2.2 billion, above the limit of 2147483647.
    EXPECT_GT(boss49, 1'000'000'000);
    EXPECT_LT(boss49, MAX);
    const int32_t raw1At60 = LevelDesign::runnerNumber(LevelDesign::getXByLevel(60, 1), 1);
    // A raw 1 gets there later, with about 2.0 billion at level 60 and 2.8 billion at level 61.
    EXPECT_GT(raw1At60, 1'000'000'000);
    EXPECT_LT(raw1At60, MAX);
}

}  // namespace
}  // namespace mv
