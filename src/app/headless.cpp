#include "app/headless.h"

#include <chrono>

#include "app/bot.h"
#include "app/game.h"
#include "board/board_manager.h"

namespace mv {

nlohmann::json runAutoplay(const AutoplayOptions& options, std::shared_ptr<Preferences> store) {
    const auto wallStart = std::chrono::steady_clock::now();
    GameOptions go;
    go.seed = options.seed;
    go.playTime = options.playTime;
    Game game(go, std::move(store));
    Bot bot(game);

    int turns = 0;
    bool wasLocking = game.board().locking;
    const double limit = options.maxGameSecondsPerTurn * (options.maxTurns + 1);
    while (turns < options.maxTurns && game.gameSeconds() < limit) {
        game.frame(options.dt, bot.nextInput());
        const bool lockingNow = game.board().locking;
        if (lockingNow && !wasLocking) ++turns;  // the shooters fired: a turn was played
        wasLocking = lockingNow;
    }
    // Let the last turn play out so that the stored game is the one after it.
    for (int i = 0; i < 100000 && turns > 0 && game.board().locking; ++i) game.frame(options.dt, InputSnapshot{});

    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const BoardManager& b = game.board();
    nlohmann::json out;
    out["level"] = b.level;
    out["turn"] = b.turn;
    out["turns"] = turns;
    out["levelsCleared"] = game.levelsCleared();
    out["gameOvers"] = game.gameOvers();
    out["stars"] = b.star;
    out["power"] = b.currentPow;
    out["playTime"] = b.playTime;
    out["frames"] = game.frames();
    out["gameSeconds"] = game.gameSeconds();
    out["wallSeconds"] = wall;
    return out;
}

}  // namespace mv
