#include "app/headless.h"

#include <chrono>

#include "app/bot.h"
#include "app/game.h"
#include "board/board_manager.h"
#include "ui/ui_manager.h"

namespace mv {

namespace {
// Nothing is in flight: no turn being played out, no lock, no popup, no game over waiting for its
// popup. The bot starts its moves only then, and only then is the stored game the board's own (a
// cleared level is saved once the next level is set up, a lost game once the new one has begun).
bool resting(BoardManager& b) {
    if (b.locking || b.lockingAlone || b.isBoardHeld() || b.isGameOver()) return false;
    if (b.waitNextTurnTime > 0 || b.waitNextTurnTime2 > 0) return false;
    return !(b.ui && b.ui->isLayoutPreventTouch());
}
}  // namespace

nlohmann::json runAutoplay(const AutoplayOptions& options, std::shared_ptr<Preferences> store) {
    const auto wallStart = std::chrono::steady_clock::now();
    GameOptions go;
    go.seed = options.seed;
    go.playTime = options.playTime;
    go.dataDir = options.dataDir;
    go.database = options.database;
    go.adUnits = options.adUnits;
    go.sound = options.sound;
    Game game(go, std::move(store));
    Bot bot(game, options.bot, options.seed);

    int turns = 0;
    bool wasLocking = game.board().locking;
    // In doubles: the largest turn count must not wrap round.
    const double limit = options.maxGameSecondsPerTurn * (static_cast<double>(options.maxTurns) + 1.0);
    while (turns < options.maxTurns && game.gameSeconds() < limit) {
        game.frame(options.dt, bot.nextInput());
        const bool lockingNow = game.board().locking;
        if (lockingNow && !wasLocking) ++turns;  // the shooters fired: a turn was played
        wasLocking = lockingNow;
    }
    // Play the last turn out, with the bot answering the popups it brings, so that the summary is the
    // stored game: a run stopped here and started again over the same store resumes this very board.
    if (options.maxTurns > 0) {
        const double settleLimit = game.gameSeconds() + options.maxGameSecondsPerTurn;
        while (!resting(game.board()) && game.gameSeconds() < settleLimit) {
            game.frame(options.dt, bot.nextInput());
            const bool lockingNow = game.board().locking;
            if (lockingNow && !wasLocking) ++turns;
            wasLocking = lockingNow;
        }
    }

    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const BoardManager& b = game.board();
    nlohmann::json out;
    out["bot"] = botStrategyName(options.bot);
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
