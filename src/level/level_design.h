#pragma once
// Level rows and the level generator: a level is a fixed script of rows of raw values, scaled by a
// multiplier that grows with the level number.
#include <cstdint>
#include <vector>

#include "platform/behaviour.h"

namespace mv {

// One turn of a level: the raw values of the pieces that enter in that turn.
struct StepData {
    bool hasSuggestBomb = false;
    // Raw values in the order in which columns are handed out. (A new level makes some 40 rows: their
    // room comes from the block pool.)
    PooledVector<int32_t> data;
    // When set, fixPositionData[c] is the raw value entering column c (0: none) and data is unused.
    bool hasFixPosition = false;
    PooledVector<int32_t> fixPositionData;

    static StepData genData(int32_t first);
    // Seven empty columns, ready for f().
    static StepData genFixPosition();

    // Chaining builders: StepData::genData(3).d(2).d(LevelDesign::VALUE_KEY) is the row [3, 2, -2].
    StepData& d(int32_t v);
    // Throws std::out_of_range when col is not a column of fixPositionData (0 ... 6 after
    // genFixPosition; a row not made by genFixPosition has no columns at all).
    StepData& f(int col, int32_t v);
    StepData& setSuggestBomb(bool enable);

    bool operator==(const StepData&) const = default;
};

class LevelDesign : public BehaviourT<LevelDesign> {
  public:
    static constexpr int32_t VALUE_KEY = -2;
    static constexpr int32_t VALUE_STAR = -3;
    static constexpr int32_t VALUE_GIFT = -4;

    // Replaces every row of levelData with the script of this level. Deterministic.
    static void generateLevel(std::vector<StepData>& levelData, int level, int playCount);
    // The marketing variant of the script; `normal` false adds extra 2s to many rows.
    static void generateLevelMkt(std::vector<StepData>& levelData, int level, bool normal);

    // 1.0 times the factor of every level from 1 up to `level`, multiplied in single precision in that
    // order; 1.0 for levels below 1. Unbounded: it reaches +inf in the high 200s.
    static float getXByLevel(int level, int playCount);
    // Twice the multiplier, in single precision: the bomb's damage before truncation.
    static float getBombValue(int level, int playCount);

    // The number of a runner of raw value `raw` at multiplier currentX: ceil(currentX * raw) computed in
    // single precision. The multiplier has no cap, so the product leaves the 32-bit range in late levels
    // (the big boss around level 50, raw 1 around level 60); such a number saturates at INT32_MAX
    // (INT32_MIN for a negative product) instead of wrapping, and a NaN product gives 0.
    static int32_t runnerNumber(float currentX, int32_t raw);

  private:
    // The factor that level `level` adds to the multiplier.
    static float xPerLevel(int level, int playCount);
};

}  // namespace mv
