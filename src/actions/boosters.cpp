// Boosters: the bomb strike on every numbered runner, the instant shooter and the star gift, bought
// with stars or a rewarded video; the bomb button's attention animation and the free-bomb suggestion.
#include <functional>
#include <string>

#include "actions/action_helpers.h"
#include "board/board_manager.h"
#include "level/level_design.h"
#include "pieces/running_block.h"
#include "pieces/shooting_block.h"
#include "platform/log.h"
#include "platform/saturating.h"
#include "platform/scene.h"
#include "save/playback_data.h"
#include "services/ads_manager.h"
#include "ui/ui_manager.h"

namespace mv {

using actions::mover;

namespace {

constexpr int kBoosterPrice = 200;
constexpr float kBombInterval = 0.35f;
constexpr float kBombDropHeight = 7.0f;
// A bomb that somehow meets no runner would fall for ever; it has long landed by then.
constexpr float kBombLifetime = 5.0f;
const char* const kNoVideo = "Rewarded video is not available!";
const char* const kNoStars = "You don't have enough stars!";

// The common pattern of the video purchases: no video, a toast; otherwise the event and the video.
void buyWithVideo(BoardManager& board, BoardListener::Video what, Callback reward) {
    AdsManager* ads = board.ads();
    if (!ads || !ads->canShowRewarded()) {
        if (board.ui) board.ui->showToastText(kNoVideo);
        return;
    }
    board.announce([what](BoardListener& l) { l.onVideoAsked(what); });
    ads->showRewardedVideoIfSuccess(std::move(reward), "");
}

bool buyWithStars(BoardManager& board, const std::function<void()>& booster) {
    if (board.star < kBoosterPrice) {
        if (board.ui) board.ui->showToastText(kNoStars);
        return false;
    }
    board.announce([](BoardListener& l) { l.onBoughtWithStars(); });
    booster();
    board.changeStar(board.star - kBoosterPrice);
    if (board.ui) board.ui->hideAllPopup();
    return true;
}

void dropBomb(BoardManager& board, int row, int col) {
    RunningBlock* runner = board.runnerAt(row, col);
    Node* tpl = board.bombTemplate.get();
    if (!runner || !tpl) return;
    Node& bomb = board.scene().clone(*tpl, nullptr);
    BombObject* b = bomb.get<BombObject>();
    if (b) {
        b->value = actions::truncToInt(LevelDesign::getBombValue(board.level, board.playTime));
        // Against a runner worth more than twice the level's bomb, the bomb halves it instead.
        if (runner->value * 0.5 > b->value) b->value = -1;
    }
    bomb.setPosition(runner->node().position() + Vec3(0, kBombDropHeight, 0));
    if (RigidBody* body = bomb.body()) body->useGravity = true;
    bomb.setActive(true);
    board.scene().destroy(bomb, kBombLifetime);
}

}  // namespace

void BoardManager::reward4Bomb() {
    buyWithVideo(*this, BoardListener::Video::Bomb, [this] { doBomb(); });
}

void BoardManager::star4Bomb() {
    buyWithStars(*this, [this] { doBomb(); });
}

void BoardManager::callBomb() {
    if (!isBombFree) return;
    if (ui) ui->hideAllPopup();
    hideSuggestBomb();
    doBomb();
}

void BoardManager::doBomb() {
    // Recorded before anything else, so that a replay strikes even an empty ground the same way.
    if (auto* pb = playback()) pb->doBombard();

    int n = 0;
    for (int row = 0; row < MAX_HEIGHT; ++row)
        for (int col = 0; col < MAX_WIDTH; ++col)
            if (RunningBlock* r = runnerAt(row, col); r && r->rawType > 0) ++n;
    if (n == 0) return;

    bombTurnAgo = 0;
    bombTurn = addSaturated(bombTurn, 1);
    const float total = 1.0f + kBombInterval * static_cast<float>(n);

    int a = 0;
    for (int row = 0; row < MAX_HEIGHT; ++row) {
        for (int col = 0; col < MAX_WIDTH; ++col) {
            RunningBlock* r = runnerAt(row, col);
            if (!r || r->rawType <= 0) continue;  // pickups are spared
            doSmthAfter(kBombInterval * static_cast<float>(a),
                        [this, row, col] { dropBomb(*this, row, col); });
            ++a;
        }
    }
    holdBoardUntil(total, [this] {
        checkFinishLevel();
        saveData("");
    });
}

void BoardManager::reward4InstantShooter() {
    buyWithVideo(*this, BoardListener::Video::InstantShooter, [this] { instantAddShooter(); });
}

void BoardManager::star4InstantShooter() {
    buyWithStars(*this, [this] { instantAddShooter(); });
}

void BoardManager::instantAddShooter() {
    if (preShooter) return;
    if (auto* pb = playback()) pb->doInstantShooter(currentPow);
    addPreShooter(currentPow);
    instantShooterTurnAgo = 0;
    instantShooterTurn = addSaturated(instantShooterTurn, 1);

    // The new shooter rises from the button, hovers, and flies to the start slot.
    Node* s = preShooter.get();
    Node* button = instantShooterOnButton ? &instantShooterOnButton->node() : nullptr;
    if (s && button) {
        const Vec3 startSlot = s->position();
        const Vec3 from = button->position();
        const Vec3 hover = from + Vec3(0, 1, 0);
        s->setPosition(from);
        mover(*s)
            .moveTo(hover, 0.3f, MoveComponent::EASE_OUTCUBIC)
            .thenMoveTo(hover, 0.2f, MoveComponent::EASE_NONE)
            .thenMoveTo(startSlot, 0.5f, MoveComponent::EASE_OUTCUBIC);
    }
    saveData("");
}

void BoardManager::reward4Stars() {
    buyWithVideo(*this, BoardListener::Video::Stars, [this] {
        if (ui) ui->showCollectStar(50);
    });
}

void BoardManager::checkNeedBombing() {
    int threatened = 0;
    for (int col = 0; col < MAX_WIDTH; ++col) {
        RunningBlock* r0 = runnerAt(0, col);
        RunningBlock* r1 = runnerAt(1, col);
        if ((r0 && r0->value > 0) || (r1 && r1->value > 0)) ++threatened;
    }
    if (!ui) return;
    if (threatened > 1)
        ui->notifyBombButton();
    else
        ui->unnotifyBombButton();
}

void BoardManager::showSuggestBomb() {
    // Held until hideSuggestBomb: no countdown may release it early.
    lockingAlone = true;
    waitlockTime = 0;
    showSuggestText(
        true, [this] { hideSuggestBomb(); }, "Tap on the Rocket to activate booster and bombard enemies");
    if (ui) ui->showButtonBomb();
    if (suggestbombButton) suggestbombButton->setActive(true);
    Node* hand = tutorialHand.get();
    if (!hand) return;
    hand->setActive(true);
    MoveComponent& m = mover(*hand);
    m.stopAll();
    const Vec3 h = (bombButton ? bombButton->position() : Vec3(0, 0, 0)) + Vec3(0, 3, 0.2f);
    hand->setPosition(h);
    hand->setLocalEulerAngles(Vec3(-40, 0, 0));
    const Vec3 tap = h - Vec3(0, 1.5f, 0);
    m.moveTo(tap, 1.3f, MoveComponent::EASE_INOUTCUBIC)
        .thenMoveTo(tap, 0.15f, MoveComponent::EASE_NONE)
        .thenMoveTo(h, 0.3f, MoveComponent::EASE_NONE)
        .loop(1000);
}

void BoardManager::hideSuggestBomb() {
    lockingAlone = false;
    hideSuggestText();
    if (suggestbombButton) suggestbombButton->setActive(false);
    if (tutorialHand) tutorialHand->setActive(false);
}

}  // namespace mv
