// Software drawing of a busy board against bare frames of the same 720 x 1280 pixels.
#include <benchmark/benchmark.h>

#include <memory>

#include "app/bot.h"
#include "app/game.h"
#include "board/board_manager.h"
#include "platform/preferences.h"
#include "platform/scene.h"
#include "render/bench.h"
#include "render/offscreen.h"

namespace {

void BM_SceneFrame(benchmark::State& state) {
    mv::Scene scene;
    mv::buildRenderBenchScene(scene);
    mv::OffscreenTarget target(720, 1280);
    target.render(scene);
    for (auto _ : state) target.render(scene);
    const mv::Rasteriser::Coverage pixels = target.sceneRenderer().rasteriser().coverage();
    state.counters["pieces"] = static_cast<double>(target.sceneRenderer().stats().pieces);
    state.counters["drawCalls"] = static_cast<double>(target.sceneRenderer().stats().drawCalls);
    // Pixels painted per frame besides the clear: how much the board draws over itself.
    state.counters["filled"] = static_cast<double>(pixels.solid);
    state.counters["blended"] = static_cast<double>(pixels.blended + pixels.textured);
}
BENCHMARK(BM_SceneFrame)->Unit(benchmark::kMillisecond);

void BM_BareFrame(benchmark::State& state) {
    mv::OffscreenTarget target(720, 1280);
    for (auto _ : state) target.renderEmpty();
}
BENCHMARK(BM_BareFrame)->Unit(benchmark::kMillisecond);

// Both in one run, as the game's --bench-frames reports them.
void BM_BenchRender(benchmark::State& state) {
    mv::Scene scene;
    mv::buildRenderBenchScene(scene);
    mv::BenchResult r;
    for (auto _ : state) r = mv::benchRender(scene, 720, 1280, 60);
    state.counters["scene_ms"] = r.sceneMsPerFrame;
    state.counters["bare_ms"] = r.bareMsPerFrame;
    state.counters["ratio"] = r.ratio();
}
BENCHMARK(BM_BenchRender)->Unit(benchmark::kMillisecond)->Iterations(3);

// The game's own frame in real play (the bot a few turns in, a volley in flight) and the busy board,
// each against the bare clear of the same 720 x 1280 surface, in one run.
void BM_GameAndBusyFramesAgainstBare(benchmark::State& state) {
    mv::GameOptions go;
    go.seed = 1;
    go.playTime = 2;
    mv::Game game(go, std::make_shared<mv::MemoryPreferences>());
    mv::Bot bot(game);
    // Play until a volley is in flight, a few turns in.
    for (int i = 0; i < 60 * 40 || !game.board().locking; ++i) game.frame(1.0f / 60.0f, bot.nextInput());
    mv::Scene busy;
    mv::buildRenderBenchScene(busy);
    mv::BenchResult g, b;
    for (auto _ : state) {
        g = mv::benchRender(game.scene(), 720, 1280, 60);
        b = mv::benchRender(busy, 720, 1280, 60);
    }
    state.counters["game_ms"] = g.sceneMsPerFrame;
    state.counters["game_ratio"] = g.ratio();
    state.counters["busy_ms"] = b.sceneMsPerFrame;
    state.counters["busy_ratio"] = b.ratio();
    state.counters["bare_ms"] = g.bareMsPerFrame;
}
BENCHMARK(BM_GameAndBusyFramesAgainstBare)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
