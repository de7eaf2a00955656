/*
 * Builds the board's grids from the scene's layout, runs the timers that lock the board and start
 * the next turn, and gives the board's other code its lookups for pieces, containers and stores.
 * Awake reads the layout first and then loads the game into the empty grids. After that, update
 * counts the timers down each frame, while acceptsTouch combines the two lock flags, the held
 * sequences and the UI into one answer.
 */
#include "board/board_manager.h"

#include <string>

#include "pieces/running_block.h"
#include "pieces/shooting_block.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/scene.h"
#include "save/playback_data.h"
#include "services/ads_manager.h"
#include "ui/ui_manager.h"

namespace mv {

// Only the pointer is kept, and a listener added twice is told twice.
void BoardManager::addListener(BoardListener& listener) {
    listeners_.push_back(&listener);
}

void BoardManager::removeListener(BoardListener& listener) {
    std::erase(listeners_, &listener);
}

void BoardManager::measureSlotsOnScreen() {
    const Camera& cam = scene().camera();
    // The bounds of both tables are checked, and a slot whose node is gone keeps its last measured
    // place.
    for (size_t r = 0; r < listSlot.size() && r < listSlotPosOnScreen.size(); ++r)
        for (size_t c = 0; c < listSlot[r].size() && c < listSlotPosOnScreen[r].size(); ++c)
            if (const Node* slot = listSlot[r][c].get()) listSlotPosOnScreen[r][c] = cam.worldToScreenPoint(slot->position());
}

void BoardManager::awake() {
    scene().targetFrameRate = 300;
    scene().cameraShakeEnabled = false;
    readLayout();
    loadData("");
}

// The layout must hold every node named here, with at least MAX_WIDTH cells in each ground row, as
// the results are used unchecked. Slot and cell nodes stop being drawn and serve as position
// marks.
void BoardManager::readLayout() {
    Node* base = node().find("Base");
    preSlot = base->find("StartSlot");
    preSlot->render.enabled = false;

    listSlot.clear();
    listSlotPosOnScreen.clear();
    mapShooting.clear();
    Node* slots = base->find("ShootingSlots");
    for (size_t r = 0; r < slots->childCount(); ++r) {
        Node* rowNode = slots->child(r);
        listSlot.emplace_back();
        listSlotPosOnScreen.emplace_back();
        mapShooting.emplace_back();
        for (size_t c = 0; c < rowNode->childCount(); ++c) {
            Node* slot = rowNode->child(c);
            listSlot[r].emplace_back(slot);
            listSlotPosOnScreen[r].push_back({});
            mapShooting[r].emplace_back();
            slot->render.enabled = false;
        }
    }
    // Needs both slot tables at full size, since it fills only the entries they share.
    measureSlotsOnScreen();

    mapRunning.clear();
    mapRunningSlot.clear();
    Node* ground = base->find("RunGround");
    for (int i = 0; i < MAX_HEIGHT; ++i) {
        mapRunning.emplace_back();
        mapRunningSlot.emplace_back();
        // Row names count from 1: index 0 is Row1 and index 6 is Row7.
        Node* rowNode = ground->find("Row" + std::to_string(i + 1));
        for (int j = 0; j < MAX_WIDTH; ++j) {
            mapRunning[i].emplace_back();
            Node* cell = rowNode->child(static_cast<size_t>(j));
            mapRunningSlot[i].emplace_back(cell);
            cell->render.enabled = false;
        }
    }
}

void BoardManager::update(float dt) {
    SingleTouchBehaviour::update(dt);

    // Both timers run while either is above zero, so the turn waits for the longer one: with 0.3
    // and 0.5 seconds it starts when the 0.5 runs out, and the other is by then below zero.
    if (waitNextTurnTime > 0 || waitNextTurnTime2 > 0) {
        waitNextTurnTime -= dt;
        waitNextTurnTime2 -= dt;
        if (waitNextTurnTime <= 0 && waitNextTurnTime2 <= 0) {
            // Unlocked before the calls, so a lock set while the new turn starts is not wiped out.
            locking = false;
            nextTurn();
            nextStep();
        }
    }

    if (waitlockTime > 0) {
        waitlockTime -= dt;
        if (waitlockTime <= 0) lockingAlone = false;
    }
}

// Replaces the time left instead of adding to it. The time must be above zero unless the second
// timer is running, or update never gets to release the lock.
void BoardManager::waitNextTurn(float time) {
    locking = true;
    waitNextTurnTime = time;
}

void BoardManager::locking4(float time) {
    lockingAlone = true;
    waitlockTime = time;
}

// Only packs the action with its delay; nothing is scheduled until startTask gets the result.
BoardManager::DelayedTask BoardManager::ExecuteAfterTime(float time, Callback action) const {
    return DelayedTask{time, std::move(action)};
}

void BoardManager::startTask(DelayedTask task) {
    doSmthAfter(task.time, std::move(task.action));
}

// Sequences are counted, not flagged, so they may overlap: with one of 1 second and one of 2, the
// board stays held until the second ends. The count drops just before `closing` runs, so `closing`
// no longer sees its own sequence as holding the board.
void BoardManager::holdBoardUntil(float seconds, Callback closing) {
    locking4(seconds);
    ++heldSequences_;
    doSmthAfter(seconds, [this, closing = std::move(closing)] {
        --heldSequences_;
        if (closing) closing();
    });
}

bool BoardManager::acceptsTouch() const {
    if (locking || lockingAlone || isBoardHeld()) return false;
    return !(ui && ui->isLayoutPreventTouch());
}

PlaybackData* BoardManager::playback() const {
    return node().get<PlaybackData>();
}

AdsManager* BoardManager::ads() const {
    return node().get<AdsManager>();
}

Preferences& BoardManager::prefs() const {
    // A replayed record is somebody's past play: what it changes (stars, the tutorial, the stored
    // board) is kept apart from the player's own store, in memory, for the length of the replay.
    if (isDieenx) {
        // Made at the first use and then kept, so later reads in the replay find what it wrote.
        if (!replayStore_) replayStore_ = std::make_shared<MemoryPreferences>();
        return *replayStore_;
    }
    // A scene without a store (a bare test scene) still gets a working one.
    static MemoryPreferences fallback;
    // The fallback is static: all boards without a store share its contents.
    return scene().preferences ? *scene().preferences : fallback;
}

ShootingBlock* BoardManager::preShooterBlock() const {
    Node* n = preShooter.get();
    return n ? n->get<ShootingBlock>() : nullptr;
}

// Positions off the grid give none, so callers may probe past an edge, such as row -1 or 7.
// Negatives are refused before the casts to size_t, which would turn them into huge indexes.
RunningBlock* BoardManager::runnerAt(int row, int col) const {
    if (row < 0 || col < 0 || row >= static_cast<int>(mapRunning.size())) return nullptr;
    const auto& r = mapRunning[static_cast<size_t>(row)];
    if (col >= static_cast<int>(r.size())) return nullptr;
    return r[static_cast<size_t>(col)].get();
}

ShootingBlock* BoardManager::shooterAt(int row, int col) const {
    if (row < 0 || col < 0 || row >= static_cast<int>(mapShooting.size())) return nullptr;
    const auto& r = mapShooting[static_cast<size_t>(row)];
    if (col >= static_cast<int>(r.size())) return nullptr;
    return r[static_cast<size_t>(col)].get();
}

Node* BoardManager::lineContainer() const {
    return node().find("LineContainer");
}
Node* BoardManager::tutorialContainer() const {
    return node().find("TutorialContainer");
}
Node* BoardManager::runningBlockContainer() const {
    return node().find("RunningBlockContainer");
}
// The cache may sit inside the runner container or directly under the board; the container is
// tried first.
Node* BoardManager::runningBlockCache() const {
    Node* container = runningBlockContainer();
    Node* cache = container ? container->find("RunningBlockCache") : nullptr;
    return cache ? cache : node().find("RunningBlockCache");
}

// Gives none without a template. The clone is placed before it is activated, and the returned
// pointer must not be used once `life` has run out.
Node* BoardManager::spawnEffect(Node* effectTemplate, Vec3 position, float life) {
    if (!effectTemplate) return nullptr;
    Node& fx = scene().clone(*effectTemplate, nullptr);
    fx.setPosition(position);
    fx.setActive(true);
    scene().destroy(fx, life);
    return &fx;
}

}  // namespace mv
