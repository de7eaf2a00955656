// The turn cycle: shooters fire, the next level row becomes waiting runners, every runner steps.
#include <algorithm>
#include <array>
#include <cmath>

#include "board/board_manager.h"
#include "level/level_design.h"
#include "pieces/running_block.h"
#include "pieces/shooting_block.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/saturating.h"
#include "platform/scene.h"
#include "save/playback_data.h"
#include "services/ads_manager.h"
#include "ui/number_format.h"
#include "ui/ui_manager.h"

namespace mv {

// Fires the slotted shooters together, then starts the wait for the turn to end.
void BoardManager::startFire() {
    for (auto& row : mapShooting)
        for (auto& s : row)
            if (ShootingBlock* sb = s.get()) sb->startFire();
    waitNextTurn(1.0f);
    if (playTime == 1 && level == 1 && turn == MAX_TUTORIALTURN - 2) {
        // Set after waitNextTurn, so the longer wait is the one that stands; it leaves room for
        // the tutorial reward that appears half a second in.
        waitNextTurnTime = 2.3f;
        doSmthAfter(0.5f, [this] { generateTutorialReward(); });
    }
}

// Draws the next level row into listPreRunner. Those runners are not on the ground yet; nextStep
// gives them their cells.
void BoardManager::nextTurn() {
    // In a replay no rows are drawn here, so no random columns are picked either.
    if (isDieenx) return;

    if (delayTurn >= 0) {
        int occupied = 0;
        for (int r = 0; r < MAX_HEIGHT; ++r)
            for (int c = 0; c < MAX_WIDTH; ++c)
                if (runnerAt(r, c)) ++occupied;
        if (occupied > 0) {
            // Starting from 2, two calls with pieces on the ground return here; the third reaches
            // -1 and goes on to draw a row. At -1 the whole check is skipped.
            --delayTurn;
            if (delayTurn >= 0) return;
        } else {
            delayTurn = -1;
        }
    }

    listPreRunner.clear();
    turn = addSaturated(turn, 1);
    if (ui) ui->onTurnChange(turn);

    // The columns no runner of this row has taken yet, in order (a turn's work takes no heap room).
    std::array<int, MAX_WIDTH> freeColumns{};
    size_t freeCount = 0;
    for (int c = 0; c < MAX_WIDTH; ++c) freeColumns[freeCount++] = c;

    if (playTime <= 1 && level <= 1 && turn <= 13) {
        nextTurnTutorial();
        // Tutorial turns use up a level row each, so that the level data stays in step with the
        // turn number.
        if (!levelData.empty()) levelData.erase(levelData.begin());
        return;
    }

    if (!levelData.empty()) {
        // The row is moved out before it is erased, so the later edits touch this copy only. From
        // here on levelData holds just the rows still to come.
        StepData row = std::move(levelData.front());
        levelData.erase(levelData.begin());
        if (row.hasSuggestBomb) {
            showSuggestBomb();
            isBombFree = true;
        } else {
            hideSuggestBomb();
            isBombFree = false;
        }
        if (row.hasFixPosition) {
            // In a fixed row the index is the column, and zero leaves that column empty.
            for (size_t c = 0; c < row.fixPositionData.size(); ++c)
                if (row.fixPositionData[c] != 0) addPreRunner(static_cast<int>(c), row.fixPositionData[c]);
        } else {
            // Relief for first-time players who keep missing keys: drop the row's largest runner.
            if (!levelData.empty() && playTime == 1 && level >= 2 && keyMissCount > 3.0f) {
                logLine("reduceBlock");
                if (row.data.size() >= 2) {
                    // Only values of 1 or more compete, so keys and stars are never dropped. On a
                    // tie the later one goes: 3, 8, 8 removes the last 8. A row with a single such
                    // value keeps it.
                    int maxIndex = -1;
                    int positives = 0;
                    for (size_t i = 0; i < row.data.size(); ++i) {
                        if (row.data[i] < 1) continue;
                        ++positives;
                        if (maxIndex < 0 || row.data[i] >= row.data[static_cast<size_t>(maxIndex)])
                            maxIndex = static_cast<int>(i);
                    }
                    if (positives >= 2) row.data.erase(row.data.begin() + maxIndex);
                    logLine("reduceBlock at {}", maxIndex);
                }
            }
            // Relief fades while no shooter waits. A miss count of 4 thins this row and falls to
            // 3.5, which thins the next one and falls to 3.0, no longer above the limit.
            if (!preShooter) keyMissCount -= 0.5f;
            for (int v : row.data) {
                if (freeCount == 0) break;  // a row never holds more values than columns
                // Bosses take index 3 of the columns still free, which is column 3 only as long as
                // columns 0 to 3 are all untaken. Other values take a random free column.
                size_t index =
                    v >= MIN_BOSS_VALUE
                        ? 3
                        : static_cast<size_t>(scene().random().range(0, static_cast<int>(freeCount)));
                if (index >= freeCount) index = freeCount - 1;
                const int column = freeColumns[index];
                // Closes the gap and keeps the order: taking index 1 from 0, 1, 2, 3 leaves 0, 2,
                // 3. No column can be drawn twice in one row.
                std::copy(freeColumns.begin() + static_cast<long>(index) + 1,
                          freeColumns.begin() + static_cast<long>(freeCount),
                          freeColumns.begin() + static_cast<long>(index));
                --freeCount;
                addPreRunner(column, v);
            }
        }
    }

    if (playTime == 1 && turn == MAX_TUTORIALTURN && level == 1) {
        if (ui) {
            ui->hideTutorialBoard(true);
            if (MARKETINNG_MODE) {
                ui->showButtonBomb();
                ui->showButtonInstantShooter();
                ui->showButtonStar();
            }
        }
        clearTutorial();
        if (Node* lines = lineContainer()) scene().destroyChildren(*lines);
    }
}

// Prepares one waiting runner. A column where another waiting runner is about to enter is skipped,
// so the first one keeps it. The path has to exist before the runner joins the list, because this
// check reads its next position.
void BoardManager::addPreRunner(int col, int count) {
    for (auto& w : listPreRunner)
        if (RunningBlock* rb = w.get(); rb && rb->getNextPos().col == col) return;

    Node* n = createRunningBlock(count);
    if (!n) return;
    RunningBlock* runner = n->get<RunningBlock>();
    runner->setManager(this);
    // The same limit as in createRunningBlock, so a node built as a big boss is also the one that
    // gets a boss path and its drawn line.
    if (count > MIN_BOSS_VALUE) {
        runner->generateBossPath();
        showBossPath(runner->path);
    } else {
        runner->generateNormalPath(col);
    }
    runner->setRawType(count);
    // The raw value decides the kind of runner, while the number it carries is worked out from
    // that value and the level's currentX.
    runner->setCount(LevelDesign::runnerNumber(currentX, count));
    runner->levelRow = turn;
    listPreRunner.emplace_back(runner);
    n->setActive(false);
    // Waits hidden one unit behind the last row, so that checkFinishLevel can show it gliding in
    // from outside the ground.
    n->setPosition(mapRunningSlot[MAX_HEIGHT - 1][static_cast<size_t>(col)]->position() + Vec3(0, 0, 1));
}

namespace {
int recordValue(const RunningBlock& r) {
    return toInt32(r.value > 0 ? r.value : r.rawType);
}
}  // namespace

// Moves the ground one step: it lifts all runners off their cells, sets them down on their
// targets, lets the waiting row enter, then has checkFinishLevel move the nodes.
void BoardManager::nextStep() {
    if (isDieenx) return;
    logLine("NextStep");
    PlaybackData* rec = playback();

    // Moving in two passes keeps a runner from landing on a cell that has not been scanned yet,
    // where it would be met a second time or overwrite its neighbour. One entry per cell is the
    // most this can hold.
    std::array<RunningBlock*, MAX_HEIGHT * MAX_WIDTH> movingRoom{};
    size_t movingCount = 0;
    bool dead = false;
    for (int row = 0; row < MAX_HEIGHT && !dead; ++row) {
        for (int col = 0; col < MAX_WIDTH; ++col) {
            RunningBlock* r = runnerAt(row, col);
            if (!r) continue;
            const GridPos p = r->getNextPos();
            // Row -1 means that the path leads off the ground. A pickup may leave this way; any
            // other piece ends the game.
            if (p.row == -1) {
                const int raw = static_cast<int>(r->rawType);
                if (raw != LevelDesign::VALUE_GIFT && raw != LevelDesign::VALUE_KEY &&
                    raw != LevelDesign::VALUE_STAR) {
                    logLine("Game Over {}", plainNumber(r->rawType));
                    dead = true;
                    // The runner that broke through keeps its cell, where gameOver looks for it in
                    // row 0. The runners not yet scanned have not stepped.
                    break;
                }
                // These misses feed the relief in nextTurn, which begins once the count is above
                // 3.
                if (raw == LevelDesign::VALUE_KEY) keyMissCount += 1;
                mapRunning[row][col].reset();
                removeAndCache(r->node());
                if (rec) rec->removeRunner(row, col);
            } else {
                movingRoom[movingCount++] = r;
                // Uses up the step just read, so the next call sees the one after it.
                r->removeNextPos();
                r->setTargetPos(p);
                mapRunning[row][col].reset();
                if (rec) rec->moveRunner(row, col, p.row, p.col);
            }
        }
    }

    // Two runners can aim at one cell (a boss path crossing a column). The later one in scan order
    // takes the cell; the other is taken off the board like a piece displaced by an entering one, so
    // that no runner is ever left in the scene without a cell.
    auto placeMoving = [&] {
        for (size_t i = 0; i < movingCount; ++i) {
            RunningBlock* r = movingRoom[i];
            const GridPos t = r->getTargetPos();
            if (RunningBlock* occupant = runnerAt(t.row, t.col); occupant && occupant != r) {
                removeAndCache(occupant->node());
                if (rec) rec->removeRunner(t.row, t.col);
            }
            mapRunning[t.row][t.col] = Ref<RunningBlock>(r);
        }
    };

    if (dead) {
        // The runners that already stepped in this scan keep their new cells, so that a revive
        // finds the whole board.
        placeMoving();
        gameOver();
        return;
    }
    placeMoving();

    // Entering runners come last and therefore win their cell over a runner that has just stepped
    // into it. One without a valid entry position goes back to the cache.
    for (auto& w : listPreRunner) {
        RunningBlock* r = w.get();
        if (!r) continue;
        const GridPos p = r->getNextPos();
        r->removeNextPos();
        if (p.row < 0 || p.col < 0) {
            removeAndCache(r->node());
            continue;
        }
        if (RunningBlock* occupant = runnerAt(p.row, p.col)) {
            removeAndCache(occupant->node());
            if (rec) rec->removeRunner(p.row, p.col);
        }
        mapRunning[p.row][p.col] = Ref<RunningBlock>(r);
        if (rec) rec->addRunner(recordValue(*r), p.row, p.col);
    }
    listPreRunner.clear();

    // Must follow the entering row: a ground emptied by the step but refilled by waiting runners
    // is not a cleared level.
    checkFinishLevel();
}

// Announces the breakthrough first and the game over at the end of the call; the popup itself
// follows only 1.5 s later.
void BoardManager::gameOver() {
    gameOver_ = true;
    scene().playSound(SoundId::GameOver, level);
    announce([](BoardListener& l) { l.onBreakthrough(); });

    for (int c = 0; c < MAX_WIDTH; ++c) {
        RunningBlock* r = runnerAt(0, c);
        // Only numbered runners in row 0 jump, not pickups. Each goes to the front slot of its own
        // column, so that slot row needs as many slots as the ground has columns.
        if (!r || r->rawType <= 0 || listSlot.empty()) continue;
        const Vec3 slotPos = listSlot[0][static_cast<size_t>(c)]->position();
        r->startJump(slotPos, 0.3f);
        // The effect starts as the 0.3 s jump ends. The position is captured by value, so it does
        // not depend on the runner still being there.
        doSmthAfter(0.3f, [this, slotPos] {
            spawnEffect(jumpEffectTemplate.get(), slotPos + Vec3(0, 0.1f, 0), 10.0f);
        });
    }

    // Written and flushed before the popup delay, so that leaving the game during that time does
    // not bring the old flag back.
    prefs().setInt("hasData", 0);
    prefs().flush();
    locking4(5.0f);

    doSmthAfter(1.5f, [this] {
        AdsManager* a = ads();
        if (ui) {
            // The ad is checked when the popup opens, not when the game ends, so one that becomes
            // ready in between still allows a revive.
            if (a && a->canShowRewarded())
                ui->showRevive();
            else
                ui->showGameOver();
        }
    });
    announce([](BoardListener& l) { l.onGameOver(); });
}

// Collects the columns with a numbered runner in rows 0 to 2, the three closest to the shooters.
// Pickups have no positive value and raise no alert.
void BoardManager::checkAlert() {
    std::array<int, MAX_WIDTH> columns{};
    size_t count = 0;
    for (int c = 0; c < MAX_WIDTH; ++c) {
        for (int r = 0; r <= 2; ++r) {
            RunningBlock* b = runnerAt(r, c);
            if (b && b->value > 0) {
                columns[count++] = c;
                // One runner is enough, so each column is listed once at most and the array cannot
                // overflow.
                break;
            }
        }
    }
    // An empty result is passed on as well, as nullopt, so the display is told when no column is
    // in danger any more. The span points into a local array and is valid only during the call.
    if (ui) {
        if (count == 0)
            ui->showAlertAt(std::nullopt);
        else
            ui->showAlertAt(std::span<const int>(columns.data(), count));
    }
    checkNeedBombing();
}

}  // namespace mv
