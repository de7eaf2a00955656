/*
 * Holds six fixed routes across the grid and turns a route into the angled line pieces that draw
 * it. A draw maps a random number onto the constant table and hands out a reference into it, so no
 * points are copied. The piece builder takes whatever path it is given, not just a table entry,
 * and both of its forms run the same loop.
 */
#include "level/boss_path.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

namespace mv {

namespace {

// clang-format off
const std::array<std::vector<GridPos>, BOSS_PATH_PATTERN_COUNT> PATTERNS = {{
    {{6, 3}, {5, 3}, {5, 4}, {5, 5}, {4, 5}, {4, 4}, {3, 4}, {3, 3}, {3, 2}, {2, 2}, {2, 3}, {1, 3}, {0, 3}},
    {{6, 3}, {5, 3}, {5, 2}, {5, 1}, {4, 1}, {4, 2}, {3, 2}, {3, 3}, {3, 4}, {2, 4}, {2, 3}, {1, 3}, {0, 3}},
    {{6, 3}, {5, 3}, {5, 4}, {5, 5}, {5, 6}, {4, 6}, {3, 6}, {3, 5}, {3, 4}, {2, 4}, {2, 3}, {1, 3}, {1, 2},
     {0, 2}},
    {{6, 3}, {5, 3}, {5, 2}, {4, 2}, {4, 3}, {4, 4}, {4, 5}, {4, 6}, {3, 6}, {3, 5}, {2, 5}, {1, 5}, {1, 4},
     {0, 4}},
    {{6, 3}, {5, 3}, {4, 3}, {4, 2}, {4, 1}, {3, 1}, {3, 2}, {3, 3}, {2, 3}, {2, 4}, {1, 4}, {1, 5}, {0, 5}},
    {{6, 3}, {5, 3}, {5, 4}, {4, 4}, {3, 4}, {3, 5}, {2, 5}, {2, 4}, {1, 4}, {1, 3}, {1, 2}, {1, 1}, {0, 1}},
}};
// clang-format on

}  // namespace

const std::vector<GridPos>& bossPathPattern(int pattern) {
    if (pattern < 0 || pattern >= BOSS_PATH_PATTERN_COUNT)
        throw std::out_of_range("no boss path pattern " + std::to_string(pattern));
    return PATTERNS[static_cast<size_t>(pattern)];
}

const std::vector<GridPos>& drawBossPath(Random& rng) {
    const int n = rng.range(1, 100);
    return bossPathPattern(n % BOSS_PATH_PATTERN_COUNT);
}

std::vector<BossPathPiece> bossPathPieces(std::span<const GridPos> path) {
    std::vector<BossPathPiece> pieces;
    bossPathPiecesInto(path, pieces);
    return pieces;
}

void bossPathPiecesInto(std::span<const GridPos> path, std::vector<BossPathPiece>& pieces) {
    pieces.clear();
    const int count = static_cast<int>(path.size());
    // Without this return the loop would still run once, for i = -1, and emit a piece for point 0,
    // which an empty path lacks.
    if (count == 0) return;
    // One piece per point plus the incoming one is the most there can be: 13 points give at most
    // 14.
    pieces.reserve(path.size() + 1);
    for (int i = -1; i < count; ++i) {
        float angle;
        // The last point is tested first, so a one-point path gets -90 then 90.
        if (i == count - 1) {
            angle = 90.0f;
        } else if (i == -1) {
            angle = -90.0f;
        } else {
            const GridPos a = path[static_cast<size_t>(i)];
            const GridPos b = path[static_cast<size_t>(i) + 1];
            if (b.row == a.row) {
                angle = b.col > a.col ? 0.0f : 180.0f;
            } else if (b.col == a.col) {
                // From (6, 3) to (5, 3) the row falls, giving 90; from (5, 3) to (5, 4) the column
                // grows, giving 0 above.
                angle = b.row < a.row ? 90.0f : -90.0f;
            } else {
                continue;  // a diagonal step has no piece
            }
        }
        // The incoming piece has i = -1 and is clamped to point 0, so it shares that index with
        // the piece that leaves the first point.
        pieces.push_back({std::max(i, 0), angle});
    }
}

}  // namespace mv
