// One frame of a busy board: 49 runners, 14 shooters, a volley of 56 bullets in flight, tweens.
#include <benchmark/benchmark.h>

#include <memory>

#include "anim/move_component.h"
#include "board/board_manager.h"
#include "pieces/running_block.h"
#include "pieces/shooting_block.h"
#include "platform/preferences.h"
#include "platform/scene.h"
#include "scene/game_scene.h"
#include "ui/ui_manager.h"

namespace {

using namespace mv;

struct BusyBoard {
    MemoryPreferences prefs;
    Scene scene{7};
    BoardManager* board = nullptr;

    BusyBoard() {
        prefs.setInt("playTime", 1);
        prefs.setInt("finishTutorial", 1);
        scene.preferences = &prefs;
        board = &buildGameScene(scene);
        scene.start();
        for (int r = 0; r < 7; ++r)
            for (int c = 0; c < 7; ++c)
                if (RunningBlock* b = board->runnerAt(r, c)) {
                    board->removeAndCache(b->node());
                    board->mapRunning[r][c].reset();
                }
        board->levelData.clear();
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 7; ++c) board->addShooterTo(2, r, c);  // four bullets each
        for (int r = 0; r < 7; ++r)
            for (int c = 0; c < 7; ++c) {
                RunningBlock* b = board->generateBlockTo(r, c, 1e9, 5, false);
                b->generateNormalPath(c, r);
            }
        board->checkFinishLevel();  // every runner glides into its cell
    }

    void volley() {
        for (int r = 0; r < 7; ++r)
            for (int c = 0; c < 7; ++c)
                if (RunningBlock* b = board->runnerAt(r, c)) {
                    b->setCount(1e9);
                    if (auto* mc = b->node().get<MoveComponent>())
                        mc->moveTo(board->mapRunningSlot[r][c]->position() + Vec3(0, 0.01f, 0), 1.0f,
                                   MoveComponent::EASE_OUTBACK);
                }
        board->startFire();
        // Keep the turn from advancing: only the volley and the tweens run.
        board->locking = false;
        board->waitNextTurnTime = board->waitNextTurnTime2 = 0;
    }
};

void BM_BusyBoardFrame(benchmark::State& state) {
    BusyBoard bb;
    constexpr float dt = 1.0f / 60.0f;
    // Timed: the frames while the volley flies (its four waves leave over 0.3 s). The rest of the
    // 1.2 s turn plays out untimed, so that the effects of earlier volleys age as they do in play.
    constexpr int kFlying = 18;
    constexpr int kTurnFrames = 72;
    int frame = 0;
    bb.volley();
    for (auto _ : state) {
        bb.scene.frame(dt);
        if (++frame == kFlying) {
            state.PauseTiming();
            for (int i = kFlying; i < kTurnFrames; ++i) bb.scene.frame(dt);
            bb.volley();
            frame = 0;
            state.ResumeTiming();
        }
    }
    state.counters["nodes"] = static_cast<double>(bb.scene.nodeCount());
}
BENCHMARK(BM_BusyBoardFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
