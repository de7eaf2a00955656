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
                break;
            case ADD_SHOOTER:
                if (a[2] == -1 || a[3] == -1)
                    board->addPreShooter(a[1]);
                else
                    board->addShooterTo(a[1], a[2], a[3]);
                break;
            case BOMBARD:
                board->doBomb();
                break;
            case INSTANTSHOOTER:
                // The board's current power decides the shooter, as when it was bought.
                board->instantAddShooter();
                break;
            case ADD_RUNNER:
                board->generateBlockTo(a[2], a[3], a[1], a[1], true);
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
