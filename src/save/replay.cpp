// The replay of a record: one segment per key press in the development editor. Nothing moves on its
// own in replay mode; the shooters still fire and their bullets still hit as in play.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "actions/action_helpers.h"
#include "board/board_manager.h"
#include "pieces/running_block.h"
#include "pieces/shooting_block.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "save/playback_data.h"
#include "ui/number_format.h"

namespace mv {

using actions::mover;
using actions::slotNode;

namespace {

// Numbers an action of each code carries, its code included; 0 for a code the replay does not know.
size_t actionLength(int32_t code) {
    switch (code) {
        case PlaybackData::MOVE_SHOOTER:
        case PlaybackData::MOVE_RUNNER:
            return 5;
        case PlaybackData::ADD_SHOOTER:
        case PlaybackData::ADD_RUNNER:
            return 4;
        case PlaybackData::BOMBARD:
            return 1;
        case PlaybackData::REMOVE_RUNNER:
            return 3;
        case PlaybackData::INSTANTSHOOTER:
            return 2;
        default:
            return 0;
    }
}

bool onGround(int row, int col) {
    return row >= 0 && row < BoardManager::MAX_HEIGHT && col >= 0 && col < BoardManager::MAX_WIDTH;
}

// What a runner is recorded as: its number, or a pickup's raw value.
int32_t recordedValue(const RunningBlock& r) {
    return toInt32(r.value > 0 ? r.value : r.rawType);
}

// A recorded shooter. A piece recorded again where the same piece stands is that piece (the record of
// a resumed game lists its starting board twice); a different one takes the place, never a second
// piece beside it. After the first move the only shooters recorded into a slot are the waiting ones
// that collected keys send there: the waiting shooter goes, as it did in the play.
void replayShooter(BoardManager& board, int32_t pow, int32_t row, int32_t col, bool afterMove) {
    if (row == -1 || col == -1) {
        if (ShootingBlock* waiting = board.preShooterBlock()) {
            if (waiting->getPower() == pow) return;
            board.scene().destroy(waiting->node());
            board.preShooter.reset();
        }
        board.addPreShooter(pow);
        return;
    }
    if (!slotNode(board, row, col)) return;
    if (afterMove && board.preShooterBlock()) {
        if (ShootingBlock* occupant = board.shooterAt(row, col)) board.scene().destroy(occupant->node());
        ShootingBlock* waiting = board.preShooterBlock();
        if (waiting->getPower() != pow) waiting->setCount(pow);
        board.putWaitingShooterInSlot(row, col);
        return;
    }
    if (ShootingBlock* standing = board.shooterAt(row, col); standing && standing->getPower() == pow) return;
    board.addShooterTo(pow, row, col);
}

// A recorded piece on the ground, by the same rule: the same piece standing there is that piece.
void replayRunner(BoardManager& board, int32_t value, int32_t row, int32_t col) {
    if (RunningBlock* standing = board.runnerAt(row, col); standing && recordedValue(*standing) == value)
        return;
    board.generateBlockTo(row, col, value, value, true);
}

}  // namespace

void PlaybackData::update(float /*dt*/) {
    const InputSnapshot& in = scene().input();
    if (in.isEditor && in.keyDown(Key::Space)) dieenx();
}

void PlaybackData::dieenx() {
    if (step.empty()) return;
    const std::vector<std::vector<int32_t>> segment = std::move(step.front());
    step.erase(step.begin());

    BoardManager* board = node().get<BoardManager>();
    if (!board) return;
    for (const auto& a : segment) {
        if (a.empty()) continue;
        const int32_t code = a[0];
        const size_t needed = actionLength(code);
        if (needed == 0) continue;
        if (a.size() < needed) {
            // A hand-edited or cut-off record; reading on would go past the action's numbers.
            logLine("PlayBack skips action {}: {} numbers, {} needed", code, a.size(), needed);
            continue;
        }
        switch (code) {
            case MOVE_SHOOTER:
                logLine("PlayBack move shooter {} {} {} {}", a[1], a[2], a[3], a[4]);
                board->fakeTouchMoveShooter(a[1], a[2], a[3], a[4]);
                replayedMove_ = true;
                break;
            case ADD_SHOOTER:
                replayShooter(*board, a[1], a[2], a[3], replayedMove_);
                break;
            case BOMBARD:
                board->doBomb();
                break;
            case INSTANTSHOOTER:
                // The board's current power decides the shooter, as when it was bought.
                board->instantAddShooter();
                break;
            case ADD_RUNNER:
                replayRunner(*board, a[1], a[2], a[3]);
                break;
            case MOVE_RUNNER:
                logLine("PlayBack move runner {} {} {} {}", a[1], a[2], a[3], a[4]);
                board->fakeMoveRunner(a[1], a[2], a[3], a[4]);
                break;
            case REMOVE_RUNNER:
                board->fakeRemoveRunner(a[1], a[2]);
                break;
            default:
                break;
        }
    }
}

void BoardManager::fakeTouchMoveShooter(int fromR, int fromC, int toR, int toC) {
    Node* shooter = nullptr;
    if (fromR == -1 || fromC == -1) {
        shooter = preShooter.get();
    } else if (ShootingBlock* s = shooterAt(fromR, fromC)) {
        shooter = &s->node();
    }
    Node* target = slotNode(*this, toR, toC);
    if (!shooter || !target) {
        logLine("PlayBack finds no shooter move from {} {} to {} {}", fromR, fromC, toR, toC);
        return;
    }
    // The imitated pick-up: a refused drop puts the shooter back where it started, not where the last
    // real pick-up happened to be.
    downTouchObjectPos = shooter->position();
    const NodeRef held(shooter);
    mover(*shooter)
        .moveTo(target->position() + Vec3(0, 1.5f, 0), 0.3f, MoveComponent::EASE_NONE)
        .setEndAction([this, held] {
            Node* n = held.get();
            if (!n) return;
            touchObject = n;
            onTouchEnded(Vec2(0, 0));
        });
}

void BoardManager::fakeMoveRunner(int fromR, int fromC, int toR, int toC) {
    RunningBlock* r = runnerAt(fromR, fromC);
    if (!r) return;
    if (!onGround(toR, toC)) {
        logLine("PlayBack finds no cell {} {} for the runner of {} {}", toR, toC, fromR, fromC);
        return;
    }
    // Emptied first, so that a step onto its own cell keeps the piece.
    mapRunning[static_cast<size_t>(fromR)][static_cast<size_t>(fromC)].reset();
    mapRunning[static_cast<size_t>(toR)][static_cast<size_t>(toC)] = Ref<RunningBlock>(r);
    mover(r->node()).moveTo(mapRunningSlot[static_cast<size_t>(toR)][static_cast<size_t>(toC)]->position(),
                            0.2f, MoveComponent::EASE_NONE);
}

void BoardManager::fakeRemoveRunner(int row, int col) {
    if (!onGround(row, col)) return;
    if (RunningBlock* r = runnerAt(row, col)) removeAndCache(r->node());
    mapRunning[static_cast<size_t>(row)][static_cast<size_t>(col)].reset();
}

}  // namespace mv
