// The scripted tutorial of the first level of the first run: each turn places its own pieces, names
// the piece that may be lifted and the slots it may go to, marks them and demonstrates the drag.
// The hand, the slot markers and the suggestion box are shared with the hints.
#include <string>

#include "actions/action_helpers.h"
#include "board/board_manager.h"
#include "level/level_design.h"
#include "pieces/running_block.h"
#include "pieces/shooting_block.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/scene.h"
#include "services/analytic_manager.h"
#include "ui/ui_manager.h"

namespace mv {

using actions::mover;
using actions::slotNode;

namespace {

constexpr GridPos kFree{-2, -2};
constexpr GridPos kNewShooter{-1, -1};
constexpr int kLastScriptedTurn = 13;

bool standing(const BoardManager& b, GridPos p) {
    return b.shooterAt(p.row, p.col) != nullptr;
}

// The second slot wins when both hold a shooter; neither gives no restriction.
GridPos liftable(const BoardManager& b, GridPos first, GridPos second) {
    GridPos result = kFree;
    if (standing(b, first)) result = first;
    if (standing(b, second)) result = second;
    return result;
}

bool holdsCountOne(const BoardManager& b, GridPos p) {
    const ShootingBlock* s = b.shooterAt(p.row, p.col);
    return s && s->getCount() == 1.0;
}

}  // namespace

void BoardManager::nextTurnTutorial() {
    logLine("nextTurnTutorial");
    hideTutorial();

    const int key = LevelDesign::VALUE_KEY;
    const char* text = nullptr;
    auto push = [this](GridPos p) { canPushSlot.push_back(p); };
    auto pushIf = [this](bool cond, GridPos p) {
        if (cond) canPushSlot.push_back(p);
    };

    switch (turn) {
        case 1:
            addPreRunner(2, 1);
            push({0, 2});
            push({1, 2});
            canMovePos = kNewShooter;
            text = "Drag new shooter to the tower position";
            break;
        case 2:
            addPreRunner(4, key);
            push({0, 4});
            push({1, 4});
            canMovePos = liftable(*this, {0, 2}, {1, 2});
            text = "Collect energies to generate new Shooter";
            break;
        case 3:
            addPreRunner(1, 3);
            push({0, 1});
            push({1, 1});
            canMovePos = kNewShooter;
            text = "Now place another Shooter";
            break;
        case 4:
            pushIf(standing(*this, {0, 1}), {0, 1});
            pushIf(standing(*this, {1, 1}), {1, 1});
            canMovePos = liftable(*this, {0, 4}, {1, 4});
            text = "Same level Shooters can be merged";
            break;
        case 5:
            addPreRunner(5, key);
            push({0, 5});
            push({1, 5});
            canMovePos = liftable(*this, {0, 1}, {1, 1});
            text = "You are doing great!\nshoot and collect more energy";
            break;
        case 6:
            addPreRunner(2, 3);
            push({0, 2});
            push({1, 2});
            canMovePos = kNewShooter;
            text = "More Shooter you have, stronger defense you will get";
            break;
        case 7:
            addPreRunner(5, 1);
            pushIf(standing(*this, {0, 2}), {0, 2});
            pushIf(standing(*this, {1, 2}), {1, 2});
            canMovePos = liftable(*this, {0, 5}, {1, 5});
            text = "You could swap 2 different Shooters to get a better position";
            break;
        case 8:
            addPreRunner(3, 15);
            push({0, 3});
            push({1, 3});
            canMovePos = liftable(*this, {0, 2}, {1, 2});
            text = "Excellent!\n Now defend against a stronger Enemy";
            break;
        case 9:
            addPreRunner(1, key);
            push({0, 1});
            push({1, 1});
            canMovePos = liftable(*this, {0, 5}, {1, 5});
            break;
        case 10:
            // Towards the free slot of column 3.
            pushIf(standing(*this, {1, 3}), {0, 3});
            pushIf(standing(*this, {0, 3}), {1, 3});
            canMovePos = kNewShooter;
            break;
        case 11:
            pushIf(holdsCountOne(*this, {0, 3}), {0, 3});
            pushIf(holdsCountOne(*this, {1, 3}), {1, 3});
            canMovePos = liftable(*this, {1, 1}, {0, 1});
            break;
        case 12:
            push({0, 3});
            canMovePos = GridPos{1, 3};
            break;
        case 13:
            addPreRunner(4, 2);
            addPreRunner(2, key);
            canMovePos = kFree;
            text = "That's all!\nNow clear all the enemies";
            break;
        default:
            break;
    }
    if (text && ui) ui->showTutorialText(text);

    if (turn >= 1 && turn <= kLastScriptedTurn && ana) ana->onEvent("Tutorial_" + std::to_string(turn), true);
    if (turn == kLastScriptedTurn) {
        prefs().setInt("finishTutorial", 1);
        prefs().flush();
    }
    showTutorial();
}

void BoardManager::showTutorial() {
    Node* container = tutorialContainer();
    Node* icon = iconPlusTemplate.get();
    if (container && icon) {
        for (const GridPos& p : canPushSlot) {
            Node* slot = slotNode(*this, p.row, p.col);
            if (!slot) continue;
            Node& marker = scene().clone(*icon, container);
            marker.setActive(true);
            marker.setPosition(slot->position() + Vec3(0, -0.2f, 0));
            // A bigger frame around a slot that already holds a shooter.
            if (shooterAt(p.row, p.col))
                if (Node* rect = marker.find("Rectange")) rect->setLocalScale(Vec3(1.2f, 1.2f, 1.2f));
        }
    }

    Node* piece = nullptr;
    if (canMovePos.row >= 0 && canMovePos.col >= 0) {
        if (ShootingBlock* s = shooterAt(canMovePos.row, canMovePos.col)) piece = &s->node();
    } else {
        piece = preShooter.get();
    }
    if (piece && !canPushSlot.empty()) {
        if (Node* slot = slotNode(*this, canPushSlot.front().row, canPushSlot.front().col)) {
            const Vec3 from = piece->position();
            const Vec3 to = slot->position();
            moveTutorialHand(from.x, from.z, to.x, to.z);
        }
    }
    if (tutorialHand) tutorialHand->setLocalEulerAngles(Vec3(0, 0, 0));
}

void BoardManager::hideTutorial() {
    // The hand's loop keeps its queue; the next demonstration replaces it.
    if (tutorialHand) tutorialHand->setActive(false);
    clearTutorial();
    if (Node* container = tutorialContainer()) scene().destroyChildren(*container);
}

void BoardManager::clearTutorial() {
    logLine("clearTutorial");
    canPushSlot.clear();
    logLine("clear canPushSlot");
    canMovePos = kFree;
    bossPath.clear();
}

void BoardManager::moveTutorialHand(float fromX, float fromZ, float toX, float toZ) {
    Node* hand = tutorialHand.get();
    if (!hand) return;
    hand->setActive(true);
    // The hand keeps the height the scene gave it.
    const float y = hand->position().y;
    const Vec3 from(fromX, y, fromZ);
    const Vec3 to(toX, y, toZ);
    hand->setPosition(from);
    mover(*hand)
        .moveTo(to, 1.3f, MoveComponent::EASE_INOUTCUBIC)
        .thenMoveTo(to, 0.15f, MoveComponent::EASE_NONE)
        .thenMoveTo(from, 0.3f, MoveComponent::EASE_NONE)
        .loop(1000);
}

void BoardManager::moveTutorialHand(GridPos fromPos, GridPos toPos) {
    Node* piece = nullptr;
    if (fromPos.row >= 0 && fromPos.col >= 0) {
        if (ShootingBlock* s = shooterAt(fromPos.row, fromPos.col)) piece = &s->node();
    } else {
        piece = preShooter.get();
    }
    Node* slot = slotNode(*this, toPos.row, toPos.col);
    if (piece && slot) {
        const Vec3 from = piece->position();
        const Vec3 to = slot->position();
        moveTutorialHand(from.x, from.z, to.x, to.z);
    }
    if (tutorialHand) tutorialHand->setLocalEulerAngles(Vec3(0, 0, 0));
}

void BoardManager::generateTutorialReward() {
    float delay = 0.0f;
    for (int i = 0; i < MAX_WIDTH; ++i) {
        delay += 0.1f;  // summed in single precision: 0.1, 0.2, ... 0.7 s
        doSmthAfter(delay, [this, i] {
            const int row = i % 2 == 0 ? 3 : 4;
            const double star = LevelDesign::VALUE_STAR;
            if (RunningBlock* s = generateBlockTo(row, i, star, star, true)) s->generateNormalPath(i, row);
        });
    }
}

void BoardManager::showSuggestText(bool hideShootersLine, std::function<void()> skipAction,
                                   const std::string& text) {
    skipSuggestAction = std::move(skipAction);
    Node* box = suggestTextContainer.get();
    if (!box) return;
    if (Node* label = box->find("BoardText")) label->render.text = text;
    box->setActive(true);
    // Two resting places: over the shooters' line, or clear of it.
    box->setLocalPosition(hideShootersLine ? Vec3(7, 0, 0) : Vec3(7, 0, 2.12f));
    mover(*box).moveTo(box->position() - Vec3(7, 0, 0), 0.5f, MoveComponent::EASE_INCUBIC);
}

void BoardManager::hideSuggestText() {
    if (suggestTextContainer) suggestTextContainer->setActive(false);
}

void BoardManager::onClickSkipSuggestText() {
    if (skipSuggestAction) {
        // Run from a copy: the action may hide the box, which must not destroy the running callable.
        const std::function<void()> action = skipSuggestAction;
        action();
    }
    skipSuggestAction = nullptr;
}

}  // namespace mv
