#pragma once
// Counters that stop at the int limits instead of wrapping round: a store may hold a counter at its
// limit, and one more level, star or turn must not turn it negative.
#include <limits>

namespace mv {

inline int addSaturated(int a, int b) {
    int sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min();
}

}  // namespace mv
