// The save of a full board (14 shooters, 49 runners with their paths, 39 rows still to come, a boss
// path) with BoardManager::saveData through the SQLite preferences store, beside one plain SQLite
// transaction that writes the very keys and values saveData wrote. The save should cost at most about
// 1.5 times the plain transaction. Two boards that differ in nearly every value are saved in turn, so
// that each save really changes the stored game. Files go to $MV_BENCH_DIR (default /tmp).
#include <stdlib.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "board/board_manager.h"
#include "level/boss_path.h"
#include "pieces/running_block.h"
#include "pieces/shooting_block.h"
#include "platform/preferences.h"
#include "platform/scene.h"
#include "platform/sqlite_preferences.h"
#include "saved_game_keys.h"
#include "scene/game_scene.h"
#include "ui/ui_manager.h"

namespace {

using namespace mv;

using mv::bench::BenchDir;
using mv::bench::PlainSqlite;

// A scene whose board is full; generation 0 and 1 differ in nearly every stored value.
struct FullBoard {
    std::unique_ptr<Scene> scene;
    BoardManager* board = nullptr;

    FullBoard(Preferences& store, int g) : scene(std::make_unique<Scene>(1 + g)) {
        scene->preferences = &store;
        board = &buildGameScene(*scene);
        scene->start();
        clear();
        BoardManager& b = *board;
        b.playTime = 2;
        b.level = 5 + g;
        b.turn = 7 + g;
        b.star = 100 + g;
        b.currentPow = 3 + g;
        b.keyNeeded = 2 + g;
        b.currentKeyNeeded = 1 + g;
        b.keyRemain2UpPow = 7 + g;
        b.keyTotal2UpPow = 20 + g;
        b.bombTurn = 3 + g;
        b.instantShooterTurn = 4 + g;
        b.bombTurnAgo = -1000 + g;
        b.instantShooterTurnAgo = -990 + g;
        b.currentX = 1.5f + static_cast<float>(g);
        b.delayTurn = g;
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < BoardManager::MAX_WIDTH; ++c) b.addShooterTo((r * 7 + c + g) % 11, r, c);
        b.addPreShooter(2 + g);
        const double raws[] = {1, 2, 3, 7, 12, 40, LevelDesign::VALUE_KEY, LevelDesign::VALUE_STAR};
        for (int r = 0; r < BoardManager::MAX_HEIGHT; ++r)
            for (int c = 0; c < BoardManager::MAX_WIDTH; ++c) {
                const double raw = raws[(r * 7 + c + g) % 8];
                const double value = raw > 0 ? 10 * (r + 1) + c + 3 * g + 1 : 0;
                if (RunningBlock* rb = b.generateBlockTo(r, c, value, raw, false))
                    rb->generateNormalPath(c, r + g);
            }
        for (int i = 0; i < 39; ++i)
            b.levelData.push_back(i % 5 == 4
                                      ? StepData::genFixPosition().f(i % 7, 3 + g)
                                      : StepData::genData(3 + (i + g) % 5).d(2).d(LevelDesign::VALUE_KEY));
        b.showBossPath(bossPathPattern(g % BOSS_PATH_PATTERN_COUNT));
    }

    // The new game the start-up made, taken off the board.
    void clear() {
        BoardManager& b = *board;
        for (int r = 0; r < BoardManager::MAX_HEIGHT; ++r)
            for (int c = 0; c < BoardManager::MAX_WIDTH; ++c)
                if (RunningBlock* rb = b.runnerAt(r, c)) {
                    b.removeAndCache(rb->node());
                    b.mapRunning[r][c].reset();
                }
        for (auto& row : b.mapShooting)
            for (auto& s : row) {
                if (ShootingBlock* sb = s.get()) scene->destroy(sb->node());
                s.reset();
            }
        if (Node* w = b.preShooter.get()) scene->destroy(*w);
        b.preShooter.reset();
        b.levelData.clear();
        scene->frame(1.0f / 60.0f);
    }

    // What one save writes, key by key.
    std::vector<std::pair<std::string, MemoryPreferences::Value>> savedKeys() {
        MemoryPreferences capture;
        Preferences* store = scene->preferences;
        scene->preferences = &capture;
        board->saveData("");
        scene->preferences = store;
        return {capture.values().begin(), capture.values().end()};
    }
};

void BM_SaveDataFullBoard(benchmark::State& state) {
    BenchDir dir("mv-saved-game-bench");
    if (!dir.ok()) return state.SkipWithError("cannot create the bench directory");
    std::unique_ptr<Preferences> store = mv::SqlitePreferences::open(dir.file("prefs.sqlite"));
    if (!static_cast<mv::SqlitePreferences&>(*store).persistent())
        return state.SkipWithError("no store on disk");
    FullBoard boards[2] = {FullBoard(*store, 0), FullBoard(*store, 1)};
    boards[0].board->saveData("");
    if (!store->flush()) return state.SkipWithError("first save failed");
    int next = 1;
    for (auto _ : state) {
        boards[next].board->saveData("");
        next ^= 1;
    }
    // A save that failed leaves its changes pending; the next flush would say so.
    if (!store->flush()) state.SkipWithError("a save failed");
    state.counters["keys"] = static_cast<double>(boards[0].savedKeys().size());
}

// The keys and values of the two boards' saves, written by a bare prepared upsert in one transaction
// each, into the same table, pragmas and journal mode as the store's.
void BM_PlainSqliteSameKeys(benchmark::State& state) {
    BenchDir dir("mv-saved-game-bench");
    if (!dir.ok()) return state.SkipWithError("cannot create the bench directory");
    std::vector<mv::bench::SavedKey> keys[2];
    {
        MemoryPreferences scratch;
        FullBoard a(scratch, 0), b(scratch, 1);
        for (int g = 0; g < 2; ++g)
            for (auto& [key, value] : (g == 0 ? a : b).savedKeys()) keys[g].push_back({key, value});
    }
    PlainSqlite plain(dir.file("plain.sqlite"));
    if (!plain.ok()) return state.SkipWithError("cannot set up the plain database");
    if (!plain.write(keys[0])) state.SkipWithError("first transaction failed");
    int next = 1;
    for (auto _ : state) {
        if (!plain.write(keys[next])) {
            state.SkipWithError("transaction failed");
            break;
        }
        next ^= 1;
    }
    state.counters["keys"] = static_cast<double>(keys[0].size());
}

}  // namespace

// Wall time: most of a save is waiting for fsync, which CPU time does not see.
BENCHMARK(BM_SaveDataFullBoard)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainSqliteSameKeys)->UseRealTime()->Unit(benchmark::kMicrosecond);
