/*
 * Builds the rows of a level from constant script tables and computes the multiplier that scales
 * them. The generators copy a table into the caller's vector and then patch single rows of that
 * copy, so the shared tables stay as they are. They write raw values and markers only; getXByLevel
 * supplies the multiplier separately, and runnerNumber combines it with one raw value. The patches
 * address rows by position, so inserting or removing a script row means checking those positions
 * too.
 */
#include "level/level_design.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace mv {

namespace {

constexpr int32_t K = LevelDesign::VALUE_KEY;
constexpr int32_t S = LevelDesign::VALUE_STAR;

using Rows = std::vector<std::vector<int32_t>>;

// Appends without clearing, so the caller empties levelData first. Values are copied by range
// because a script row and StepData::data are different vector types.
void appendRows(std::vector<StepData>& levelData, const Rows& rows) {
    for (const auto& values : rows) {
        StepData row;
        row.data.assign(values.begin(), values.end());
        levelData.push_back(std::move(row));
    }
}

// Level 1 of the first run. Rows 1-13 are taken off unused while the tutorial places its own pieces.
const Rows& tutorialScript() {
    static const Rows rows = {
        {1},     {1, K},    {1},    {1, K}, {1},           {2},    {2, K},     // 1-7
        {2},     {2, K},    {3},    {3, K}, {3},           {3, K}, {2, S},     // 8-14
        {2},     {3, K},    {3},    {2, K}, {3, S},        {2},    {2, K},     // 15-21
        {1, 2},  {1, 2},    {7, K}, {3},    {3, K},        {2, 3}, {3, 2, K},  // 22-28
        {3, S},  {3},       {4, K}, {3},    {10, K, 2, 3}, {4},    {4, K},     // 29-35
        {4, 2},  {4, 2, K}, {4, S}, {4},    {4, K},        {4},    {4},        // 36-42
        {40, K},                                                               // 43
    };
    return rows;
}
// Counted from 1 like the numbers beside the script, hence the -1 where it is used. It marks the
// row {10, K, 2, 3}; a row inserted above that one would move the flag to the wrong turn.
constexpr size_t TUTORIAL_BOMB_ROW = 33;

// Level 1 of every later run.
const Rows& levelOneReplayScript() {
    static const Rows rows = {
        {1},    {1, K},    {1},    {1, K},  {1},       {2},    {2, K},  // 1-7
        {2},    {2, K},    {3},    {3, K},  {3},       {3, K}, {3, S},  // 8-14
        {2},    {2, K},    {1, 2}, {1, 2},  {7, K},    {3},    {3, K},  // 15-21
        {3, 2}, {3, 2, K}, {3, S}, {3},     {3, K},    {3},    {3},     // 22-28
        {10},   {4},       {4, K}, {4, 2},  {4, 2, K}, {4, S}, {4},     // 29-35
        {4, K}, {4},       {4},    {40, K},                             // 36-39
    };
    return rows;
}

// Every level but 1. Rows 5, 7 and 39 are adjusted by the caller.
const Rows& standardScript() {
    static const Rows rows = {
        {1, 2}, {1, K},    {3},       {2},       {1, 2},    {4},       {3, K},     // 1-7
        {3},    {2},       {3, 2},    {3, K},    {3, 2},    {3, 2, K}, {3, S},     // 8-14
        {2, 3}, {2, K},    {1, 3},    {1, 2},    {6, 1, K}, {3, 1, 2}, {3, K},     // 15-21
        {3, 2}, {3, 1, K}, {3, 2, S}, {3, 4, 2}, {3, 2, K}, {3, 2},    {1, 4, 5},  // 22-28
        {10},   {4, 2},    {4, K},    {4, 5},    {4, 2, K}, {4, S},    {4, 2},     // 29-35
        {4, K}, {4, 3},    {4},       {40, K},                                     // 36-39
    };
    return rows;
}

// Marketing rows: {normal, with extra 2s}. Rows 5 and 39 are adjusted by the caller.
const std::vector<std::pair<std::vector<int32_t>, std::vector<int32_t>>>& marketingScript() {
    static const std::vector<std::pair<std::vector<int32_t>, std::vector<int32_t>>> rows = {
        {{1, 2}, {1, 2}},        // 1
        {{1, K}, {1, K}},        // 2
        {{3}, {3, 2}},           // 3
        {{2}, {2, 2}},           // 4
        {{1, 2}, {1, 2}},        // 5
        {{4}, {4, 2}},           // 6
        {{5, K}, {5, K}},        // 7
        {{3}, {3, 2}},           // 8
        {{2}, {2, 2}},           // 9
        {{3, 2, 2}, {3, 2, 2}},  // 10
        {{3, K}, {3, K}},        // 11
        {{3, 3}, {3, 3, 2}},     // 12
        {{3, 2, K}, {3, 2, K}},  // 13
        {{3, S}, {3, S}},        // 14
        {{2, 3}, {2, 3, 2}},     // 15
        {{2, K}, {2, K}},        // 16
        {{1, 1, 3}, {1, 1, 3}},  // 17
        {{1, 2}, {1, 2, 2}},     // 18
        {{7, 1, K}, {7, 1, K}},  // 19
        {{3, 1, 4}, {3, 1, 4}},  // 20
        {{3, K}, {3, K}},        // 21
        {{3, 2}, {3, 2, 2}},     // 22
        {{3, 1, K}, {3, 1, K}},  // 23
        {{3, 2, S}, {3, 2, S}},  // 24
        {{3, 5, 2}, {3, 5, 2}},  // 25
        {{3, 2, K}, {3, 2, K}},  // 26
        {{3, 2}, {3, 2, 2, 2}},  // 27
        {{1, 4, 5}, {1, 4, 5}},  // 28
        {{10}, {10, 2, 2}},      // 29
        {{4, 2}, {4, 2, 2}},     // 30
        {{4, K}, {4, K}},        // 31
        {{4, 5}, {4, 5, 2}},     // 32
        {{4, 2, K}, {4, 2, K}},  // 33
        {{4, S}, {4, S}},        // 34
        {{4, 2}, {4, 2, 2}},     // 35
        {{4, K}, {4, K}},        // 36
        {{4, 3}, {4, 3, 2}},     // 37
        {{4}, {4, 2, 2}},        // 38
        {{40, K}, {40, K}},      // 39
    };
    return rows;
}

// The scripts are built as the program loads, not in the frame that first starts such a level.
[[maybe_unused]] const bool scriptsBuilt =
    (tutorialScript(), levelOneReplayScript(), standardScript(), marketingScript(), true);

}  // namespace

