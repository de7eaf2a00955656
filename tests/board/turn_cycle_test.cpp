// The turn cycle: rows become waiting runners, runners step, game over is detected.
#include <set>

#include "services/analytic_manager.h"
#include "support/case_names.h"
#include "support/game_fixture.h"

namespace mv::testing {
namespace {

// Calls the board's turn and step methods directly, so most results can be read without running
// frames. nextTurn takes a row off levelData and puts its pieces, still hidden, into
// listPreRunner; nextStep moves the runners on the ground along their paths and brings the waiting
// ones in. The counters turn, level, playTime and keyMissCount change what these calls do, so
// tests set them first. This fixture starts and clears the game in SetUp, while the parameterised
// suites derive from GameFixture and do so in their bodies.
class TurnCycleTest : public GameFixture {
  protected:
    void SetUp() override {
        startGame();
        clearBoard();
    }
    // The column a waiting runner entered by.
    static int columnOf(const RunningBlock& r) { return r.path.empty() ? -1 : r.path.front().col; }
};

TEST_F(TurnCycleTest, DelayAfterAClearedLevelSkipsTwoTurnsWhilePiecesRemain) {
    // This star keeps the ground occupied. On an empty ground the delay would be dropped at the
    // first call, as the next test shows.
    putRunner(5, 2, 0, LevelDesign::VALUE_STAR);
    board->levelData = {StepData::genData(1), StepData::genData(1), StepData::genData(1)};
    board->delayTurn = 2;
    board->turn = 0;
    board->nextTurn();
    EXPECT_EQ(board->turn, 0);
    board->nextTurn();
    EXPECT_EQ(board->turn, 0);
    // A delayed turn uses up no row: all three are still there after two calls, and the third call
    // takes the first of them.
    EXPECT_EQ(board->levelData.size(), 3u);
    board->nextTurn();
    EXPECT_EQ(board->turn, 1);
    EXPECT_EQ(board->levelData.size(), 2u);
}

TEST_F(TurnCycleTest, DelayIsDroppedAtOnceOnAnEmptyGround) {
    board->levelData = {StepData::genData(1)};
    board->delayTurn = 2;
    board->turn = 0;
    board->nextTurn();
    // The delay goes straight to -1 instead of counting down from 2, and the same call goes on to
    // start the turn and use the row.
    EXPECT_EQ(board->delayTurn, -1);
    EXPECT_EQ(board->turn, 1);
    EXPECT_EQ(board->listPreRunner.size(), 1u);
}

TEST_F(TurnCycleTest, BigBossTakesColumnThreeAndTheOthersDistinctFreeColumns) {
    // The free columns are drawn at random, so one seed could give distinct columns by luck;
    // twenty make a clash likely to show.
    for (uint64_t seed = 1; seed <= 20; ++seed) {
        scene->random().reseed(seed);
        clearBoard();
        board->levelData = {StepData::genData(40).d(2).d(LevelDesign::VALUE_KEY), StepData::genData(1)};
        board->nextTurn();
        ASSERT_EQ(board->listPreRunner.size(), 3u);
        RunningBlock* bossR = board->listPreRunner[0].get();
        // The 40 comes first in the row and first in the waiting list, so the indexes below follow
        // the order of the row.
        EXPECT_EQ(bossR->rawType, 40);
        EXPECT_EQ(bossR->path.front(), (GridPos{6, 3}));
        // Waiting, hidden, one unit above the entry cell of its column.
        EXPECT_FALSE(bossR->node().activeSelf());
        EXPECT_EQ(bossR->node().position(), board->mapRunningSlot[6][3]->position() + Vec3(0, 0, 1));
        const int c2 = columnOf(*board->listPreRunner[1]);
        const int cKey = columnOf(*board->listPreRunner[2]);
        EXPECT_NE(c2, 3);
        EXPECT_NE(cKey, 3);
        EXPECT_NE(c2, cKey);
        EXPECT_FALSE(board->bossPath.empty());
    }
}

TEST_F(TurnCycleTest, RunnerNumbersAreTheRawValueTimesTheMultiplierRoundedUp) {
    board->currentX = 2.1f;
    // 1 x 2.1 = 2.1 becomes 3 and 2 x 2.1 = 4.2 becomes 5. Rounding to the nearest would give 2
    // and 4, so the values tell the two apart.
    board->levelData = {StepData::genData(1).d(2)};
    board->nextTurn();
    std::multiset<double> values;
    for (auto& w : board->listPreRunner) values.insert(w->value);
    EXPECT_EQ(values, (std::multiset<double>{3, 5}));
}

// One row fed to nextTurn, with the raw values that should be waiting afterwards. Results are
// compared as multisets, because a value may occur twice and the order of entry does not matter.
struct ReduceCase {
    std::vector<int32_t> row;
    bool rowsLeftAfter;
    std::vector<int32_t> expectedRaw;  // what enters, in any order
    const char* logged;                // "reduceBlock at N", or nullptr for no reduction check
};

std::ostream& operator<<(std::ostream& os, const ReduceCase& c) {
    os << "row";
    for (const int32_t v : c.row) os << ' ' << v;
    return os << (c.rowsLeftAfter ? " more rows" : " last row");
}

class ReduceBlockTest : public GameFixture, public ::testing::WithParamInterface<ReduceCase> {};

TEST_P(ReduceBlockTest, StrugglingFirstRunLosesTheLargestValue) {
    const ReduceCase tc = GetParam();
    startGame();
    clearBoard();
    // These four values together bring nextTurn to the reduction check; the cases then vary only
    // the row and whether another row follows it.
    board->playTime = 1;
    board->level = 2;
    board->turn = 20;
    board->keyMissCount = 3.5f;
    StepData row;
    row.data.assign(tc.row.begin(), tc.row.end());
    board->levelData = {row};
    // The extra row is never played. It only makes the tested row not the last one, without which
    // no reduction is logged.
    if (tc.rowsLeftAfter) board->levelData.push_back(StepData::genData(1));
    LogCapture log;
    board->nextTurn();
    std::multiset<double> raws;
    for (auto& w : board->listPreRunner) raws.insert(w->rawType);
    EXPECT_EQ(raws, std::multiset<double>(tc.expectedRaw.begin(), tc.expectedRaw.end()));
    if (tc.logged) {
        EXPECT_TRUE(log.contains("reduceBlock"));
        EXPECT_TRUE(log.contains(tc.logged));
    } else {
        EXPECT_FALSE(log.contains("reduceBlock"));
    }
}

// In the first row the largest value, 3, stands at indexes 0 and 2; the later one goes, leaving 3,
// 2 and -2. In the second the log names index 0, yet the 3, the only positive value, stays. The
// third is the same row as the first but the last of its level, so it enters whole.
INSTANTIATE_TEST_SUITE_P(Rows, ReduceBlockTest,
                         ::testing::Values(ReduceCase{{3, 2, 3, -2}, true, {3, 2, -2}, "reduceBlock at 2"},
                                           ReduceCase{{3, -2}, true, {3, -2}, "reduceBlock at 0"},
                                           ReduceCase{{3, 2, 3, -2}, false, {3, 2, 3, -2}, nullptr}),
                         test::PrintedName());

TEST_F(TurnCycleTest, KeyMissCountFallsOnGeneratedTurnsWithoutAWaitingShooter) {
    board->keyMissCount = 0.25f;
    board->levelData = {StepData::genData(1), StepData::genFixPosition().f(2, 1), StepData::genData(1)};
    board->nextTurn();
    // One generated turn takes off 0.5: 0.25 - 0.5 = -0.25.
    EXPECT_FLOAT_EQ(board->keyMissCount, -0.25f);  // no lower bound
    // No step runs in this test to bring the waiting pieces in, so the list is emptied by hand
    // before the next turn.
    board->listPreRunner.clear();
    board->nextTurn();  // fixed positions leave it alone
    EXPECT_FLOAT_EQ(board->keyMissCount, -0.25f);
    board->listPreRunner.clear();
    putWaitingShooter(0);
    board->nextTurn();  // a waiting shooter leaves it alone too
    EXPECT_FLOAT_EQ(board->keyMissCount, -0.25f);
}

TEST_F(TurnCycleTest, PiecesWalkingOffTheGround) {
    putRunner(0, 1, 0, LevelDesign::VALUE_KEY);
    putRunner(0, 3, 0, LevelDesign::VALUE_STAR);
    putRunner(0, 5, 0, LevelDesign::VALUE_GIFT);
    board->keyMissCount = 0;
    board->nextStep();
    // Three pieces leave but the count rises by 1, not 3. None of them ends the game, although a
    // numbered runner leaving from the same row would.
    EXPECT_FLOAT_EQ(board->keyMissCount, 1.0f);
    EXPECT_EQ(runnersOnGround(), 0);
    EXPECT_FALSE(board->isGameOver());
}

TEST_F(TurnCycleTest, NumberedRunnerWithNoPathLeftEndsTheGame) {
    // Set to 1 first so that the 0 read below must come from the game over. The default of -1
    // there makes a missing entry fail too.
    prefs->setInt("hasData", 1);
    putRunner(0, 4, 7, 7);
    // This runner still has cells to walk, so the 7 in the log has to come from the one in row 0.
    putRunner(3, 2, 5, 5);
    LogCapture log;
    board->nextStep();
    EXPECT_TRUE(board->isGameOver());
    EXPECT_TRUE(log.contains("Game Over 7"));
    EXPECT_EQ(prefs->getInt("hasData", -1), 0);
    EXPECT_TRUE(board->lockingAlone);
    // Read before any frame runs, while the lock timer still holds its full length.
    EXPECT_FLOAT_EQ(board->waitlockTime, 5.0f);
    // Without a rewarded video the game-over popup opens 1.5 s later.
    frames(1.4f);
    EXPECT_FALSE(ui->popupGameOver->activeSelf());
    frames(0.2f);
    EXPECT_TRUE(ui->popupGameOver->activeSelf());
}

TEST_F(TurnCycleTest, RunnersAlreadySteppedWhenTheGameEndsKeepTheirCells) {
    putRunner(0, 4, 7, 7);
    putRunner(0, 2, 3, LevelDesign::VALUE_KEY);  // scanned first, removed
    board->nextStep();
    ASSERT_TRUE(board->isGameOver());
    EXPECT_NE(board->runnerAt(0, 4), nullptr);  // the runner that ended it stays for the revive
}

TEST_F(TurnCycleTest, RunnersStepAlongTheirPathsAndWaitingRunnersEnter) {
    RunningBlock* a = putRunner(3, 1, 4, 4);
    board->levelData = {StepData::genFixPosition().f(5, 2)};
    board->nextTurn();
    ASSERT_EQ(board->listPreRunner.size(), 1u);
    board->nextStep();
    EXPECT_EQ(board->runnerAt(2, 1), a);
    EXPECT_EQ(board->runnerAt(3, 1), nullptr);
    RunningBlock* entered = board->runnerAt(6, 5);
    ASSERT_NE(entered, nullptr);
    EXPECT_TRUE(entered->node().activeSelf());
    EXPECT_TRUE(board->listPreRunner.empty());
    // The step is recorded.
    const std::string& rec = board->playback()->turnData;
    // In the recording a move is 12, the old cell and the new one: (3, 1) to (2, 1). An entry is
    // 11, the value and the cell: a 2 at (6, 5).
    EXPECT_NE(rec.find("12 3 1 2 1,"), std::string::npos);
    EXPECT_NE(rec.find("11 2 6 5,"), std::string::npos);
}

TEST_F(TurnCycleTest, TwoRunnersIntoOneCellLeaveNoneOffTheGround) {
    // A boss path crossing into the column of a runner coming down behind it.
    RunningBlock* first = putRunner(2, 3, 9, 9);
    first->setPath({{1, 4}});
    RunningBlock* second = putRunner(2, 4, 6, 6);  // straight down: (1, 4)
    board->nextStep();
    EXPECT_EQ(board->runnerAt(1, 4), second);  // the later one in scan order takes the cell
    // The other is off the board for good, not left standing in the scene without a cell.
    EXPECT_FALSE(first->node().activeInHierarchy());
    EXPECT_EQ(first->node().parent(), board->runningBlockCache());
    // 13 is followed by the cell the two runners met in, (1, 4), not by (2, 3), from which the
    // lost one came.
    EXPECT_NE(board->playback()->turnData.find("13 1 4,"), std::string::npos);
}

TEST_F(TurnCycleTest, StartFireWaitsLongerAtTurnTwelveOfTheFirstRun) {
    putShooter(0, 0, 0);
    board->turn = 5;
    board->startFire();
    EXPECT_TRUE(board->locking);
    EXPECT_FLOAT_EQ(board->waitNextTurnTime, 1.0f);
    // Cleared so that the 2.3 below can only have been written by the second startFire.
    board->waitNextTurnTime = 0;
    board->playTime = 1;
    board->level = 1;
    board->turn = 12;
    board->startFire();
    EXPECT_FLOAT_EQ(board->waitNextTurnTime, 2.3f);
}

TEST_F(TurnCycleTest, AlertsLightOnlyColumnsWithANumberedRunnerNearTheSlots) {
    putRunner(2, 5, 8, 3);
    // Nearer to the slots than the 8, but it carries no number, so column 1 stays dark.
    putRunner(0, 1, 0, LevelDesign::VALUE_KEY);
    putRunner(3, 0, 50, 5);  // too far
    board->checkAlert();
    // Checks all seven columns, so an alert lit by mistake fails as surely as a missing one.
    for (int c = 0; c < 7; ++c) EXPECT_EQ(ui->alerts[c]->activeSelf(), c == 5) << c;
}

struct DieCase {
    int playTime;
    int level;
    int turn;
    const char* event;  // nullptr: nothing sent
};

std::ostream& operator<<(std::ostream& os, const DieCase& c) {
    return os << "play " << c.playTime << " level " << c.level << " turn " << c.turn;
}

class FirstDeathTest : public GameFixture, public ::testing::WithParamInterface<DieCase> {};

TEST_P(FirstDeathTest, FirstRunDeathsAreReported) {
    const DieCase tc = GetParam();
    startGame();
    clearBoard();
    board->playTime = tc.playTime;
    board->level = tc.level;
    board->turn = tc.turn;
    putRunner(0, 3, 5, 5);
    LogCapture log;
    board->nextStep();
    ASSERT_TRUE(board->isGameOver());
    // With no event expected the search is by prefix, so a report for any level or turn range
    // fails the case.
    if (tc.event)
        EXPECT_TRUE(log.contains(std::string("send event ") + tc.event));
    else
        EXPECT_FALSE(log.containsPrefix("send event firstTimeDie"));
}

// Levels 1 and 2 add a range of turns to the event name, turn 12 falling in 10to15 and turn 4 in
// 0to5. Level 3 sends the name without a range, and a second play sends nothing.
INSTANTIATE_TEST_SUITE_P(Cases, FirstDeathTest,
                         ::testing::Values(DieCase{1, 1, 12, "firstTimeDie_1_10to15"},
                                           DieCase{1, 2, 4, "firstTimeDie_2_0to5"},
                                           DieCase{1, 3, 12, "firstTimeDie_3"}, DieCase{2, 1, 12, nullptr}),
                         test::PrintedName());

TEST_F(TurnCycleTest, GameOverJumpsTheFrontRunnersOntoTheirSlots) {
    RunningBlock* r = putRunner(0, 2, 5, 5);
    putRunner(0, 4, 0, LevelDesign::VALUE_KEY);  // a pickup walks off instead
    board->nextStep();
    ASSERT_TRUE(board->isGameOver());
    EXPECT_TRUE(r->jumping);
    // Long enough for the jump to end. Only x and z are compared afterwards, so the height at
    // which the runner lands is left open.
    frames(0.35f);
    EXPECT_FALSE(r->jumping);
    EXPECT_NEAR(r->node().position().x, board->listSlot[0][2]->position().x, 1e-3f);
    EXPECT_NEAR(r->node().position().z, board->listSlot[0][2]->position().z, 1e-3f);
}

TEST_F(TurnCycleTest, TutorialTurnsDropTheirRowsUnused) {
    board->playTime = 1;
    board->level = 1;
    board->turn = 0;
    LevelDesign::generateLevel(board->levelData, 1, 1);
    board->nextTurn();
    EXPECT_EQ(board->turn, 1);
    // The row is taken off the level even though its pieces are not used; 42 rows remain after
    // this one turn.
    EXPECT_EQ(board->levelData.size(), 42u);
    // The tutorial's own piece, not the row's.
    ASSERT_EQ(board->listPreRunner.size(), 1u);
    EXPECT_EQ(columnOf(*board->listPreRunner[0]), 2);
}

}  // namespace
}  // namespace mv::testing
