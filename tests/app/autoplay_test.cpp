// The headless autoplay: the bot plays the real game through pointer events, deterministically.
#include <gtest/gtest.h>

#include "app/bot.h"
#include "app/game.h"
#include "app/headless.h"
#include "board/board_manager.h"
#include "pieces/shooting_block.h"
#include "platform/preferences.h"
#include "save/playback_data.h"

namespace mv {
namespace {

// Plays the real game without a window through runAutoplay and checks the JSON summary it returns,
// then drives a Bot by hand against a Game. Every run and every fixture gets a memory store of its
// own, so nothing saved by one can reach another. The BotTest cases build their game in SetUp; a
// Bot made over it is asked either for a single move or for the pointer input of each frame, which
// the test passes to Game::frame. Summaries are compared with wallSeconds erased from a copy,
// because real elapsed time differs even between equal runs.
nlohmann::json withoutWall(nlohmann::json j) {
    j.erase("wallSeconds");
    return j;
}

TEST(Autoplay, OneSeedGivesOneResult) {
    AutoplayOptions o;
    o.seed = 11;
    o.maxTurns = 120;
    o.playTime = 2;
    const auto a = runAutoplay(o, std::make_shared<MemoryPreferences>());
    const auto b = runAutoplay(o, std::make_shared<MemoryPreferences>());
    EXPECT_EQ(withoutWall(a), withoutWall(b));
    // Shows that the run reached its limit, so the equality above covers 120 turns of play.
    EXPECT_EQ(a["turns"], 120);
    o.seed = 12;
    const auto c = runAutoplay(o, std::make_shared<MemoryPreferences>());
    EXPECT_NE(withoutWall(a), withoutWall(c));
}

TEST(Autoplay, TheBotClearsLevels) {
    AutoplayOptions o;
    o.seed = 1;
    o.maxTurns = 500;
    o.playTime = 2;
    const auto r = runAutoplay(o, std::make_shared<MemoryPreferences>());
    EXPECT_GE(r["levelsCleared"].get<int>(), 1);
    EXPECT_GT(r["gameSeconds"].get<double>(), 0.0);
    for (const char* key : {"level", "turn", "turns", "levelsCleared", "gameOvers", "stars", "power",
                            "frames", "gameSeconds", "wallSeconds"})
        EXPECT_TRUE(r.contains(key)) << key;
}

TEST(Autoplay, ZeroTurnsStartsAGameAndPlaysNothing) {
    AutoplayOptions o;
    o.maxTurns = 0;
    o.playTime = 1;
    auto store = std::make_shared<MemoryPreferences>();
    const auto r = runAutoplay(o, store);
    EXPECT_EQ(r["turns"], 0);
    EXPECT_EQ(r["level"], 1);
    EXPECT_EQ(r["playTime"], 1);  // the first game, with its tutorial
    // The play count is stored as well as reported, even when no turn is played.
    EXPECT_EQ(store->getInt("playTime", 0), 1);
}

TEST(Autoplay, FirstGamePlaysThroughTheTutorialRestrictions) {
    AutoplayOptions o;
    o.seed = 2;
    o.maxTurns = 20;
    o.playTime = 1;
    const auto r = runAutoplay(o, std::make_shared<MemoryPreferences>());
    EXPECT_EQ(r["turns"], 20);  // every tutorial turn found its allowed move
}

class BotTest : public ::testing::Test {
  protected:
    std::shared_ptr<MemoryPreferences> store = std::make_shared<MemoryPreferences>();
    std::unique_ptr<Game> game;
    void SetUp() override {
        GameOptions o;
        // Any later game than the first, so the tutorial does not limit the bot's moves.
        o.playTime = 2;
        game = std::make_unique<Game>(o, store);
    }
    BoardManager& board() { return game->board(); }
};

TEST_F(BotTest, PlacesTheWaitingShooterFirst) {
    Bot bot(*game);
    ASSERT_NE(board().preShooterBlock(), nullptr);
    const auto m = bot.chooseMove();
    ASSERT_TRUE(m);
    // Not a cell of the board: this pair stands for the waiting shooter as the start of a move.
    EXPECT_EQ(m->from, (GridPos{-1, -1}));
}

TEST_F(BotTest, ItsDragGoesThroughThePointerAndStartsATurn) {
    Bot bot(*game);
    const int turnBefore = board().turn;
    bool fired = false;
    // Allows 10 s of game time for the drag and stops at the first locked frame, so the checks
    // below see a turn that has just begun.
    for (int i = 0; i < 600 && !fired; ++i) {
        game->frame(1.0f / 60.0f, bot.nextInput());
        fired = board().locking;
    }
    EXPECT_TRUE(fired);
    EXPECT_EQ(board().preShooter.get(), nullptr);  // the waiting shooter went into a slot
    EXPECT_NE(board().playback()->turnData.find("|1 -1 -1 "), std::string::npos);  // recorded as a drop
    // With empty input the bot makes no second move, so these 3.3 s can only finish the turn
    // already started.
    for (int i = 0; i < 200; ++i) game->frame(1.0f / 60.0f, {});
    EXPECT_EQ(board().turn, turnBefore + 1);
}

TEST_F(BotTest, MergesEqualShootersWhenThereIsNothingToPlace) {
    // Take the waiting shooter away and put two equal shooters on the board.
    Scene& s = game->scene();
    if (Node* w = board().preShooter.get()) s.destroy(*w);
    board().preShooter.reset();
    // The arguments are number, row and column: both shooters get 1, at (0, 1) and (1, 5).
    board().addShooterTo(1, 0, 1);
    board().addShooterTo(1, 1, 5);
    s.frame(1.0f / 60.0f);
    Bot bot(*game);
    const auto m = bot.chooseMove();
    ASSERT_TRUE(m);
    // Either shooter may be dragged onto the other, so the test compares the two ends and fixes no
    // cells.
    const ShootingBlock* from = board().shooterAt(m->from.row, m->from.col);
    const ShootingBlock* to = board().shooterAt(m->to.row, m->to.col);
    ASSERT_NE(from, nullptr);
    ASSERT_NE(to, nullptr);
    EXPECT_EQ(from->power, to->power);
}

}  // namespace
}  // namespace mv
