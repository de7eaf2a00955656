#pragma once
// Small helpers shared by the player's actions and the guidance: tween access, slot positions and a
// safe float-to-int truncation.
#include <cmath>
#include <cstdint>
#include <limits>

#include "anim/move_component.h"
#include "board/board_manager.h"
#include "platform/node.h"

namespace mv::actions {

// The node's position tween. Every animated piece of the scene carries one; a node built without it
// gets one on first use, so the move still reaches its end instead of being lost.
inline MoveComponent& mover(Node& n) {
    if (auto* m = n.get<MoveComponent>()) return *m;
    return n.add<MoveComponent>();
}

inline Node* slotNode(const BoardManager& b, int row, int col) {
    if (row < 0 || col < 0 || row >= static_cast<int>(b.listSlot.size())) return nullptr;
    const auto& r = b.listSlot[static_cast<size_t>(row)];
    if (col >= static_cast<int>(r.size())) return nullptr;
    return r[static_cast<size_t>(col)].get();
}

inline Vec3 slotPosition(const BoardManager& b, int row, int col) {
    Node* s = slotNode(b, row, col);
    return s ? s->position() : Vec3(0, 0, 0);
}

// Truncates toward zero; values beyond the int range (the multiplier grows without bound, up to +inf)
// clamp to the nearest bound, and NaN gives 0.
inline int32_t truncToInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (v <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

}  // namespace mv::actions
