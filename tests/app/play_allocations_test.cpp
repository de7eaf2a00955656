// Real play takes nothing from the global allocator once a game has started: the bot plays through
// level ends, wins, losses, revive offers and advertisements, saving into the game's own SQLite store,
// and every frame past the game's first minute must allocate nothing. (The first minute holds the
// services' start-up: the analytics client reports ready and the first-death database is opened.)
// This program counts global allocations.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/bot.h"
#include "app/game.h"
#include "platform/sqlite_preferences.h"
#include "support/allocation_hooks.h"
#include "support/temp_dir.h"

#if defined(__SANITIZE_ADDRESS__)
#define MV_PASS_THROUGH_POOL 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MV_PASS_THROUGH_POOL 1
#endif
#endif

namespace mv {
namespace {

constexpr int kFramesPerMinute = 60 * 60;

struct Played {
    long allocations = 0;    // in frames of play past the first minute of each game
    long framesCounted = 0;
    int levelsCleared = 0;
    int gameOvers = 0;
};

Played play(Game& game, int minutes) {
    Bot bot(game);
    Played out;
    int firstFrameOfGame = 0;
    const int levels = game.levelsCleared();
    const int overs = game.gameOvers();
    for (int i = 0; i < minutes * kFramesPerMinute; ++i) {
        const int built = game.scenesBuilt();
        const InputSnapshot in = bot.nextInput();
        allocations::count = 0;
        allocations::counting = true;
        game.frame(1.0f / 60.0f, in);
        allocations::counting = false;
        if (game.scenesBuilt() != built) {
            firstFrameOfGame = i;  // a new game after a loss builds its scene afresh
            continue;
        }
        if (i - firstFrameOfGame < kFramesPerMinute) continue;
        out.allocations += allocations::count;
        ++out.framesCounted;
    }
    out.levelsCleared = game.levelsCleared() - levels;
    out.gameOvers = game.gameOvers() - overs;
    return out;
}

TEST(PlayAllocations, FramesOfBotPlayPastAGamesFirstMinuteAllocateNothing) {
#ifdef MV_PASS_THROUGH_POOL
    GTEST_SKIP() << "under AddressSanitizer every pooled block goes to the global allocator";
#endif
    // A first game warms the program: the names of nodes and the block pool's slabs are made once
    // for the whole run.
    {
        GameOptions go;
        go.seed = 3;
        go.playTime = 2;
        Game warm(go, std::make_shared<MemoryPreferences>());
        play(warm, 3);
    }
    testing::TempDir dir;
    std::shared_ptr<Preferences> store(SqlitePreferences::open(dir.path() + "/prefs.sqlite"));
    GameOptions go;
    go.seed = 1;
    go.playTime = 2;
    Game game(go, store);
    const Played p = play(game, 10);
    EXPECT_EQ(p.allocations, 0) << "over " << p.framesCounted << " frames";
    // The counted frames held the moments that used to allocate.
    EXPECT_GE(p.levelsCleared, 2);
    EXPECT_GE(p.gameOvers, 1) << p.levelsCleared << " levels cleared";
}

}  // namespace
}  // namespace mv
