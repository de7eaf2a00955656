// The runner factory: runner nodes from raw values, parked under "RunningBlockCache" and reused.
#include "anim/move_component.h"
#include "board/board_manager.h"
#include "level/level_design.h"
#include "pieces/running_block.h"
#include "platform/scene.h"
#include "save/playback_data.h"
#include "ui/number_format.h"

namespace mv {

// Picks the template from the raw value: 0 to 6 is a plain runner, above 6 a boss, and only above
// MIN_BOSS_VALUE a big boss. Negative values must match a pickup exactly; others give null. The
// node comes back inactive, without path, count or cell.
Node* BoardManager::createRunningBlock(double value) {
    Node* tmpl = nullptr;
    const int raw = static_cast<int>(value);
    if (value >= 0) {
        if (value > MIN_BOSS_VALUE)
            tmpl = runnerBigBossTemplate.get();
        else if (value > 6)
            tmpl = runnerBossTemplate.get();
        else
            tmpl = runnerTemplate.get();
    } else if (raw == LevelDesign::VALUE_KEY && value == raw) {
        tmpl = keyTemplate.get();
    } else if (raw == LevelDesign::VALUE_STAR && value == raw) {
        tmpl = starTemplate.get();
    } else if (raw == LevelDesign::VALUE_GIFT && value == raw) {
        tmpl = giftTemplate.get();
    }
    if (!tmpl) return nullptr;
    Node& n = generateFromInstantiate(*tmpl);
    // Runs for reused gifts as well, so that each use gets a fresh colour.
    if (auto* gift = n.get<RunningGift>()) gift->randomColor();
    // Moving the node out of the cache is what marks it as in use. If it stayed there, the next
    // request could receive the same node.
    n.setParent(runningBlockContainer(), true);
    return &n;
}

Node& BoardManager::generateFromInstantiate(Node& raw) {
    if (Node* cache = runningBlockCache()) {
        // Matches by the start of the name, so a template's name must not begin another template's
        // name, or the wrong kind of node could be reused.
        for (const auto& c : cache->children())
            if (c->name.starts_with(raw.name) && !c->destroyPending()) return *c;
    }
    Node& n = scene().clone(raw, runningBlockCache());
    n.setActive(false);
    return n;
}

// Stops running moves first, so that an old glide cannot shift the node after its reuse. The cell
// in mapRunning is left to the caller to clear or overwrite.
void BoardManager::removeAndCache(Node& o) {
    if (auto* mc = o.get<MoveComponent>()) mc->stopAll();
    o.setParent(runningBlockCache(), true);
    o.setActive(false);
}

// Returns null for a cell off the ground or a type without a template. Otherwise the piece is
// recorded, placed and shown at once, but has no path yet.
RunningBlock* BoardManager::generateBlockTo(int row, int col, double value, double rawType, bool anim) {
    if (row < 0 || col < 0 || row >= MAX_HEIGHT || col >= MAX_WIDTH) return nullptr;
    Node* n = createRunningBlock(rawType);
    if (!n) return nullptr;
    PlaybackData* rec = playback();
    // One piece per cell: one put where another stands takes its place, as an entering runner does.
    if (RunningBlock* occupant = runnerAt(row, col); occupant && &occupant->node() != n) {
        removeAndCache(occupant->node());
        if (rec) rec->removeRunner(row, col);
    }
    // A pickup has no positive value, so its negative type is recorded in its place; recordValue
    // keeps the same rule for entering runners.
    if (rec) rec->addRunner(toInt32(value > 0 ? value : rawType), row, col);
    RunningBlock* runner = n->get<RunningBlock>();
    runner->setRawType(rawType);
    runner->setCount(value);
    runner->levelRow = 0;  // a placed piece: the caller may know its row
    runner->setManager(this);
    mapRunning[row][col] = Ref<RunningBlock>(runner);
    const Vec3 cell = mapRunningSlot[row][col]->position();
    n->setPosition(cell);
    if (anim) {
        n->setPosition(cell + Vec3(0, 1, 0));
        if (auto* mc = n->get<MoveComponent>()) mc->moveTo(cell, 1.0f, MoveComponent::EASE_OUTELASTIC);
    }
    n->setActive(true);
    return runner;
}

}  // namespace mv
