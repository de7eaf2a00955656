// Hits, pickups and the key and power economy.
#include <algorithm>

#include "anim/move_component.h"
#include "board/board_manager.h"
#include "level/level_design.h"
#include "pieces/running_block.h"
#include "pieces/shooting_block.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/saturating.h"
#include "platform/scene.h"
#include "save/playback_data.h"
#include "ui/effects.h"
#include "ui/ui_manager.h"

namespace mv {

// Adds the bullet to the tracked list once, but runs the shooter loop on each call. A bullet
// registered again therefore also learns to ignore shooters that were placed after its first
// registration.
void BoardManager::registerBullet(BulletNumber& b) {
    const bool known = std::any_of(bullets.begin(), bullets.end(),
                                   [&](const Ref<BulletNumber>& r) { return r.get() == &b; });
    if (!known) {
        // Empty references are swept out only when a new bullet joins, which is enough to stop the
        // list growing with dead entries.
        std::erase_if(bullets, [](const Ref<BulletNumber>& r) { return !r; });
        // The bullets in flight never touch one another: one group instead of a pair for every two
        // (a volley of 56 and the last one's stragglers made thousands of pairs a turn).
        if (BoxCollider* c = b.node().collider()) c->ignoreGroup = BULLET_GROUP;
        bullets.emplace_back(&b);
    }
    for (auto& row : mapShooting)
        for (auto& s : row)
            if (ShootingBlock* sb = s.get()) sb->ignoreBullet(b);
}

// Shared hit feedback: onStarRemoved and onKeyRemoved call it too, so a collected pickup gives the
// hit sound and effect on top of its own sound.
void BoardManager::onBlockHit(RunningBlock& block) {
    scene().playSound(SoundId::Hit);
    spawnEffect(hitEffectTemplate.get(), block.node().position() + Vec3(0, 0.5f, -0.5f));
}

// The shake switched on here is switched off again in onBlockRemoved, but only when the removed
// runner counts as a big defeat.
void BoardManager::onBlockBombed(RunningBlock& block) {
    scene().playSound(SoundId::Bomb);
    scene().cameraShakeEnabled = true;
    spawnEffect(bombEffectTemplate.get(), block.node().position() + Vec3(0, 1, 0));
}

// Finds the runner's cell by comparing pointers over the whole ground. Record, sound and effects
// run only for a matching cell; a runner that stands in no cell is just parked in the cache.
void BoardManager::onBlockRemoved(RunningBlock& block) {
    for (int r = 0; r < MAX_HEIGHT; ++r) {
        for (int c = 0; c < MAX_WIDTH; ++c) {
            if (mapRunning[r][c].get() != &block) continue;
            mapRunning[r][c].reset();
            if (PlaybackData* rec = playback()) rec->removeRunner(r, c);
            // The position is read while the node still stands on the ground, because the
            // fragments and the defeat effect both need it.
            const Vec3 at = block.node().position();
            if (Node* broken = brokenTemplate.get()) {
                Node& fx = scene().clone(*broken, nullptr);
                fx.setPosition(at);
                fx.setActive(true);
                // The fragment burst removes itself once it has played.
                if (auto* effect = fx.get<BrokenEffect>())
                    effect->startEffect();
                else
                    scene().destroy(fx, 10.0f);
            }
            // In the early turns of a first play a raw value of 10 is enough for the big finish,
            // even where MIN_BOSS_VALUE is higher.
            const bool bigDefeat = block.rawType >= MIN_BOSS_VALUE ||
                                   (playTime == 1 && turn < MAX_TUTORIALTURN && block.rawType >= 10);
            scene().playSound(bigDefeat ? SoundId::BossDefeat : SoundId::Kill, block.rawType);
            if (bigDefeat) {
                scene().cameraShakeEnabled = false;
                spawnEffect(bossDefeatEffectTemplate.get(), at);
            }
        }
    }
    // The node is parked, not destroyed, so generateFromInstantiate can hand it out again. Nobody
    // should keep using this runner after the call.
    removeAndCache(block.node());
}

// Unlike a numbered runner, the gift does not go back to the cache: its node is destroyed after a
// tenth of a second.
void BoardManager::onGiftRemoved(RunningGift& gift) {
    scene().destroy(gift.node(), 0.1f);
}

namespace {
// Empties the cell at once while the node lives on for its flight. From then on nextStep and
// checkFinishLevel no longer see the pickup.
void takeOffGround(BoardManager& board, RunningBlock& piece) {
    for (auto& row : board.mapRunning)
        for (auto& cell : row)
            if (cell.get() == &piece) cell.reset();
}

// Removes the outer parts so that only the rest of the pickup flies. A node stripped this way is
// no longer a complete piece, which is why the arrivals destroy it instead of caching it.
void stripPickup(Scene& scene, Node& n) {
    if (Node* cube = n.find("Cube")) scene.destroy(*cube);
    if (Node* glass = n.find("Glass")) scene.destroy(*glass);
}
}  // namespace

// Takes the star off the ground immediately but credits it only on arrival. The flight is 0.35 s
// up, a 0.1 s hold and 0.5 s to the icon, 0.95 s in all.
void BoardManager::onStarRemoved(RunningStar& s) {
    takeOffGround(*this, s);
    scene().playSound(SoundId::Star);
    onBlockHit(s);
    Node& n = s.node();
    stripPickup(scene(), n);
    auto* mc = n.get<MoveComponent>();
    const Vec3 p = n.position();
    // Without an icon on the board the star comes back down near its own place, so the flight and
    // its end action still run.
    const Vec3 target = (starIconOnBoard ? starIconOnBoard->position() : p) - Vec3(0, 0.5f, 0);
    NodeRef ref(&n);
    auto arrival = [this, ref] {
        // The star is counted before the node is looked up, so it is not lost when the node
        // disappears during the flight.
        changeStar(addSaturated(star, 1));
        if (Node* node = ref.get()) {
            node->setActive(false);
            scene().destroy(*node);
        }
    };
    // With nothing to animate the node, the arrival runs on the spot and the star is still
    // credited.
    if (!mc) {
        arrival();
        return;
    }
    mc->moveTo(p + Vec3(0, 1.5f, 0), 0.35f, MoveComponent::EASE_OUTCUBIC)
        .thenMoveTo(p + Vec3(0, 1.5f, 0), 0.1f)
        .thenMoveTo(target, 0.5f, MoveComponent::EASE_OUTCUBIC)
        .setEndAction(arrival);
}

// Same course as a star, with the waiting shooter's place as the target. The effects of the key on
// shooters and power are left to keyArrival.
void BoardManager::onKeyRemoved(RunningKey& key) {
    takeOffGround(*this, key);
    scene().playSound(SoundId::Key);
    onBlockHit(key);
    Node& n = key.node();
    stripPickup(scene(), n);
    // The wait of 1.2 s covers the flight of 0.35 + 0.5 = 0.85 s, so the key lands before this
    // time is up. keyArrival extends it when a shooter has to move as well.
    waitNextTurnTime2 = 1.2f;
    auto* mc = n.get<MoveComponent>();
    const Vec3 p = n.position();
    const Vec3 target = (preSlot ? preSlot->position() : p) - Vec3(0, 0.5f, 0.5f);
    NodeRef ref(&n);
    auto arrival = [this, ref] {
        if (Node* node = ref.get()) keyArrival(*node);
    };
    if (!mc) {
        arrival();
        return;
    }
    mc->moveTo(p + Vec3(0, 1.5f, 0), 0.35f, MoveComponent::EASE_OUTCUBIC)
        .thenMoveTo(target, 0.5f, MoveComponent::EASE_OUTCUBIC)
        .setEndAction(arrival);
}

// One key serves two counters: the power stage, and the keys still needed for the next shooter. It
// first sends a waiting shooter to a free slot, then may bring in a new one, and only then tests
// for a power rise, so the early returns decide how far a key counts.
void BoardManager::keyArrival(Node& key) {
    key.setActive(false);
    scene().destroy(key);

    // This comes before the early returns, so each arriving key counts for the power stage, even
    // with all slots full.
    keyRemain2UpPow = addSaturated(keyRemain2UpPow, -1);
    if (ui) ui->onUpgradeProgress(keyRemain2UpPow, keyTotal2UpPow);
    announce([](BoardListener& l) { l.onKeyCollected(); });

    if (preShooterBlock()) {
        const GridPos free = firstFreeSlot();
        // Every slot is taken: the shooter keeps waiting, and the key counts only for the power stage.
        if (!free.valid()) return;
        // In a replay the record puts the waiting shooter into its slot (its own ADD_SHOOTER), so the
        // key leaves it where it is.
        if (!isDieenx) {
            putWaitingShooterInSlot(free.row, free.col);
            // Adds time for the shooter's own move of 0.35 + 0.5 = 0.85 s.
            waitNextTurnTime2 += 0.9f;
        }
    }

    // With keyNeeded at 2, the first key leaves 1 and returns here; the second reaches 0, refills
    // the counter to 2 and asks for a new waiting shooter.
    currentKeyNeeded = addSaturated(currentKeyNeeded, -1);
    if (ui) ui->onKeyNeededChange(currentKeyNeeded);
    if (currentKeyNeeded != 0) return;
    currentKeyNeeded = keyNeeded;
    if (ui) ui->onKeyNeededChange(currentKeyNeeded);
    if (!isDieenx) addPreShooter(currentPow);

    // A finished stage is not lost when a test below fails: the remainder stays at zero or less,
    // so the next key that completes a shooter tries again.
    if (keyRemain2UpPow > 0) return;
    // The count starts at one on top of the slots. Three slotted shooters of currentPow make 4,
    // which is even and lets the power rise; two make 3 and it waits. A single weaker shooter also
    // holds it back.
    int n = 1;
    for (int r = 0; r < static_cast<int>(mapShooting.size()); ++r) {
        for (int c = 0; c < static_cast<int>(mapShooting[r].size()); ++c) {
            ShootingBlock* s = shooterAt(r, c);
            if (!s) continue;
            if (s->power < currentPow) return;
            if (s->power == currentPow) ++n;
        }
    }
    if (n % 2 != 0) return;
    // The strongest shooter is as far as the power goes.
    const int next = std::min(addSaturated(currentPow, 1), ShootingBlock::MAX_POWER);
    if (next > currentPow) scene().playSound(SoundId::PowerUp, next);
    // Runs at the top power too, without the sound, because updatePow also refills both key
    // counters.
    updatePow(next);
}

// Searches row by row from row 0, left to right, and returns NO_POS when the slots are full;
// callers must test valid() before using the result.
GridPos BoardManager::firstFreeSlot() const {
    for (int r = 0; r < static_cast<int>(mapShooting.size()); ++r)
        for (int c = 0; c < static_cast<int>(mapShooting[static_cast<size_t>(r)].size()); ++c)
            if (!shooterAt(r, c)) return GridPos{r, c};
    return NO_POS;
}

// Does nothing without a waiting shooter or a slot at that place. The limits come from listSlot,
// and mapShooting is indexed with the same pair, so both grids must keep the same shape.
void BoardManager::putWaitingShooterInSlot(int row, int col) {
    ShootingBlock* waiting = preShooterBlock();
    if (!waiting || row < 0 || col < 0 || row >= static_cast<int>(listSlot.size()) ||
        col >= static_cast<int>(listSlot[static_cast<size_t>(row)].size()))
        return;
    Node* slot = listSlot[static_cast<size_t>(row)][static_cast<size_t>(col)].get();
    if (!slot) return;
    Node& sn = waiting->node();
    if (auto* mc = sn.get<MoveComponent>()) {
        mc->moveTo(sn.position() + Vec3(0, 1.5f, 0), 0.35f, MoveComponent::EASE_OUTCUBIC)
            .thenMoveTo(slot->position(), 0.5f, MoveComponent::EASE_OUTCUBIC);
    } else {
        sn.setPosition(slot->position());
    }
    // The slot counts as taken from here on, while the shooter is still gliding, so firstFreeSlot
    // cannot offer it twice.
    mapShooting[static_cast<size_t>(row)][static_cast<size_t>(col)] = Ref<ShootingBlock>(waiting);
    waiting->setIdleAnimation(false);
    sn.setLocalEulerAngles(Vec3(0, 0, 0));
    if (PlaybackData* rec = playback()) rec->addShooter(waiting->power, row, col);
    // Frees the waiting place; until then preShooterBlock would still report the shooter that now
    // belongs to a slot.
    preShooter.reset();
}

// Sets the power and restarts both key counters, dropping any progress in them. At power 4, for
// example, a shooter costs 2 keys and the stage 20. A power outside 0 to 11 keeps the starting
// values of 1 and 15.
void BoardManager::updatePow(int p) {
    currentPow = p;
    if (ShootingBlock* shown = instantShooterOnButton.get()) shown->setCount(p);
    int perShooter = 1;
    int perStage = 15;
    if (p >= 0 && p <= 2) {
        perShooter = 1;
        perStage = 15;
    } else if (p == 3) {
        perShooter = 1;
        perStage = 20;
    } else if (p == 4) {
        perShooter = 2;
        perStage = 20;
    } else if (p == 5 || p == 6) {
        perShooter = 2;
        perStage = 25;
    } else if (p >= 7 && p <= 10) {
        perShooter = 3;
        perStage = 30;
    } else if (p == 11) {
        perShooter = 3;
        // Ten million keys keep the stage from finishing in practice, so 11 acts as the last
        // power.
        perStage = 10000000;
    }
    keyNeeded = currentKeyNeeded = perShooter;
    keyRemain2UpPow = keyTotal2UpPow = perStage;
    if (ui) {
        ui->onKeyNeededChange(currentKeyNeeded);
        ui->onUpgradeProgress(keyRemain2UpPow, keyTotal2UpPow);
    }
}

// Takes the new total, not a difference, and stops at zero. From 3 stars a request for -2 stores 0
// and announces a change of -3. Listeners hear real changes only, while the display and the stored
// value are refreshed on each call.
void BoardManager::changeStar(int newStar) {
    const int before = star;
    star = newStar < 0 ? 0 : newStar;
    if (star != before) announce([delta = star - before](BoardListener& l) { l.onStarChanged(delta); });
    if (ui) ui->onStarChange(star);
    prefs().setInt("star", star);
    prefs().flush();
}

// Takes a difference, which may be negative; the sum saturates instead of overflowing, and
// changeStar keeps it from going below zero.
void BoardManager::addStar(int value) {
    changeStar(addSaturated(star, value));
}

}  // namespace mv
