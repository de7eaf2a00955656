#pragma once
// Board sizes and thresholds the level code needs without pulling in the board itself; the board
// exposes the same values as its static members.

namespace mv {

inline constexpr int MIN_BOSS_VALUE = 30;
inline constexpr int MAX_WIDTH = 7;
inline constexpr int MAX_HEIGHT = 7;
inline constexpr int MAX_TUTORIALTURN = 14;

}  // namespace mv
