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
#include "platform/data_dir.h"
#include "platform/preferences.h"
#include "platform/sqlite_preferences.h"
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

// Allocations per frame over a real game: the bot plays through levels, wins and losses. Frames that
// build a new scene (a new game after a loss) are counted apart: they make the whole scene anew.
// Argument 0 keeps the store in memory; 1 saves into the game's own SQLite store in a RAM directory, as
// the desktop game does (the counter sees the game's own allocations, not SQLite's inside its library).
void BM_AutoplayAllocations(benchmark::State& state) {
    long playAllocs = 0;
    long playFrames = 0;
    long frameWithAllocs = 0;
    long rebuildAllocs = 0;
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
        for (int i = 0; i < 60 * 60 * 10; ++i) {  // ten minutes of play
            const int built = game.scenesBuilt();
            const InputSnapshot in = bot.nextInput();
            allocations::count = 0;
            allocations::counting = true;
            game.frame(1.0f / 60.0f, in);
            allocations::counting = false;
            if (game.scenesBuilt() != built) {
                rebuildAllocs += allocations::count;
                continue;
            }
            playAllocs += allocations::count;
            ++playFrames;
            if (allocations::count > 0) ++frameWithAllocs;
        }
    }
    state.counters["allocs_per_frame"] = static_cast<double>(playAllocs) / static_cast<double>(playFrames);
    state.counters["frames_allocating"] =
        static_cast<double>(frameWithAllocs) / static_cast<double>(playFrames);
    state.counters["allocs_per_new_game"] = static_cast<double>(rebuildAllocs);
}
BENCHMARK(BM_AutoplayAllocations)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