StepData StepData::genData(int32_t first) {
    StepData row;
    row.data.push_back(first);
    return row;
}

// The zeros are needed, not just a default: f() assigns to existing entries and never grows the
// vector, so its column check depends on this size.
StepData StepData::genFixPosition() {
    StepData row;
    row.hasFixPosition = true;
    row.fixPositionData.assign(7, 0);
    return row;
}

StepData& StepData::d(int32_t v) {
    data.push_back(v);
    return *this;
}

// The negative test comes first because the cast would turn -1 into a huge index. On a row made by
// genData there are no columns, so any col throws and the message reads "outside 0..-1".
StepData& StepData::f(int col, int32_t v) {
    if (col < 0 || static_cast<size_t>(col) >= fixPositionData.size())
        throw std::out_of_range("StepData::f: column " + std::to_string(col) + " outside 0.." +
                                std::to_string(static_cast<int>(fixPositionData.size()) - 1));
    fixPositionData[static_cast<size_t>(col)] = v;
    return *this;
}

StepData& StepData::setSuggestBomb(bool enable) {
    hasSuggestBomb = enable;
    return *this;
}

// Only playCount 1 counts as the first run; 0 or any other number is treated as a later one.
// Likewise every level except 1, including 0 and below, gets the standard script.
void LevelDesign::generateLevel(std::vector<StepData>& levelData, int level, int playCount) {
    levelData.clear();
    if (level == 1) {
        if (playCount == 1) {
            appendRows(levelData, tutorialScript());
            levelData[TUTORIAL_BOMB_ROW - 1].setSuggestBomb(true);
        } else {
            appendRows(levelData, levelOneReplayScript());
        }
        // Leaving here keeps the patches below off the level 1 scripts. Otherwise a replay of
        // level 1 would have its seventh row changed from {2, K} to {5, K}.
        return;
    }
    appendRows(levelData, standardScript());
    // Index 4 is row 5, so {1, 2} becomes {1, 2, K} from level 6 on.
    if (level > 5) levelData[4].d(VALUE_KEY);
    // Only the first value is replaced, so row 7 goes from {3, K} to {5, K} and keeps its key.
    if (playCount != 1) levelData[6].data.front() = 5;
    // The last row drops from {40, K} to {32, K} at the same level at which row 5 gains its key.
    if (level >= 6) levelData.back().data.front() = 32;
}

