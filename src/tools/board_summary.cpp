/*
 * Turns a live board into plain values by scanning its slots through const accessors, so the board
 * is left as it was. describeBoard gives the JSON picture, pressureOf weighs the runners against
 * the shooters, and breakthroughOf looks at row 0 alone. The three share no state and can be
 * called in any order. The last two count a runner only when its rawType is above 0, which leaves
 * out keys, stars and gifts.
 */
#include "tools/board_summary.h"

#include <algorithm>

#include "board/board_manager.h"
#include "pieces/running_block.h"
#include "pieces/shooting_block.h"

namespace mv {

nlohmann::json describeBoard(const BoardManager& b) {
    nlohmann::json ground = nlohmann::json::array();
    for (int r = 0; r < BoardManager::MAX_HEIGHT; ++r) {
        nlohmann::json row = nlohmann::json::array();
        for (int c = 0; c < BoardManager::MAX_WIDTH; ++c) {
            const RunningBlock* p = b.runnerAt(r, c);
            if (!p)
                row.push_back(nullptr);
            else if (p->rawType == -2)
                row.push_back("key");
            else if (p->rawType == -3)
                row.push_back("star");
            else if (p->rawType == -4)
                row.push_back("gift");
            else
                row.push_back(p->value);
        }
        ground.push_back(row);
    }
    nlohmann::json shooters = nlohmann::json::array();
    for (int r = 0; r < 2; ++r) {
        nlohmann::json row = nlohmann::json::array();
        for (int c = 0; c < BoardManager::MAX_WIDTH; ++c) {
            const ShootingBlock* s = b.shooterAt(r, c);
            row.push_back(s ? nlohmann::json(s->count) : nlohmann::json(nullptr));
        }
        shooters.push_back(row);
    }
    const ShootingBlock* w = b.preShooterBlock();
    return {{"ground", ground},
            {"shooters", shooters},
            {"waiting", w ? nlohmann::json(w->count) : nlohmann::json()}};
}

double BoardPressure::ratio() const {
    if (runnerTotal <= 0) return 0;
    // With no firepower there is nothing to divide by, so the total itself is returned, as if a
    // volley did 1 damage: 30 against 12 gives 2.5, 30 against 0 gives 30.
    return firepower > 0 ? runnerTotal / firepower : runnerTotal;
}

BoardPressure pressureOf(const BoardManager& b) {
    BoardPressure p;
    // The scan goes from the far row inwards, so nearestRow is overwritten with ever smaller rows:
    // runners on rows 5 and 2 leave 2.
    for (int r = BoardManager::MAX_HEIGHT - 1; r >= 0; --r)
        for (int c = 0; c < BoardManager::MAX_WIDTH; ++c)
            if (const RunningBlock* rb = b.runnerAt(r, c); rb && rb->rawType > 0) {
                p.runnerTotal += rb->value;
                p.nearestRow = r;
            }
    // A bulletCount below 0 counts as 0, so it cannot take away from the other shooters' damage.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < BoardManager::MAX_WIDTH; ++c)
            if (const ShootingBlock* s = b.shooterAt(r, c))
                p.firepower += s->bulletValue * std::max(0, s->bulletCount);
    return p;
}

std::optional<Breakthrough> breakthroughOf(const BoardManager& b) {
    for (int c = 0; c < BoardManager::MAX_WIDTH; ++c)
        if (const RunningBlock* rb = b.runnerAt(0, c); rb && rb->rawType > 0)
            return Breakthrough{c, rb->value, rb->levelRow};
    return std::nullopt;
}

}  // namespace mv
