// Level completion: runners glide into their cells; an empty ground clears the level with a reward
// pattern of stars and keys, the win popup and the next level.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "anim/move_component.h"
#include "board/board_manager.h"
#include "level/level_design.h"
#include "pieces/running_block.h"
#include "platform/log.h"
#include "platform/saturating.h"
#include "platform/scene.h"
#include "save/playback_data.h"
#include "services/ads_manager.h"
#include "ui/ui_manager.h"

namespace mv {

namespace {
// One reward cell: a key if the flag is set, otherwise a star. The order of pieces within a
// pattern is also the order in which rewardSequence drops them.
struct RewardPiece {
    int row;
    int col;
    bool key;
};

// The seven reward patterns, each mirror-symmetric about column 3, columns in order.
const std::array<std::vector<RewardPiece>, 7>& rewardPatterns() {
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    // The first pattern has 20 pieces with two keys, at row 6, columns 2 and 4; each of the others
    // has a single key in column 3.
    static const std::array<std::vector<RewardPiece>, 7> patterns = {{
        {{1, 0, false}, {2, 0, false}, {3, 0, false}, {4, 0, false}, {6, 0, false},
         {1, 2, false}, {2, 2, false}, {3, 2, false}, {4, 2, false}, {6, 2, true},
         {1, 4, false}, {2, 4, false}, {3, 4, false}, {4, 4, false}, {6, 4, true},
         {1, 6, false}, {2, 6, false}, {3, 6, false}, {4, 6, false}, {6, 6, false}},
        {{1, 0, false}, {3, 0, false}, {5, 0, false}, {2, 1, false}, {4, 1, false}, {6, 1, false},
         {1, 2, false}, {3, 2, false}, {5, 2, false}, {2, 3, false}, {4, 3, true},  {6, 3, false},
         {1, 4, false}, {3, 4, false}, {5, 4, false}, {2, 5, false}, {4, 5, false}, {6, 5, false},
         {1, 6, false}, {3, 6, false}, {5, 6, false}},
        {{1, 0, false}, {2, 0, false}, {3, 0, false}, {2, 1, false}, {3, 1, false}, {4, 1, false},
         {3, 2, false}, {4, 2, false}, {5, 2, false}, {4, 3, false}, {5, 3, false}, {6, 3, true},
         {3, 4, false}, {4, 4, false}, {5, 4, false}, {2, 5, false}, {3, 5, false}, {4, 5, false},
         {1, 6, false}, {2, 6, false}, {3, 6, false}},
        {{2, 0, false}, {3, 0, false}, {2, 1, false}, {3, 1, false}, {4, 1, false}, {5, 1, false},
         {2, 2, false}, {4, 2, false}, {5, 2, false}, {6, 2, false}, {2, 3, false}, {3, 3, false},
         {5, 3, true},  {2, 4, false}, {4, 4, false}, {5, 4, false}, {6, 4, false}, {2, 5, false},
         {3, 5, false}, {4, 5, false}, {5, 5, false}, {2, 6, false}, {3, 6, false}},
        {{3, 0, false},
         {2, 1, false},
         {4, 1, false},
         {3, 2, false},
         {1, 2, false},
         {5, 2, false},
         {2, 3, false},
         {4, 3, true},
         {0, 3, false},
         {6, 3, false},
         {3, 4, false},
         {1, 4, false},
         {5, 4, false},
         {2, 5, false},
         {4, 5, false},
         {3, 6, false}},
        {{5, 0, false}, {6, 1, false}, {5, 1, false}, {4, 1, false}, {6, 2, false}, {5, 2, false},
         {4, 2, false}, {3, 2, false}, {6, 3, true},  {5, 3, false}, {4, 3, false}, {3, 3, false},
         {2, 3, false}, {6, 4, false}, {5, 4, false}, {4, 4, false}, {3, 4, false}, {6, 5, false},
         {5, 5, false}, {4, 5, false}, {5, 6, false}},
        {{3, 0, false},
         {3, 1, false},
         {2, 1, false},
         {4, 1, false},
         {1, 2, false},
         {5, 2, false},
         {3, 3, true},
         {1, 3, false},
         {5, 3, false},
         {0, 3, false},
         {6, 3, false},
         {1, 4, false},
         {5, 4, false},
         {3, 5, false},
         {2, 5, false},
         {4, 5, false},
         {3, 6, false}},
    }};
    return patterns;
}

// Built as the program loads, not in the frame of the first win.
[[maybe_unused]] const bool rewardPatternsBuilt = (rewardPatterns(), true);
}  // namespace

// Called by nextStep once the runners have their new cells in mapRunning; here the nodes catch up
// with the map. A ground with any piece left, even a pickup, is saved and play goes on; an empty
// one starts the reward.
void BoardManager::checkFinishLevel() {
    bool any = false;
    for (int r = 0; r < MAX_HEIGHT; ++r) {
        for (int c = 0; c < MAX_WIDTH; ++c) {
            RunningBlock* b = runnerAt(r, c);
            if (!b) continue;
            any = true;
            // Runners that have just entered were left inactive above the ground by addPreRunner
            // and become visible here, as they begin to glide in.
            b->node().setActive(true);
            if (auto* mc = b->node().get<MoveComponent>())
                mc->moveTo(mapRunningSlot[r][c]->position(), 0.2f, MoveComponent::EASE_OUTBACK);
            else
                b->node().setPosition(mapRunningSlot[r][c]->position());
        }
    }
    if (any) {
        checkAlert();
        saveData("");
        return;
    }

    hideTutorial();
    scene().playSound(SoundId::LevelCleared, level);
    // Holds back the next rows while reward pieces stand on the ground. The nextTurn call inside
    // nextLevel lowers it to 1, the following one to 0, and the third lets a row through. If the
    // ground is empty, nextTurn drops the delay at once.
    delayTurn = 2;
    logLine("set DelayTurn {}", 2);
    locking4(5.0f);
    doSmthAfter(0.7f, [this] { rewardSequence(); });
    announce([](BoardListener& l) { l.onLevelCleared(); });
}

// Schedules the whole reward up front: the pieces, the step to the next level and the win popup
// are separate timers counted from this moment.
void BoardManager::rewardSequence() {
    // The old boss path goes along with its drawn lines, so that neither carries over into the
    // next level.
    bossPath.clear();
    if (Node* lines = lineContainer()) scene().destroyChildren(*lines);

    // Level 1 has a fixed pattern. Later levels take the remainder of a random number, so a draw
    // of 10 gives pattern 3.
    const int pattern = level == 1 ? 0 : scene().random().range(0, 10000) % 7;
    logLine("Reward type {}", pattern);

    float t = 0.0f;
    for (const RewardPiece& piece : rewardPatterns()[static_cast<size_t>(pattern)]) {
        // Pieces land a tenth of a second apart: 20 pieces put the last at 2.0 s, and t keeps that
        // time for the change of level.
        t += 0.1f;
        doSmthAfter(t, [this, piece] {
            // The same number serves as value and type, since a pickup carries no count of its
            // own.
            const double raw = piece.key ? LevelDesign::VALUE_KEY : LevelDesign::VALUE_STAR;
            // Mind the argument order: generateBlockTo takes the row first, generateNormalPath the
            // column. The path is added here because generateBlockTo sets none, and nextStep needs
            // one to move the piece.
            if (RunningBlock* b = generateBlockTo(piece.row, piece.col, raw, raw, true))
                b->generateNormalPath(piece.col, piece.row);
        });
    }
    // The first piece lands 0.1 s in; the pattern is complete at the time of its last piece.
    doSmthAfter(t, [this] {
        // Saving after nextLevel makes the save hold the new level together with the reward pieces
        // on the ground.
        nextLevel();
        saveData("");
    });
    // The popup does not wait for the pattern: the shortest has 16 pieces and ends at 1.6 s, so
    // the popup opens while pieces are still landing and before the level number has changed.
    doSmthAfter(0.35f, [this] {
        if (ui) ui->showWiningPopup(ads() && ads()->canShowRewarded());
    });
}

// The order matters: the level is raised first because currentX and the rows are both computed
// from it, and both must be ready before nextTurn, which may already build runners from them.
void BoardManager::nextLevel() {
    logLine("nextLevel");
    if (PlaybackData* rec = playback()) rec->onReset();
    updateStart4Playback();
    level = addSaturated(level, 1);
    if (ui) ui->onLevelChange(level);
    keyMissCount = 0;
    currentX = LevelDesign::getXByLevel(level, playTime);
    logLine("currentX {}", currentX);
    // Zero means that no row has been drawn yet. nextTurn raises it only when it lets a row
    // through, so it can stay zero during the reward delay.
    turn = 0;
    if (ui) ui->onTurnChange(0);
    LevelDesign::generateLevel(levelData, level, playTime);
    nextTurn();
    updateBottomButtons();
    announce([](BoardListener& l) { l.onNextLevel(); });
}

}  // namespace mv
