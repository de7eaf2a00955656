#pragma once
// The big boss's winding paths across the run ground, and the line pieces that draw one.
#include <cstddef>
#include <span>
#include <vector>

#include "platform/math.h"
#include "platform/random.h"

namespace mv {

inline constexpr int BOSS_PATH_PATTERN_COUNT = 6;

// Pattern 0 ... 5, (row, column) from the entry cell (6, 3) down to row 0. Throws std::out_of_range for
// any other pattern number.
const std::vector<GridPos>& bossPathPattern(int pattern);

// Draws n from 1 ... 99 and returns the points of pattern n % 6 (patterns 1-3 come up 17 times in 99,
// the others 16).
const std::vector<GridPos>& drawBossPath(Random& rng);

// One line piece of a drawn path: placed at the cell of point pointIndex, turned about the vertical
// axis by angle degrees (0 toward column + 1, 180 toward column - 1, 90 toward row - 1, -90 toward
// row + 1).
struct BossPathPiece {
    int pointIndex;
    float angle;
    bool operator==(const BossPathPiece&) const = default;
};

// The pieces of a path: one coming in from above the entry row at the first point, one per step toward
// the next point, one going out past row 0 at the last point. Diagonal steps (only a restored game can
// hold one) get no piece. An empty path gives none.
std::vector<BossPathPiece> bossPathPieces(std::span<const GridPos> path);
// The same into `out`, keeping its room (the board draws a path for every big boss).
void bossPathPiecesInto(std::span<const GridPos> path, std::vector<BossPathPiece>& out);

}  // namespace mv
