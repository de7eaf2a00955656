// Real play takes at most one block from the global allocator per 100 frames once a game has started:
// the bot plays through level ends, wins, losses, revive offers and advertisements, saving into the
// game's own SQLite store. Frames that build a game's scene are counted apart, and so
// are those before its services have started: the analytics client reports ready from a thread of its
// own, whenever that thread gets to run, and the first-death database is opened then.
// This program counts global allocations.
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/bot.h"
#include "app/game.h"
#include "board/board_manager.h"
#include "services/analytic_manager.h"
#include "platform/sqlite_preferences.h"
#include "support/allocation_hooks.h"
#include "support/temp_dir.h"

namespace mv {
namespace {

constexpr int kFramesPerMinute = 60 * 60;

struct Played {
    long allocations = 0;    // in frames of play once each game's services have started
    long framesCounted = 0;
    int levelsCleared = 0;
    int gameOvers = 0;
};

bool servicesStarted(Game& game) {
    const AnalyticManager* ana = game.board().ana.get();
    return !ana || ana->analyticsReady;
}

Played play(Game& game, int minutes) {
    Bot bot(game);
    Played out;
    const int levels = game.levelsCleared();
    const int overs = game.gameOvers();
    for (int i = 0; i < minutes * kFramesPerMinute; ++i) {
        const int built = game.scenesBuilt();
        const bool started = servicesStarted(game);
        // Give the client's thread its turn, so that play is counted from its first frames on.
        if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const InputSnapshot in = bot.nextInput();
        allocations::count = 0;
        allocations::counting = true;
        game.frame(1.0f / 60.0f, in);
        allocations::counting = false;
        // A new game after a loss builds its scene afresh.
        if (game.scenesBuilt() != built || !started) continue;
        out.allocations += allocations::count;
        ++out.framesCounted;
    }
    out.levelsCleared = game.levelsCleared() - levels;
    out.gameOvers = game.gameOvers() - overs;
    return out;
}

TEST(PlayAllocations, BotPlayOnceAGamesServicesHaveStartedAllocatesAtMostOncePer100Frames) {
    if (allocations::kPoolPassesThrough)
        GTEST_SKIP() << "under AddressSanitizer every pooled block goes to the global allocator";
    testing::TempDir dir;
    struct Case {
        const char* store;
        std::shared_ptr<Preferences> prefs;
    };
    // The game's own store on disk first: the first game of the program meets every first use.
    const Case cases[] = {
        {"sqlite", std::shared_ptr<Preferences>(SqlitePreferences::open(dir.path() + "/prefs.sqlite"))},
        {"memory", std::make_shared<MemoryPreferences>()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.store);
        GameOptions go;
        go.seed = 1;
        go.playTime = 2;
        Game game(go, c.prefs);
        const Played p = play(game, 10);
        EXPECT_LE(p.allocations, p.framesCounted / 100) << "over " << p.framesCounted << " frames";
        EXPECT_GT(p.framesCounted, 9 * kFramesPerMinute);
        // The game went through the moments that used to allocate.
        EXPECT_GE(p.levelsCleared, 2);
        EXPECT_GE(p.gameOvers, 1) << p.levelsCleared << " levels cleared";
    }
}

}  // namespace
}  // namespace mv
