// The bot's ways of playing: greedy (the default), random and spender, all through the pointer only.
#include <gtest/gtest.h>

#include "app/bot.h"
#include "app/game.h"
#include "app/headless.h"
#include "board/board_manager.h"
#include "pieces/shooting_block.h"
#include "platform/preferences.h"

namespace mv {
namespace {

nlohmann::json withoutWall(nlohmann::json j) {
    j.erase("wallSeconds");
    return j;
}

nlohmann::json play(BotStrategy bot, uint64_t seed, int turns, int playTime = 2) {
    AutoplayOptions o;
    o.seed = seed;
    o.maxTurns = turns;
    o.playTime = playTime;
    o.bot = bot;
    return withoutWall(runAutoplay(o, std::make_shared<MemoryPreferences>()));
}

TEST(BotStrategy, NamesParse) {
    EXPECT_EQ(parseBotStrategy("greedy"), BotStrategy::Greedy);
    EXPECT_EQ(parseBotStrategy("random"), BotStrategy::Random);
    EXPECT_EQ(parseBotStrategy("Random"), std::nullopt);
    EXPECT_EQ(parseBotStrategy(""), std::nullopt);
    EXPECT_STREQ(botStrategyName(BotStrategy::Random), "random");
    EXPECT_EQ(parseBotStrategy("spender"), BotStrategy::Spender);
    EXPECT_STREQ(botStrategyName(BotStrategy::Spender), "spender");
}

// The spender buys boosters through their buttons as soon as it has the stars; the greedy bot, given
// the same stars on the same board, keeps them. Each purchase costs the booster's price.
TEST(BotStrategy, TheSpenderBuysBoostersWhenItCanAffordThem) {
    struct Bought {
        int spent = 0, purchases = 0, bombs = 0, instants = 0;
    };
    auto run = [](BotStrategy strategy) {
        GameOptions go;
        go.seed = 3;
        go.playTime = 2;
        Game game(go, std::make_shared<MemoryPreferences>());
        Bot bot(game, strategy, go.seed);
        BoardManager& b = game.board();
        struct Spending final : BoardListener {
            void onStarChanged(int delta) override {
                if (delta >= 0) return;
                got.spent -= delta;
                ++got.purchases;
            }
            Bought got;
        } spending;
        b.addListener(spending);
        Bought& got = spending.got;
        bool given = false;
        for (int i = 0; i < 60 * 120; ++i) {
            if (!given && b.turn >= 3) {  // a windfall once play is under way
                b.changeStar(b.star + 600);
                given = true;
            }
            game.frame(1.0f / 60.0f, bot.nextInput());
        }
        got.bombs = b.bombTurn;
        got.instants = b.instantShooterTurn;
        return got;
    };
    const Bought spender = run(BotStrategy::Spender);
    EXPECT_GE(spender.purchases, 2);
    EXPECT_EQ(spender.spent, 200 * spender.purchases);
    EXPECT_GE(spender.instants, 1);
    const Bought greedy = run(BotStrategy::Greedy);
    EXPECT_LT(greedy.purchases, spender.purchases);
}

TEST(BotStrategy, RandomIsDeterministicPerSeedAndDiffersFromGreedy) {
    const auto a = play(BotStrategy::Random, 5, 40);
    EXPECT_EQ(a, play(BotStrategy::Random, 5, 40));
    EXPECT_EQ(a["bot"], "random");
    EXPECT_NE(a["frames"], play(BotStrategy::Random, 6, 40)["frames"]);
    EXPECT_NE(a["frames"], play(BotStrategy::Greedy, 5, 40)["frames"]);
}

TEST(BotStrategy, GreedyIgnoresTheRandomSeedOfItsOwnGenerator) {
    // The bot's own generator must not touch greedy play: a greedy bot built with another bot seed
    // plays the very same game.
    auto run = [](uint64_t botSeed) {
        GameOptions go;
        go.seed = 3;
        go.playTime = 2;
        Game game(go, std::make_shared<MemoryPreferences>());
        Bot bot(game, BotStrategy::Greedy, botSeed);
        for (int i = 0; i < 3000; ++i) game.frame(1.0f / 60.0f, bot.nextInput());
        return std::tuple(game.board().level, game.board().turn, game.board().star, bot.movesMade());
    };
    EXPECT_EQ(run(1), run(999));
}

// A first death in level 1 on demand: the random bot loses the first level quickly, on the first game
// (with the tutorial) as on a later one.
TEST(BotStrategy, RandomDiesInLevelOne) {
    for (const int playTime : {1, 2}) {
        GameOptions go;
        go.seed = 7;
        go.playTime = playTime;
        Game game(go, std::make_shared<MemoryPreferences>());
        Bot bot(game, BotStrategy::Random, go.seed);
        struct Death final : BoardListener {
            explicit Death(BoardManager& board) : board(board) {}
            void onGameOver() override { level = board.level; }
            BoardManager& board;
            int level = 0;
        } death(game.board());
        game.board().addListener(death);
        const int& levelAtDeath = death.level;
        for (int i = 0; i < 60 * 60 * 20 && levelAtDeath == 0; ++i) game.frame(1.0f / 60.0f, bot.nextInput());
        EXPECT_EQ(levelAtDeath, 1) << "playTime " << playTime;
    }
}

// Every drag the random bot makes is one the board takes: each move starts exactly one turn, also under
// the tutorial's restrictions of the first game.
TEST(BotStrategy, RandomMovesAreAllAccepted) {
    for (const int playTime : {1, 2}) {
        GameOptions go;
        go.seed = 11;
        go.playTime = playTime;
        Game game(go, std::make_shared<MemoryPreferences>());
        Bot bot(game, BotStrategy::Random, go.seed);
        int turns = 0;
        bool wasLocking = false;
        for (int i = 0; i < 60 * 60 * 3; ++i) {
            game.frame(1.0f / 60.0f, bot.nextInput());
            const bool locking = game.board().locking;
            if (locking && !wasLocking) ++turns;
            wasLocking = locking;
            const BoardManager& b = game.board();
            const bool resting = !b.locking && !b.lockingAlone && !b.isGameOver() &&
                                 b.waitNextTurnTime <= 0 && b.waitNextTurnTime2 <= 0;
            if (resting && turns >= 15) break;
        }
        EXPECT_GE(turns, 15) << "playTime " << playTime;
        EXPECT_EQ(bot.movesMade(), turns) << "playTime " << playTime;
    }
}

TEST(BotStrategy, LegalMovesNeverSwapTheWaitingShooter) {
    GameOptions go;
    go.playTime = 2;
    Game game(go, std::make_shared<MemoryPreferences>());
    BoardManager& b = game.board();
    b.addShooterTo(3, 0, 2);  // a shooter of another number than the waiting one
    game.scene().frame(1.0f / 60.0f);
    Bot bot(game, BotStrategy::Random, 1);
    const auto moves = bot.legalMoves();
    ASSERT_FALSE(moves.empty());
    bool waitingMoves = false;
    for (const BotMove& m : moves) {
        if (m.from.row >= 0) continue;
        waitingMoves = true;
        EXPECT_NE(m.to, (GridPos{0, 2})) << "the waiting shooter cannot swap";
    }
    EXPECT_TRUE(waitingMoves);
}

}  // namespace
}  // namespace mv
