/*
 * Moves runners along their jumps, holds the queue of cells still ahead of them, and takes their
 * value down when bullets and bombs touch them. A contact arrives at the collider child, which
 * hands it to the runner on its parent node. The runner lowers its value and refreshes its number
 * before it tells the board, so the board sees the new state, and a removal is reported after the
 * hit that caused it. On a bullet, pickups skip the arithmetic and report their collection
 * instead. The update plays the jump and clears the damage label, but takes no cells from the
 * path.
 */
#include "pieces/running_block.h"

#include <cmath>

#include <fmt/format.h>

#include "anim/scale_component.h"
#include "level/board_constants.h"
#include "level/boss_path.h"
#include "pieces/shooting_block.h"
#include "platform/log.h"
#include "platform/portable_math.h"
#include "platform/scene.h"
#include "ui/minus_text.h"
#include "ui/number_format.h"
#include "ui/number_text.h"

namespace mv {

namespace {

// Where the damage label floats, relative to the runner.
constexpr Vec3 LABEL_OFFSET{0, 1, 0.5f};
// Seconds without another bullet hit before the total on the damage label starts again from zero.
constexpr float BURST_TIME = 0.5f;
constexpr float LABEL_GROWTH = 1.05f;

}  // namespace

void RunningBlock::onCloned(const CloneMap&) {
    // The label lives outside the runner's subtree; a copy must make its own rather than move ours.
    minusText.reset();
    // Behaviours are copied field by field, so without this the copy would carry on the damage
    // total of its source.
    minusCount = 0;
    minusTime = 0;
    minusResetTime = 0;
}

void RunningBlock::update(float dt) {
    // Every labelled hit restarts this timer, so quick hits add up in one label. The label is
    // hidden and kept for the next burst, with its scale back at 1.
    if (minusResetTime > 0) {
        minusResetTime -= dt;
        if (minusResetTime <= 0) {
            minusCount = 0;
            minusTime = 0;
            if (Node* label = minusText.get()) {
                label->setActive(false);
                label->setLocalScale(Vec3(1, 1, 1));
            }
        }
    }

    if (jumping) {
        jumpingTime += dt;
        // A jump of no duration lands at once instead of dividing by zero.
        const float t = jumpingDuration > 0 ? jumpingTime / jumpingDuration : 1.0f;
        // A parabola over the jump: 0 at the start, 1 at t = 0.5 and 0 again at t = 1. At depth 8
        // the middle of the jump is 0.5 * 1 * 8 = 4 above the target's height.
        const float h = -4 * t * t + 4 * t;
        const float z = jumpingFrom.z + t * (jumpingTarget.z - jumpingFrom.z);
        const float x = jumpingFrom.x + t * (jumpingTarget.x - jumpingFrom.x);
        // The arc height follows the depth so that the far end of the ground jumps higher on screen.
        const float y = jumpingTarget.y + 0.5f * h * z;
        node().setPosition(Vec3(x, y, z));
        if (t >= 1) jumping = false;
        logLine("jumping {}", h);
    }
}

void RunningBlock::setManager(PieceEvents* manager) {
    boardManager = Ref<PieceEvents>(manager);
}

// The digit sprites take the plain number and the text label its short form; a runner may lack
// either of them.
void RunningBlock::setCount(double count) {
    value = count;
    if (Node* sprites = node().find("NumberText1"))
        if (auto* numberText = sprites->get<NumberText>()) numberText->number = count;
    if (Node* label = node().find("NumberText")) label->render.text = shortNumber(count);
}

bool RunningBlock::onBulletHit(BulletNumber& bullet) {
    if (value < 0) return false;
    const double b = bullet.value;
    // A runner of 10 hit by a bullet of 4 keeps 6; hit by a bullet of 16 it drops to 0 and the
    // label adds 10.
    if (value > b) {
        value -= b;
        addMinusCount(b);
    } else {
        // The surplus of the bullet is lost: the label shows only what the runner still had.
        addMinusCount(value);
        value = 0;
    }
    setCount(value);
    if (PieceEvents* board = boardManager.get()) board->onBlockHit(*this);
    // The value and the weak handle are both read again here, because the board has run its own
    // code in between.
    if (value <= 0)
        if (PieceEvents* board = boardManager.get()) board->onBlockRemoved(*this);
    return true;
}

// A negative bomb value means halving, rounded down, so 7 becomes 3; any other value is
// subtracted. A runner at 1 or less goes straight to 0. Bombs leave the damage label alone.
void RunningBlock::onBombHit(BombObject& bomb) {
    const double v = value;
    double next;
    if (v <= 1) {
        next = 0;
    } else if (bomb.value < 0) {
        // The halving bomb works in single precision.
        next = std::floor(static_cast<float>(v) * 0.5f);
    } else {
        next = v - bomb.value;
    }
    value = next;
    setCount(next);
    if (PieceEvents* board = boardManager.get()) board->onBlockBombed(*this);
    if (value <= 0)
        if (PieceEvents* board = boardManager.get()) board->onBlockRemoved(*this);
}

void RunningBlock::addMinusCount(double count) {
    minusTime += 1;
    minusCount += count;

    // The label is cloned at the first hit, beside its template, and reused by later bursts.
    if (!minusText) {
        Node* tmpl = minusTextTemplate.get();
        if (!tmpl) return;
        minusText = NodeRef(scene().clone(*tmpl, tmpl->parent()));
    }
    Node& label = *minusText;
    // The label sits in screen coordinates, so the runner's place is projected anew at each hit.
    const Vec3 screen = scene().camera().worldToScreenPoint(node().position() + LABEL_OFFSET);
    label.setPosition(Vec3(screen.x, screen.y, 0));
    label.setActive(true);

    // Each hit of a burst enlarges the label by 5 percent: the third gives 1.05 cubed, about 1.16.
    const float m = portable::powInt(LABEL_GROWTH, minusTime);
    if (auto* scale = label.get<ScaleComponent>()) scale->scaleTo(Vec3(m, m, m), 0);

    minusResetTime = BURST_TIME;
    if (auto* text = label.get<MinusText>()) {
        text->timeInvisible = BURST_TIME;
        text->setNumber(minusCount);
    }
}

// Starts from wherever the runner is now, so a call in the middle of a jump bends it towards the
// new target.
void RunningBlock::startJump(Vec3 target, float time) {
    logLine("startJump ({:.2f}, {:.2f}, {:.2f})", target.x, target.y, target.z);
    jumpingFrom = node().position();
    jumpingTarget = target;
    jumpingDuration = time;
    jumpingTime = 0;
    jumping = true;
}

void RunningBlock::generateNormalPath(int col) {
    generateNormalPath(col, MAX_HEIGHT);
}

// Lists the cells below fromRow, nearest first: 3 gives rows 2, 1, 0, and 0 leaves the path empty.
void RunningBlock::generateNormalPath(int col, int fromRow) {
    path.clear();
    for (int row = fromRow - 1; row >= 0; --row) path.push_back(GridPos{row, col});
}

void RunningBlock::generateBossPath() {
    const std::vector<GridPos>& drawn = drawBossPath(scene().random());
    path.assign(drawn.begin(), drawn.end());
}

// Gives NO_POS once the path is used up, so check for it before using the cell.
GridPos RunningBlock::getNextPos() const {
    return path.empty() ? NO_POS : path.front();
}

void RunningBlock::removeNextPos() {
    if (!path.empty()) path.erase(path.begin());
}

std::string RunningBlock::toString(double number, double min, const std::string& name) {
    return abbreviate(number, min, name);
}

// Pickups: collected by the first bullet; the board takes their collider away at once.

bool RunningKey::onBulletHit(BulletNumber&) {
    if (hasHitted) return false;
    if (PieceEvents* board = boardManager.get()) board->onKeyRemoved(*this);
    return true;
}

bool RunningStar::onBulletHit(BulletNumber&) {
    if (hasHitted) return false;
    if (PieceEvents* board = boardManager.get()) board->onStarRemoved(*this);
    return true;
}

bool RunningGift::onBulletHit(BulletNumber&) {
    // The gift keeps its collider until it is destroyed, so later bullets must fly on.
    if (hasHitted) return false;
    // Set before the board is told, so that a hit arriving during that call is already refused.
    hasHitted = true;
    if (PieceEvents* board = boardManager.get()) board->onGiftRemoved(*this);
    return true;
}

void RunningGift::randomColor() {
    Node* variants = node().find("hopqua");
    if (!variants) return;
    const int k = static_cast<int>(variants->childCount());
    const int n = scene().random().range(0, k);
    // Every variant is switched on or off, so one left active by the template does not stay
    // visible.
    for (int i = 0; i < k; ++i) variants->child(static_cast<size_t>(i))->setActive(i == n);
}

void RunningCube::onContact(Node& other) {
    Node* parent = node().parent();
    RunningBlock* runner = parent ? parent->get<RunningBlock>() : nullptr;
    if (!runner) return;
    if (auto* bullet = other.get<BulletNumber>()) {
        // A refused bullet is left alive and flies on, while a bomb is used up by whatever runner
        // it touches.
        if (runner->onBulletHit(*bullet)) scene().destroy(other);
    }
    if (auto* bomb = other.get<BombObject>()) {
        runner->onBombHit(*bomb);
        scene().destroy(other);
    }
}

}  // namespace mv
