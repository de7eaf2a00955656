// A headless run stopped and started again over the same data directory goes on with the very game
// it stopped at, and a window built over that store shows the same board.
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "app/game.h"
#include "app/headless.h"
#include "platform/data_dir.h"
#include "platform/sqlite_preferences.h"
#include "support/game_fixture.h"
#include "support/temp_dir.h"

namespace mv::testing {
namespace {

using mv::testing::TempDir;

class HeadlessResumeTest : public GameFixture {
  protected:
    void SetUp() override { ASSERT_FALSE(dir.path().empty()) << "cannot make a temporary directory"; }

    std::shared_ptr<Preferences> openStore() const {
        return std::shared_ptr<Preferences>(SqlitePreferences::open(prefsPathIn(dir.path())));
    }

    // The store on disk takes every key the fixture's memory store holds.
    void writeStore() const {
        auto store = openStore();
        for (const auto& [key, value] : prefs->values()) {
            if (const int* i = std::get_if<int>(&value))
                store->setInt(key, *i);
            else if (const float* f = std::get_if<float>(&value))
                store->setFloat(key, *f);
            else
                store->setString(key, std::get<std::string>(value));
        }
        ASSERT_TRUE(store->flush());
    }

    // One run of the app: the store is opened for it and closed after it, as a process would.
    nlohmann::json run(int maxTurns, uint64_t seed = 1) const {
        AutoplayOptions o;
        o.seed = seed;
        o.maxTurns = maxTurns;
        o.playTime = 2;
        return runAutoplay(o, openStore());
    }

    // A run of no turns right after `last` shows the game `last` ended with.
    void expectResumes(const nlohmann::json& last, uint64_t seed = 1) const {
        const nlohmann::json again = run(0, seed);
        EXPECT_EQ(again["turns"], 0);
        for (const char* field : {"level", "turn", "playTime", "stars", "power"})
            EXPECT_EQ(again[field], last[field]) << field << " after " << last.dump();
    }

    // A later game at level 4, turn 9, saved in the fixture's store.
    void storeBoard() {
        startGame(2);
        clearBoard();
        board->level = 4;
        board->turn = 9;
        board->currentX = LevelDesign::getXByLevel(4, 2);
    }

    TempDir dir;
};

TEST_F(HeadlessResumeTest, AnOrdinaryRunIsResumedWhereItStopped) {
    struct Case {
        uint64_t seed;
        int turns;
    };
    for (const Case c : {Case{3, 12}, Case{5, 30}}) {
        SCOPED_TRACE(::testing::Message() << "seed " << c.seed << ", " << c.turns << " turns");
        std::filesystem::remove(prefsPathIn(dir.path()));
        const nlohmann::json last = run(c.turns, c.seed);
        EXPECT_EQ(last["turns"], c.turns);
        expectResumes(last, c.seed);
        // And once more from the resumed game, which goes on rather than starting over.
        const nlohmann::json next = run(7, c.seed);
        if (next["gameOvers"] == 0) {
            EXPECT_EQ(next["playTime"], last["playTime"]);
            EXPECT_GT(next["level"].get<int>() * 1000 + next["turn"].get<int>(),
                      last["level"].get<int>() * 1000 + last["turn"].get<int>());
        }
        expectResumes(next, c.seed);
    }
}

TEST_F(HeadlessResumeTest, ARunThatStopsOnAClearedLevelIsResumedAtTheNextLevel) {
    // Every slot holds a shooter, so whatever the bot does the last runner is shot.
    storeBoard();
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < BoardManager::MAX_WIDTH; ++c) putShooter(0, r, c);
    putRunner(3, 3, 1, 1);
    board->saveData("");
    writeStore();

    const nlohmann::json last = run(1);
    ASSERT_EQ(last["levelsCleared"], 1) << last.dump();
    // The cleared level is saved once the next level is set up; the summary is that game.
    EXPECT_EQ(last["level"], 5);
    EXPECT_EQ(last["turn"], 0);
    expectResumes(last);
}

TEST_F(HeadlessResumeTest, ARunThatStopsOnAGameOverIsResumedInTheNewGame) {
    // A runner on row 0 with no path left ends the game at the next step.
    storeBoard();
    putWaitingShooter(0);
    putRunner(0, 3, 1000, 5);
    board->saveData("");
    writeStore();

    const nlohmann::json last = run(1);
    ASSERT_EQ(last["gameOvers"], 1) << last.dump();
    EXPECT_EQ(last["level"], 1);
    EXPECT_EQ(last["turn"], 1);
    EXPECT_EQ(last["playTime"], 3);
    expectResumes(last);
}

TEST_F(HeadlessResumeTest, AWindowOverTheStoreOfAHeadlessRunShowsTheSameBoard) {
    const nlohmann::json last = run(40, 4);
    auto store = openStore();
    ASSERT_EQ(store->getInt("hasData", 0), 1);

    // The window's game, built as the app builds it (no play count asked for).
    Game game(GameOptions{}, store);
    BoardManager& b = game.board();
    EXPECT_EQ(b.level, last["level"].get<int>());
    EXPECT_EQ(b.turn, last["turn"].get<int>());
    EXPECT_EQ(b.star, last["stars"].get<int>());
    int runners = 0;
    for (int r = 0; r < BoardManager::MAX_HEIGHT; ++r)
        for (int c = 0; c < BoardManager::MAX_WIDTH; ++c) runners += b.runnerAt(r, c) ? 1 : 0;
    EXPECT_GT(runners, 0);

    // Saved again, the restored board gives back every stored value.
    MemoryPreferences again;
    game.scene().preferences = &again;
    b.saveData("");
    game.scene().preferences = store.get();
    ASSERT_GT(again.values().size(), 130u);  // 130 keys and a path per runner
    for (const auto& [key, value] : again.values()) {
        SCOPED_TRACE(key);
        if (const int* i = std::get_if<int>(&value))
            EXPECT_EQ(store->getInt(key, *i ^ 1), *i);
        else if (const float* f = std::get_if<float>(&value))
            EXPECT_EQ(store->getFloat(key, *f + 1), *f);
        else
            EXPECT_EQ(store->getString(key, "<absent>"), std::get<std::string>(value));
    }
}

}  // namespace
}  // namespace mv::testing
