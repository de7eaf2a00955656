// The offers at the end of a stretch of play: the revive after a loss (clears the four rows nearest
// the shooters) and the star collection after a cleared level.
#include "board/board_manager.h"
#include "pieces/running_block.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "save/playback_data.h"
#include "services/ads_manager.h"
#include "ui/ui_manager.h"

namespace mv {

namespace {

constexpr int kReviveRows = 4;
constexpr float kReviveInterval = 0.2f;
constexpr int kStarsPerWin = 20;
const char* const kNoVideo = "Rewarded video is not available!";

void clearCell(BoardManager& board, int row, int col) {
    RunningBlock* piece = board.runnerAt(row, col);
    if (!piece) return;  // the board is locked meanwhile, so this only guards a piece destroyed by hand
    board.scene().cameraShakeEnabled = true;
    board.spawnEffect(board.bombEffectTemplate.get(), piece->node().position() + Vec3(0, 1, 0), 10.0f);
    board.removeAndCache(piece->node());
    board.mapRunning[static_cast<size_t>(row)][static_cast<size_t>(col)].reset();
    if (auto* pb = board.playback()) pb->removeRunner(row, col);
}

}  // namespace

void BoardManager::reward4Revive() {
    AdsManager* a = ads();
    if (!a || !a->canShowRewarded()) {
        // The revive popup keeps counting down.
        if (ui) ui->showToastText(kNoVideo);
        return;
    }
    announce([](BoardListener& l) { l.onVideoAsked(BoardListener::Video::Revive); });
    a->showRewardedVideoIfSuccess(
        [this] {
            if (ui) ui->hideRevive();
            doRevive();
        },
        "");
}

void BoardManager::doRevive() {
    logLine("doRevive");
    // The game goes on: the board is no longer over once it is revived.
    gameOver_ = false;
    announce([](BoardListener& l) { l.onRevive(); });
    float t = kReviveInterval;
    for (int row = 0; row < kReviveRows && row < MAX_HEIGHT; ++row) {
        for (int col = 0; col < MAX_WIDTH; ++col) {
            if (!runnerAt(row, col)) continue;
            t += kReviveInterval;
            doSmthAfter(t, [this, row, col] { clearCell(*this, row, col); });
        }
    }
    holdBoardUntil(t + 1.0f, [this] {
        checkFinishLevel();
        saveData("");
    });
}

void BoardManager::reward4X3Collect() {
    AdsManager* a = ads();
    if (a && a->canShowRewarded()) {
        announce([](BoardListener& l) { l.onVideoAsked(BoardListener::Video::TripleWin); });
        a->showRewardedVideoIfSuccess([this] { collectWinning(3); }, "");
        return;
    }
    // Without a video the player still gets the normal collection.
    if (ui) ui->showToastText(kNoVideo);
    collectWinning(1);
}

void BoardManager::collectNormal() {
    collectWinning(1);
}

void BoardManager::collectWinning(int x) {
    const float d = ui ? ui->showCollectStar(kStarsPerWin * x) : 0.0f;
    // The tripled collection was paid for with a video: no lock, no interstitial.
    if (x != 1) return;
    lockingAlone = true;
    waitlockTime = d + 1.0f;
    doSmthAfter(d + 0.5f, [this] {
        if (auto* a = ads()) a->showInterstitial("Inter_collectwin");
    });
}

}  // namespace mv
