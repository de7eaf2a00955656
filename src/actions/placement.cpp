// Shooters in and around the slots: new waiting shooters, shooters placed straight into a slot, and
// the player's drop (move, merge or swap). Also which booster buttons the bottom bar shows.
#include "actions/action_helpers.h"
#include "board/board_manager.h"
#include "pieces/shooting_block.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "save/playback_data.h"
#include "ui/ui_manager.h"

namespace mv {

using actions::mover;
using actions::slotNode;
using actions::slotPosition;

namespace {

ShootingBlock* cloneShooter(BoardManager& board) {
    Node* tpl = board.shooterTemplate.get();
    if (!tpl) return nullptr;
    Node& n = board.scene().clone(*tpl, &board.node());
    n.setActive(true);
    ShootingBlock* s = n.get<ShootingBlock>();
    if (s) s->boardManager = &board;
    return s;
}

}  // namespace

void BoardManager::addPreShooter(int pow) {
    if (preShooter) return;
    ShootingBlock* s = cloneShooter(*this);
    if (!s) return;
    preShooter = &s->node();
    Vec3 start = preSlot ? preSlot->position() : Vec3(0, 0, 0);
    s->node().setPosition(start - Vec3(0, 0, 0.28f));
    s->setCount(pow);
    s->setIdleAnimation(true);
    if (auto* pb = playback()) pb->addShooter(pow, -1, -1);
}

void BoardManager::addShooterTo(int pow, int row, int col) {
    Node* slot = slotNode(*this, row, col);
    if (!slot) return;
    ShootingBlock* s = cloneShooter(*this);
    if (!s) return;
    s->node().setPosition(slot->position());
    s->setCount(pow);
    auto& place = mapShooting[static_cast<size_t>(row)][static_cast<size_t>(col)];
    // One shooter per slot: one put where another stands takes its place.
    if (ShootingBlock* occupant = place.get()) scene().destroy(occupant->node());
    place = s;
    if (auto* pb = playback()) pb->addShooter(pow, row, col);
}

float BoardManager::moveBlockTo(ShootingBlock& block, int row, int col) {
    logLine("moveBlockTo {} {}", row, col);
    if (!slotNode(*this, row, col)) return -1.0f;

    GridPos from = NO_POS;
    for (int r = 0; r < static_cast<int>(mapShooting.size()); ++r)
        for (int c = 0; c < static_cast<int>(mapShooting[static_cast<size_t>(r)].size()); ++c)
            if (mapShooting[static_cast<size_t>(r)][static_cast<size_t>(c)].get() == &block)
                from = GridPos{r, c};
    if (from == GridPos{row, col}) return -1.0f;

    const bool isPre = preShooter == &block.node();
    // A shooter that is neither in a slot nor waiting has no place to come from or to swap back to.
    if (!isPre && !from.valid()) return -1.0f;

    auto& target = mapShooting[static_cast<size_t>(row)][static_cast<size_t>(col)];
    PlaybackData* pb = playback();
    float result = 0.1f;
    bool emptyOrigin = true;

    if (ShootingBlock* other = target.get()) {
        if (other == &block) return -1.0f;
        if (other->getCount() != block.getCount()) {
            // The waiting shooter never swaps: it would have to go back to the start slot.
            if (isPre) return -1.0f;
            mapShooting[static_cast<size_t>(from.row)][static_cast<size_t>(from.col)] = other;
            mover(other->node())
                .moveTo(slotPosition(*this, from.row, from.col), 0.2f, MoveComponent::EASE_OUTCUBIC);
            target = &block;
            if (pb) pb->moveShooter(from.row, from.col, row, col);
            result = 0.2f;
            emptyOrigin = false;
        } else {
            const Vec3 p = other->node().position();
            block.node().setPosition(p + Vec3(0.3f, 0, 0));
            other->node().setPosition(p - Vec3(0.3f, 0, 0));
            mover(block.node()).moveTo(p, 0.25f, MoveComponent::EASE_OUTCUBIC);
            mover(other->node()).moveTo(p, 0.25f, MoveComponent::EASE_OUTCUBIC);
            other->doubleCount();
            // The shooter merged away slides into the other one without its old number, so the two
            // labels never read as one ("21").
            if (Node* label = block.node().find("Container/NumberText")) label->render.enabled = false;
            scene().playSound(SoundId::Merge, other->getCount());
            scene().destroy(block.node(), 0.25f);
            if (pb) pb->moveShooter(from.row, from.col, row, col);
            result = 0.25f;
        }
    } else {
        target = &block;
        if (pb) pb->moveShooter(from.row, from.col, row, col);
    }

    if (emptyOrigin && from.valid())
        mapShooting[static_cast<size_t>(from.row)][static_cast<size_t>(from.col)].reset();
    if (isPre) preShooter.reset();
    mover(block.node()).moveTo(slotPosition(*this, row, col), 0.1f, MoveComponent::EASE_OUTCUBIC);
    return result;
}

void BoardManager::updateBottomButtons() {
    logLine("updateBottomButtons {} {}", playTime, level);
    UIManager* u = ui.get();
    if (!u) return;
    if (playTime >= 2) {
        u->showButtonBomb();
        u->showButtonInstantShooter();
        u->showButtonStar();
        return;
    }
    // The first game brings the boosters in one by one.
    if (level >= 2)
        u->showButtonBomb();
    else
        u->hideButtonBomb();
    if (level >= 3)
        u->showButtonStar();
    else
        u->hideButtonStar();
    if (level >= 4)
        u->showButtonInstantShooter();
    else
        u->hideButtonInstantShooter();
}

}  // namespace mv
