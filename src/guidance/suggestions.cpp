// The hint on the first level of the first run: a player who keeps lifting board shooters while a
// new one waits is shown, now and then, where the waiting shooter should go.
#include <algorithm>
#include <vector>

#include "board/board_manager.h"
#include "pieces/running_block.h"
#include "pieces/shooting_block.h"
#include "platform/log.h"
#include "platform/saturating.h"

namespace mv {

namespace {

constexpr int kMaxSpacing = 4;

double slotCount(const BoardManager& b, int row, int col) {
    const ShootingBlock* s = b.shooterAt(row, col);
    return s ? s->getCount() : 0.0;
}

bool columnUnguarded(const BoardManager& b, int col) {
    return !b.shooterAt(0, col) && !b.shooterAt(1, col);
}

// The slot the waiting shooter is best dropped on, or none.
GridPos recommendedSlot(const BoardManager& b) {
    GridPos target = NO_POS;
    // First choice: a column with an enemy and no shooter at all; the highest such column wins.
    for (int j = 0; j < BoardManager::MAX_WIDTH; ++j) {
        if (!columnUnguarded(b, j)) continue;
        for (int i = 0; i < BoardManager::MAX_HEIGHT; ++i) {
            const RunningBlock* r = b.runnerAt(i, j);
            if (r && r->value > 0) {
                target = GridPos{0, j};
                break;
            }
        }
    }
    if (target.valid()) return target;
    // Otherwise: a column whose enemies outweigh its shooters and that still has a free slot.
    for (int j = 0; j < BoardManager::MAX_WIDTH; ++j) {
        const double defence = slotCount(b, 0, j) + slotCount(b, 1, j);
        double threat = 0;
        for (int i = 0; i < BoardManager::MAX_HEIGHT; ++i)
            if (const RunningBlock* r = b.runnerAt(i, j)) threat += r->value;
        if (threat <= defence) continue;
        if (!b.shooterAt(0, j))
            target = GridPos{0, j};
        else if (!b.shooterAt(1, j))
            target = GridPos{1, j};
    }
    return target;
}

}  // namespace

bool BoardManager::checkSuggestPreShooter() {
    if (level > 1 || playTime != 1 || !preShooter || preShooter == touchObject) return false;

    _mistakeCount = addSaturated(_mistakeCount, -1);
    if (_mistakeCount > 0) return false;

    // Not while a runner next to the shooters is stronger than its column: the lift may be the rescue.
    // The countdown stays spent, so the next lift is tested again at once.
    for (int c = 0; c < MAX_WIDTH; ++c) {
        const RunningBlock* r = runnerAt(0, c);
        if (r && slotCount(*this, 0, c) + slotCount(*this, 1, c) < r->value) return false;
    }

    _currentMistakeCount = std::min(_currentMistakeCount + 1, kMaxSpacing);
    _mistakeCount = _currentMistakeCount;
    return true;
}

void BoardManager::showSuggestPreShooter() {
    if (level == 1) {
        showSuggestText(
            false,
            [this] {
                hideSuggestText();
                hideTutorial();
            },
            "Don't miss the remain tower");
    }

    // Where the waiting shooter could go or merge.
    const ShootingBlock* waiting = preShooterBlock();
    for (int r = 0; r < static_cast<int>(mapShooting.size()); ++r) {
        for (int c = 0; c < MAX_WIDTH; ++c) {
            const ShootingBlock* s = shooterAt(r, c);
            if (!s || (waiting && s->getPower() == waiting->getPower())) canPushSlot.push_back(GridPos{r, c});
        }
    }

    const GridPos target = recommendedSlot(*this);
    logLine("target {} {}", target.row, target.col);
    if (target.valid()) {
        // Bring the recommendation to the front; the hand points at the first entry.
        for (int i = static_cast<int>(canPushSlot.size()) - 1; i >= 0; --i) {
            if (canPushSlot[static_cast<size_t>(i)] == target) {
                canPushSlot.erase(canPushSlot.begin() + i);
                canPushSlot.insert(canPushSlot.begin(), target);
            }
        }
    }

    if (level != 0) {
        // Shown, not enforced.
        if (!canPushSlot.empty()) moveTutorialHand(NO_POS, canPushSlot.front());
        canPushSlot.clear();
        canMovePos = GridPos{-2, -2};
    } else {
        canMovePos = NO_POS;
        showTutorial();
    }
}

void BoardManager::hideSuggestPreShooter() {
    hideSuggestText();
    hideTutorial();
}

}  // namespace mv
