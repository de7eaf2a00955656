// The scripted tutorial of the first level of the first run: each turn places its own pieces, names
// the piece that may be lifted and the slots it may go to, marks them and demonstrates the drag.
// The hand, the slot markers and the suggestion box are shared with the hints.
#include <string>
#include <vector>

#include "actions/action_helpers.h"
#include "board/board_manager.h"
#include "level/level_design.h"
#include "pieces/running_block.h"
#include "pieces/shooting_block.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/scene.h"
#include "ui/ui_manager.h"

namespace mv {

using actions::mover;
using actions::slotNode;

namespace {

constexpr GridPos kFree{-2, -2};
constexpr GridPos kNewShooter{-1, -1};

bool standing(const BoardManager& b, GridPos p) {
    return b.shooterAt(p.row, p.col) != nullptr;
}

bool holdsCountOne(const BoardManager& b, GridPos p) {
    const ShootingBlock* s = b.shooterAt(p.row, p.col);
    return s && s->getCount() == 1.0;
}

// One scripted turn: the runners it sends in, the slots it marks, the piece the player may lift
// and the text it shows.
struct Runner {
    int col;
    int value;
};

enum class When {
    Always,
    ShooterAt,
    SingleAt
};  // a mark shows always, or while `at` holds a (single) shooter
struct SlotMark {
    GridPos slot;
    When when = When::Always;
    GridPos at{};
};

enum class Lift { NewShooter, EitherOf, At, Anything };
struct LiftRule {
    Lift kind;
    GridPos first{};
    GridPos second{};  // EitherOf: the second wins when both hold a shooter; neither gives no restriction
};

struct TutorialStep {
    std::vector<Runner> runners;
    std::vector<SlotMark> marks;
    LiftRule lift;
    const char* text = nullptr;
};

constexpr int KEY = LevelDesign::VALUE_KEY;

std::vector<SlotMark> column(int c) {
    return {{{0, c}}, {{1, c}}};
}
std::vector<SlotMark> occupiedIn(int c) {
    return {{{0, c}, When::ShooterAt, {0, c}}, {{1, c}, When::ShooterAt, {1, c}}};
}
LiftRule newShooter() {
    return {Lift::NewShooter};
}
LiftRule eitherOf(GridPos first, GridPos second) {
    return {Lift::EitherOf, first, second};
}

// Turn N of the first level plays step N.
const std::vector<TutorialStep>& tutorialSteps() {
    static const std::vector<TutorialStep> steps = {
        {{{2, 1}}, column(2), newShooter(), "Drag new shooter to the tower position"},
        {{{4, KEY}}, column(4), eitherOf({0, 2}, {1, 2}), "Collect energies to generate new Shooter"},
        {{{1, 3}}, column(1), newShooter(), "Now place another Shooter"},
        {{}, occupiedIn(1), eitherOf({0, 4}, {1, 4}), "Same level Shooters can be merged"},
        {{{5, KEY}},
         column(5),
         eitherOf({0, 1}, {1, 1}),
         "You are doing great!\nshoot and collect more energy"},
        {{{2, 3}}, column(2), newShooter(), "More Shooter you have, stronger defense you will get"},
        {{{5, 1}},
         occupiedIn(2),
         eitherOf({0, 5}, {1, 5}),
         "You could swap 2 different Shooters to get a better position"},
        {{{3, 15}}, column(3), eitherOf({0, 2}, {1, 2}), "Excellent!\n Now defend against a stronger Enemy"},
        {{{1, KEY}}, column(1), eitherOf({0, 5}, {1, 5})},
        // Towards the free slot of column 3.
        {{}, {{{0, 3}, When::ShooterAt, {1, 3}}, {{1, 3}, When::ShooterAt, {0, 3}}}, newShooter()},
        {{}, {{{0, 3}, When::SingleAt, {0, 3}}, {{1, 3}, When::SingleAt, {1, 3}}}, eitherOf({1, 1}, {0, 1})},
        {{}, {{{0, 3}}}, {Lift::At, {1, 3}}},
        {{{4, 2}, {2, KEY}}, {}, {Lift::Anything}, "That's all!\nNow clear all the enemies"},
    };
    return steps;
}

bool shows(const BoardManager& b, const SlotMark& m) {
    switch (m.when) {
        case When::Always:
            return true;
        case When::ShooterAt:
            return standing(b, m.at);
        case When::SingleAt:
            return holdsCountOne(b, m.at);
    }
    return false;
}

GridPos liftable(const BoardManager& b, const LiftRule& rule) {
    switch (rule.kind) {
        case Lift::NewShooter:
            return kNewShooter;
        case Lift::At:
            return rule.first;
        case Lift::Anything:
            return kFree;
        case Lift::EitherOf: {
            GridPos result = kFree;
            if (standing(b, rule.first)) result = rule.first;
            if (standing(b, rule.second)) result = rule.second;
            return result;
        }
    }
    return kFree;
}

}  // namespace

void BoardManager::nextTurnTutorial() {
    logLine("nextTurnTutorial");
    hideTutorial();

    const auto& steps = tutorialSteps();
    const int lastScriptedTurn = static_cast<int>(steps.size());
    if (turn >= 1 && turn <= lastScriptedTurn) {
        const TutorialStep& step = steps[static_cast<size_t>(turn - 1)];
        for (const Runner& r : step.runners) addPreRunner(r.col, r.value);
        for (const SlotMark& m : step.marks)
            if (shows(*this, m)) canPushSlot.push_back(m.slot);
        canMovePos = liftable(*this, step.lift);
        if (step.text && ui) ui->showTutorialText(step.text);
        announce([t = turn](BoardListener& l) { l.onTutorialTurn(t); });
    }
    if (turn == lastScriptedTurn) {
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

void BoardManager::showSuggestText(bool hideShootersLine, Callback skipAction, const std::string& text) {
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
        const Callback action = skipSuggestAction;
        action();
    }
    skipSuggestAction = nullptr;
}

}  // namespace mv
