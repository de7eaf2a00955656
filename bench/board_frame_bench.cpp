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

// The frames while one volley flies. Apart, so that an instruction count can be taken of exactly these:
// `valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*flyVolley*'
// build/release/bench/board_frame_bench --benchmark_filter=Volleys`, and the count divided by the 360
// frames of BM_BusyBoardVolleys (the machine's load does not move it).
[[gnu::noinline]] void flyVolley(BusyBoard& bb, int frames) {
    for (int i = 0; i < frames; ++i) bb.scene.frame(1.0f / 60.0f);
}

// A fixed amount of work: 20 volleys after 5 to warm up, 18 flying frames each.
void BM_BusyBoardVolleys(benchmark::State& state) {
    BusyBoard bb;
    for (int t = 0; t < 5; ++t) {
        bb.volley();
        for (int i = 0; i < 72; ++i) bb.scene.frame(1.0f / 60.0f);
    }
    for (auto _ : state) {
        bb.volley();
        flyVolley(bb, 18);
        state.PauseTiming();
        for (int i = 18; i < 72; ++i) bb.scene.frame(1.0f / 60.0f);
        state.ResumeTiming();
    }
    state.counters["frames"] = static_cast<double>(state.iterations() * 18);
}
BENCHMARK(BM_BusyBoardVolleys)->Unit(benchmark::kMicrosecond)->Iterations(20);

}  // namespace
