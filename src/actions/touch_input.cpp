// The drag of a shooter: pick it up with a ray cast, let it follow the finger above the board, and on
// release hand it to the placement.
#include <algorithm>
#include <cmath>

#include "actions/action_helpers.h"
#include "board/board_manager.h"
#include "pieces/shooting_block.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "ui/ui_manager.h"

namespace mv {

using actions::mover;
using actions::slotNode;

namespace {

// Probe depths along the line of sight, nearest first, so that a shooter slightly in front of or
// behind the touch point is still found with a perspective camera.
constexpr float kProbeOffsets[] = {0.0f,  -0.2f, 0.2f,  -0.4f, 0.4f,  -0.6f, 0.6f,  -0.8f, 0.8f,
                                   -1.0f, 1.0f,  -1.2f, 1.2f,  -1.4f, 1.4f,  -1.6f, 1.6f};

}  // namespace

Vec3 BoardManager::getTouchPosWorld(Vec2 position, float deltaDeep) const {
    const Camera& cam = scene().camera();
    if (cam.orthographic) return cam.screenToWorldPoint(Vec3(position.x, position.y, 0.0f));
    return cam.screenToWorldPoint(Vec3(position.x, position.y, cam.position.y + deltaDeep));
}

bool BoardManager::checkTouchObject(Vec3 touchPosWorld) {
    auto hit = scene().physics().raycast(touchPosWorld, scene().camera().forward());
    if (!hit || !hit->node || hit->node->name != "TouchCube") {
        touchObject.reset();
        return false;
    }
    Node* candidate = hit->node->parent();
    ShootingBlock* block = candidate ? candidate->get<ShootingBlock>() : nullptr;

    // Only pieces of this board can be lifted: the waiting shooter or one standing in a slot. Any other
    // shooter with a touch collider (the one shown on the instant-shooter button) is decoration.
    bool onBoard = block && preShooter == candidate;
    for (const auto& row : mapShooting)
        for (const auto& s : row)
            if (block && s.get() == block) onBoard = true;
    if (!onBoard) {
        touchObject.reset();
        return false;
    }

    if (canMovePos == NO_POS && preShooter != candidate) {
        touchObject.reset();
        return false;
    }
    if (canMovePos.row >= 0 && canMovePos.col >= 0) {
        ShootingBlock* allowed = shooterAt(canMovePos.row, canMovePos.col);
        if (!allowed || &allowed->node() != candidate) {
            touchObject.reset();
            return false;
        }
    }

    touchObject = candidate;
    const Vec3 p = candidate->position();
    downTouchObjectPos = p;
    // Lifted to the absolute height 1: the board lies near height 0.
    mover(*candidate).moveTo(Vec3(p.x, 1.0f, p.z) + touchObjectDeltaFly, 0.15f, MoveComponent::EASE_NONE);

    if (preShooter == candidate) {
        block->setIdleAnimation(false);
        candidate->setLocalEulerAngles(Vec3(0, 0, 0));
    }
    if (preShooter && preShooter != candidate && ui) ui->showMustUsePre();
    return true;
}

void BoardManager::onTouchBegan(Vec2 position) {
    if (!acceptsTouch()) return;

    // A shooter left half-way by an interrupted tween would otherwise be judged from the wrong place.
    for (int row = 0; row < static_cast<int>(mapShooting.size()); ++row)
        for (int col = 0; col < static_cast<int>(mapShooting[static_cast<size_t>(row)].size()); ++col)
            if (ShootingBlock* s = shooterAt(row, col))
                if (Node* slot = slotNode(*this, row, col)) s->node().setPosition(slot->position());

    bool picked = false;
    for (float offset : kProbeOffsets) {
        if (checkTouchObject(getTouchPosWorld(position, offset))) {
            picked = true;
            break;
        }
    }
    downTouchWorld = getTouchPosWorld(position, 0.0f);

    if (picked && checkSuggestPreShooter()) {
        onTouchEnded(Vec2(0, 0));
        touchObject.reset();
        showSuggestPreShooter();
    }
}

void BoardManager::onTouchMoved(Vec2 position) {
    const Vec3 w = getTouchPosWorld(position, 0.0f);
    Node* held = touchObject.get();
    if (!held) return;
    const Vec3 target =
        downTouchObjectPos + Vec3(w.x - downTouchWorld.x, 1.0f, w.z - downTouchWorld.z) + touchObjectDeltaFly;
    mover(*held).moveTo(target, 0.02f, MoveComponent::EASE_NONE);
    const GridPos slot = touchObject2ShootSlot(*held);
    moveRectangleCanmove(slot.row, slot.col);
}

GridPos BoardManager::touchObject2ShootSlot(Node& node) const {
    if (listSlot.size() < 2 || listSlot[0].empty() || listSlot[1].empty()) return NO_POS;
    const Vec3 q = node.position();
    const float z0 = listSlot[0][0]->position().z;
    const float z1 = listSlot[1][0]->position().z;

    int row = -1;
    if (z1 - 0.5f < q.z && q.z < z1 + 0.5f)
        row = 1;
    else if (z0 - 0.5f < q.z && q.z < z0 + 0.5f)
        row = 0;
    if (row < 0) return NO_POS;

    const auto& screen = listSlotPosOnScreen[static_cast<size_t>(row)];
    if (screen.size() < 2) return GridPos{row, -1};
    const float s = scene().camera().worldToScreenPoint(q).x;
    const float h = std::fabs(screen[1].x - screen[0].x) * 0.5f;
    int col = -1;
    const int width = std::min(MAX_WIDTH, static_cast<int>(screen.size()));
    for (int c = 0; c < width; ++c) {
        const float x = screen[static_cast<size_t>(c)].x;
        if (x - h < s && s < x + h) col = c;
    }
    return GridPos{row, col};
}

void BoardManager::moveRectangleCanmove(int r, int c) {
    Node* frame = rectangleCanmove.get();
    if (!frame) return;
    Node* slot = slotNode(*this, r, c);
    if (r < 0 || c < 0 || !slot) {
        frame->setActive(false);
        return;
    }
    frame->setActive(true);
    frame->setPosition(slot->position());
}

void BoardManager::onTouchEnded(Vec2 /*pos*/) {
    moveRectangleCanmove(-1, -1);
    if (ui) ui->hideMustUsePre();

    Node* held = touchObject.get();
    if (!held) return;
    ShootingBlock* block = held->get<ShootingBlock>();
    mover(*held).stopAll();
    const GridPos slot = touchObject2ShootSlot(*held);

    if (slot.row >= 0 && slot.col >= 0) {
        logLine("canPushSlot {}", canPushSlot.size());
        const bool allowed = canPushSlot.empty() ||
                             std::find(canPushSlot.begin(), canPushSlot.end(), slot) != canPushSlot.end();
        if (allowed) {
            const float t = block ? moveBlockTo(*block, slot.row, slot.col) : -1.0f;
            if (t >= 0) {
                block->hideHighlight();
                // No touch until the shooters have fired: then locking holds until the turn is over.
                holdBoardUntil(t, [this] { startFire(); });
                hideTutorial();
                hideSuggestText();
                touchObject.reset();
                return;
            }
            hideTutorial();
            hideSuggestText();
        }
    }

    held->setPosition(downTouchObjectPos);
    if (block && preShooter == held) block->setIdleAnimation(true);
    touchObject.reset();
}

}  // namespace mv