// Level 1 has no script of its own here and no row gets the bomb flag. There is no play count
// either: row 7 already starts with 5 in both variants.
void LevelDesign::generateLevelMkt(std::vector<StepData>& levelData, int level, bool normal) {
    levelData.clear();
    for (const auto& [plain, withTwos] : marketingScript()) {
        StepData row;
        const auto& values = normal ? plain : withTwos;
        row.data.assign(values.begin(), values.end());
        levelData.push_back(std::move(row));
    }
    if (level > 5) levelData[4].d(VALUE_KEY);
    if (level >= 6) levelData.back().data.front() = 32;
}

// The first run differs only at levels 2, 3 and 4. The default covers level 10 and up, and keeps
// the product growing without end.
float LevelDesign::xPerLevel(int level, int playCount) {
    const bool firstRun = playCount == 1;
    switch (level) {
        case 1:
            return 1.0f;
        case 2:
            return firstRun ? 2.1f : 2.3f;
        case 3:
        case 4:
            return firstRun ? 1.9f : 2.0f;
        case 5:
            return 1.8f;
        case 6:
            return 1.6f;
        case 7:
        case 8:
            return 1.5f;
        case 9:
            return 1.45f;
        default:
            return 1.4f;
    }
}

// Recomputed from level 1 on each call. Level 6 on a later run gives 2.3 * 2 * 2 * 1.8 * 1.6 =
// 26.496, while level 3 on the first run gives 2.1 * 1.9 = 3.99. Changing one factor therefore
// shifts every level above it as well.
float LevelDesign::getXByLevel(int level, int playCount) {
    float x = 1.0f;
    // A 64-bit counter so that level INT_MAX cannot overflow it.
    for (int64_t i = 1; i <= level; ++i) {
        x *= xPerLevel(static_cast<int>(i), playCount);
        // Every factor is positive and finite, so once infinite the product stays so; stop rather than
        // walk up to a huge level number.
        if (std::isinf(x)) break;
    }
    return x;
}

float LevelDesign::getBombValue(int level, int playCount) {
    const float x = getXByLevel(level, playCount);
    return x + x;
}

// Rounds up, so at 3.99 a raw 3 gives 11.97 and then 12. Markers are not recognised: VALUE_KEY at
// 3.99 would come out as -7, so a caller that needs the marker must test the raw value before
// scaling.
int32_t LevelDesign::runnerNumber(float currentX, int32_t raw) {
    const float product = currentX * static_cast<float>(raw);
    // An infinite multiplier times raw 0 is NaN, which passes both range tests below and has no
    // defined conversion to an integer.
    if (std::isnan(product)) return 0;
    const float up = std::ceil(product);
    // 2^31 is exact in float; INT32_MAX itself is not representable, so compare against 2^31.
    constexpr float TWO_POW_31 = 2147483648.0f;
    if (up >= TWO_POW_31) return std::numeric_limits<int32_t>::max();
    // Strictly less, unlike the upper test, because -2^31 itself fits in int32_t and converts
    // exactly.
    if (up < -TWO_POW_31) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(up);
}

}  // namespace mv
