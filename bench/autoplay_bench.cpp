// Real play measured side by side: the bot's headless game at the default frame step with the store
// in memory, in a file on disk and in a file in a RAM directory, and the allocations a frame of that
// play makes.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/bot.h"
#include "app/game.h"
#include "app/headless.h"
#include "board/board_manager.h"
#include "platform/data_dir.h"
#include "platform/preferences.h"
#include "platform/sqlite_preferences.h"
#include "services/analytic_manager.h"
#include "support/allocation_hooks.h"

namespace {

using namespace mv;
namespace fs = std::filesystem;

constexpr int kTurns = 1000;

// A fresh directory under `base`, removed again when the run is over.
struct TempDir {
    fs::path path;
    explicit TempDir(const fs::path& base) {
        path = base / ("mv-autoplay-bench-" + std::to_string(::getpid()));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

void play(benchmark::State& state, const fs::path* dir) {
    double gameSeconds = 0;
    double wallSeconds = 0;
    for (auto _ : state) {
        std::unique_ptr<TempDir> tmp;
        std::shared_ptr<Preferences> store;
        if (dir) {
            tmp = std::make_unique<TempDir>(*dir);
            store = std::shared_ptr<Preferences>(SqlitePreferences::open(prefsPathIn(tmp->path.string())));
        } else {
            store = std::make_shared<MemoryPreferences>();
        }
        AutoplayOptions o;
        o.seed = 1;
        o.playTime = 2;
        o.maxTurns = kTurns;
        const nlohmann::json r = runAutoplay(o, store);
        gameSeconds += r["gameSeconds"].get<double>();
        wallSeconds += r["wallSeconds"].get<double>();
    }
    state.counters["game_s_per_wall_s"] = gameSeconds / wallSeconds;
}

void BM_AutoplayNoStore(benchmark::State& state) {
    play(state, nullptr);
}
BENCHMARK(BM_AutoplayNoStore)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AutoplayStoreOnDisk(benchmark::State& state) {
    const char* tmp = std::getenv("TMPDIR");
    const fs::path base = tmp && *tmp ? fs::path(tmp) : fs::temp_directory_path();
    play(state, &base);
}
BENCHMARK(BM_AutoplayStoreOnDisk)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AutoplayStoreInRam(benchmark::State& state) {
    const fs::path shm = "/dev/shm";
    if (!fs::is_directory(shm)) {
        state.SkipWithError("no /dev/shm");
        return;
    }
    play(state, &shm);
}
BENCHMARK(BM_AutoplayStoreInRam)->Unit(benchmark::kMillisecond)->Iterations(3);

// Allocations per frame over a real game: the bot plays through levels, wins, losses, revive offers
// and advertisements. A game's start is counted apart: the frame that builds a new scene (a new game
// after a loss) and the frames before its services have started (the analytics client reports ready
// from a thread of its own, whenever that thread runs, and the first-death database is opened then).
// Argument 0 keeps the store in memory; 1 saves into the game's own SQLite store in a RAM directory, as
// the desktop game does (the counter sees the game's own allocations, not SQLite's inside its library).
// The first run in the process also meets what a process does once (the first use of each node name).
void BM_AutoplayAllocations(benchmark::State& state) {
    long playAllocs = 0;
    long playFrames = 0;
    long frameWithAllocs = 0;
    long startAllocs = 0;
    long gamesStarted = 0;
    const bool sqlite = state.range(0) == 1;
    if (sqlite && !fs::is_directory("/dev/shm")) {
        state.SkipWithError("no /dev/shm");
        return;
    }
    for (auto _ : state) {
        std::unique_ptr<TempDir> tmp;
        std::shared_ptr<Preferences> store;
        if (sqlite) {
            tmp = std::make_unique<TempDir>("/dev/shm");
            store = std::shared_ptr<Preferences>(SqlitePreferences::open(prefsPathIn(tmp->path.string())));
        } else {
            store = std::make_shared<MemoryPreferences>();
        }
        GameOptions go;
        go.seed = 1;
        go.playTime = 2;
        Game game(go, store);
        Bot bot(game);
        ++gamesStarted;
        for (int i = 0; i < 60 * 60 * 10; ++i) {  // ten minutes of play
            const int built = game.scenesBuilt();
            const AnalyticManager* ana = game.board().ana.get();
            const bool started = !ana || ana->analyticsReady;
            const InputSnapshot in = bot.nextInput();
            allocations::count = 0;
            allocations::counting = true;
            game.frame(1.0f / 60.0f, in);
            allocations::counting = false;
            if (game.scenesBuilt() != built || !started) {
                startAllocs += allocations::count;
                if (game.scenesBuilt() != built) ++gamesStarted;
                continue;
            }
            playAllocs += allocations::count;
            ++playFrames;
            if (allocations::count > 0) ++frameWithAllocs;
        }
    }
    state.counters["allocs_per_frame"] = static_cast<double>(playAllocs) / static_cast<double>(playFrames);
    state.counters["allocs_in_play"] = static_cast<double>(playAllocs);
    state.counters["frames_allocating"] =
        static_cast<double>(frameWithAllocs) / static_cast<double>(playFrames);
    // The scene a game's constructor builds is outside the count; a new game's build is inside.
    state.counters["allocs_per_game_start"] =
        static_cast<double>(startAllocs) / static_cast<double>(gamesStarted);
}
BENCHMARK(BM_AutoplayAllocations)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
