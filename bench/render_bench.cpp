// Software drawing of a busy board against bare frames of the same 720 x 1280 pixels, and the game's
// own busiest frame at 1080 x 1920.
#include <benchmark/benchmark.h>

#include <memory>

#include "app/bot.h"
#include "app/game.h"
#include "board/board_manager.h"
#include "platform/preferences.h"
#include "platform/scene.h"
#include "render/frame_mesh.h"
#include "render/offscreen.h"
#include "scene/game_scene.h"
#include "setup/render.h"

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
    state.counters["reused"] = static_cast<double>(target.sceneRenderer().rasteriser().reusedCommands());
}
BENCHMARK(BM_SceneFrame)->Unit(benchmark::kMillisecond);

// What the page's WebGL frame costs the main thread at a phone's 1170 x 2532 pixels: recording the
// busy board without drawing it, and turning the record into triangles (the GPU's filling is not
// here).
void BM_RecordForGpu(benchmark::State& state) {
    mv::Scene scene;
    mv::buildRenderBenchScene(scene);
    mv::SceneRenderer renderer;
    renderer.rasteriser().setRecordOnly(true);
    for (auto _ : state) renderer.record(scene, 1170, 2532);
    state.counters["commands"] = static_cast<double>(renderer.rasteriser().commandCount());
}
BENCHMARK(BM_RecordForGpu)->Unit(benchmark::kMillisecond);

void BM_FrameMesh(benchmark::State& state) {
    mv::Scene scene;
    mv::buildRenderBenchScene(scene);
    mv::SceneRenderer renderer;
    renderer.rasteriser().setRecordOnly(true);
    renderer.record(scene, 1170, 2532);
    mv::FrameMesh mesh;
    for (auto _ : state) mesh.build(renderer.rasteriser());
    state.counters["vertices"] = static_cast<double>(mesh.vertices().size());
    state.counters["drawCalls"] = static_cast<double>(mesh.batches().size());
}
BENCHMARK(BM_FrameMesh)->Unit(benchmark::kMillisecond);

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

// Frames of real play drawn one after another as the game moves on (the bot a few turns in, a volley
// in flight), so that what stands still and what moves are both as in the game; only the drawing is
// timed. Against the bare frame of the same surface.
void BM_GameFramesInPlay(benchmark::State& state) {
    mv::GameOptions go;
    go.seed = 1;
    go.playTime = 2;
    mv::Game game(go, std::make_shared<mv::MemoryPreferences>());
    mv::Bot bot(game);
    for (int i = 0; i < 60 * 40 || !game.board().locking; ++i) game.frame(1.0f / 60.0f, bot.nextInput());
    mv::OffscreenTarget target(720, 1280);
    target.render(game.scene());
    double reused = 0, calls = 0;
    int frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        game.frame(1.0f / 60.0f, bot.nextInput());
        state.ResumeTiming();
        target.render(game.scene());
        reused += static_cast<double>(target.sceneRenderer().rasteriser().reusedCommands());
        calls += static_cast<double>(target.sceneRenderer().stats().drawCalls);
        ++frames;
    }
    state.counters["reused_share"] = calls > 0 ? reused / calls : 0;
    // How often the kept picture had to be made again.
    state.counters["new_pictures_per_frame"] =
        frames > 0 ? static_cast<double>(target.sceneRenderer().rasteriser().openingsMade()) / frames : 0;
}
BENCHMARK(BM_GameFramesInPlay)->Unit(benchmark::kMillisecond)->Iterations(600);

}  // namespace

namespace {

// The game's own scene at its busiest on a 1080 x 1920 screen: a runner on every cell (numbers of
// every size, bosses among them), both slot rows full, a volley in flight, and bursts of sparks and
// confetti (the particles of merges, kills, bombs and a cleared level) all at once.
struct BusiestGame {
    mv::MemoryPreferences prefs;
    mv::Scene scene{7};
    mv::BoardManager* board = nullptr;
    BusiestGame() {
        prefs.setInt("playTime", 3);
        prefs.setInt("finishTutorial", 1);
        scene.preferences = &prefs;
        mv::GameSceneOptions o;
        o.screenWidth = 1080;
        o.screenHeight = 1920;
        board = &mv::buildGameScene(scene, o);
        scene.start();
        mv::BoardManager& b = *board;
        const double values[] = {3, 12, 45, 160, 700, 2500, 18000};
        for (int r = 0; r < mv::BoardManager::MAX_HEIGHT; ++r)
            for (int c = 0; c < mv::BoardManager::MAX_WIDTH; ++c) {
                if (b.runnerAt(r, c)) continue;
                const double raw = (r + c) % 9 == 4 ? 12 : 1;  // a boss here and there
                b.generateBlockTo(r, c, values[(r + 2 * c) % 7], raw, false);
            }
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < mv::BoardManager::MAX_WIDTH; ++c)
                if (!b.shooterAt(r, c)) b.addShooterTo(2 + (c + r) % 6, r, c);
        scene.frame(1.0f / 60, {});
        b.startFire();
        const char* bursts[] = {"MergeBurst", "BombEffect", "BossDefeatEffect", "BrokenEffect", "Confetti"};
        mv::Node* templates = scene.find("Templates");
        int i = 0;
        for (const char* name : bursts)
            for (int k = 0; k < 2; ++k, ++i)
                if (mv::Node* t = templates->find(name)) {
                    mv::Node& fx = scene.clone(*t, nullptr);
                    fx.setPosition({static_cast<float>(i % 7) - 3, 0.5f, 1.0f + static_cast<float>(i % 6)});
                    fx.setActive(true);
                }
        // Let the volley leave its shooters and the particles spread.
        for (int f = 0; f < 12; ++f) scene.frame(1.0f / 60, {});
    }
};

void BM_BusiestGameFrame1080(benchmark::State& state) {
    BusiestGame g;
    mv::OffscreenTarget target(1080, 1920);
    target.render(g.scene);
    for (auto _ : state) target.render(g.scene);
    const mv::Rasteriser::Coverage pixels = target.sceneRenderer().rasteriser().coverage();
    state.counters["pieces"] = static_cast<double>(target.sceneRenderer().stats().pieces);
    state.counters["drawCalls"] = static_cast<double>(target.sceneRenderer().stats().drawCalls);
    state.counters["filled"] = static_cast<double>(pixels.solid);
    state.counters["blended"] = static_cast<double>(pixels.blended);
    state.counters["textured"] = static_cast<double>(pixels.textured);
    state.counters["reused"] = static_cast<double>(target.sceneRenderer().rasteriser().reusedCommands());
}
BENCHMARK(BM_BusiestGameFrame1080)->Unit(benchmark::kMillisecond);

void BM_BareFrame1080(benchmark::State& state) {
    mv::OffscreenTarget target(1080, 1920);
    for (auto _ : state) target.renderEmpty();
}
BENCHMARK(BM_BareFrame1080)->Unit(benchmark::kMillisecond);

}  // namespace
