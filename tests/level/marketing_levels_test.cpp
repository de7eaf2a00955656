// Marketing levels on the real board: a level started from the two input controls, with ready
// shooters, and the four still pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "level/boss_path.h"
#include "level/level_design.h"
#include "support/game_fixture.h"
#include "ui/number_text.h"

namespace mv::testing {
namespace {

constexpr int K = LevelDesign::VALUE_KEY;

// Gives the tests a board with both input controls attached, a way to fill it with leftovers, and
// helpers that describe what still stands on it. A test that calls makeBusy first can tell a real
// reset from a board that was empty anyway.
class MarketingTest : public GameFixture {
  public:
    // Both nodes belong to the scene, so the pointers go stale when start() drops it and are set
    // again before start() returns.
    Node* levelInput = nullptr;
    Node* countInput = nullptr;

    // Play time 2 keeps the scripted tutorial of the first run out of the way; the test that needs
    // it calls start(1) itself.
    void SetUp() override { start(2); }

    // A fresh install each time: a marketing level saved by an earlier case must not be resumed.
    void start(int playTime) {
        // The order matters: board and ui refer to objects of the old scene, so they are cleared
        // before it is destroyed, and the empty preferences are in place before startGame runs.
        board = nullptr;
        ui = nullptr;
        scene.reset();
        prefs = std::make_shared<MemoryPreferences>();
        startGame(playTime);
        levelInput = &scene->createNode("MktLevelInput", &board->node());
        countInput = &scene->createNode("MktShooterCountInput", &board->node());
        // The one-argument startMktLevel takes its level and shooter count from the render.text of
        // these two nodes, so the tests type by assigning that text.
        board->mktLevelText = levelInput;
        board->mktShooterCountText = countInput;
    }

    // Leftovers of a level in play: rows, pieces on the ground, shooters, a drawn boss path, a raised
    // power and used boosters.
    void makeBusy() {
        // Sixty rows is longer than the 39-row marketing script, so old rows that survive a start
        // show up when levelData is compared.
        board->levelData.assign(60, StepData::genData(9).d(9));
        // Tests look some of these pieces up again by cell: the shooter at row 1, column 4 and the
        // runners at (3, 3) and (5, 1). Moving one here means changing those lookups too.
        putShooter(2, 0, 0);
        putShooter(3, 1, 4);
        putWaitingShooter(1);
        putRunner(3, 3, 10, 5);
        putRunner(5, 1, K, K);
        board->showBossPath(bossPathPattern(1));
        // The power and the four counters are non-zero so that a reset can be seen. Other tests
        // repeat the numbers: power 3 is the one a level above 1 keeps, and a refused start must
        // leave bombTurn at 4.
        board->updatePow(3);
        board->bombTurn = 4;
        board->instantShooterTurn = 2;
        board->bombTurnAgo = 7;
        board->instantShooterTurnAgo = 1;
    }

    // Destroyed nodes stay among the children until a frame has run, so those already marked are
    // left out; otherwise a path cleared a moment ago would still be counted.
    int liveLines() const {
        int n = 0;
        for (const auto& c : board->lineContainer()->children())
            if (!c->destroyPending()) ++n;
        return n;
    }

    // The raw values of the pieces standing on one ground row, in column order.
    std::vector<double> rawsOnRow(int row) const {
        // Empty cells are skipped, so an index in the result is not a column number.
        std::vector<double> out;
        for (int c = 0; c < BoardManager::MAX_WIDTH; ++c)
            if (RunningBlock* b = board->runnerAt(row, c)) out.push_back(b->rawType);
        return out;
    }

    // Runner nodes in play and shown, outside the cache.
    int shownRunnerNodes() const {
        // The cache is itself a child of this container and is excluded by identity. Runners
        // parked under it are not direct children, so the loop does not reach them.
        int n = 0;
        for (const auto& c : board->runningBlockContainer()->children())
            if (c.get() != board->runningBlockCache() && c->activeSelf() && !c->destroyPending()) ++n;
        return n;
    }

    // Lists the occupied slots row by row, each from left to right. Expected lists must be written
    // in that order, because they are compared without sorting.
    std::vector<GridPos> shooterSlots() const {
        std::vector<GridPos> out;
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < BoardManager::MAX_WIDTH; ++c)
                if (board->shooterAt(r, c)) out.push_back({r, c});
        return out;
    }
};

// Builds the full script straight from the generator as the reference for the board. Callers drop
// its first row before comparing with levelData, since starting a level already plays that row.
std::vector<StepData> mktRows(int level, bool normal) {
    std::vector<StepData> rows;
    LevelDesign::generateLevelMkt(rows, level, normal);
    return rows;
}

TEST_F(MarketingTest, StartReplacesTheBoardWithTheMarketingScript) {
    struct Case {
        int level;
        bool normal;
        int powerAfter;  // level 1 starts again at power 0; other levels keep the power reached
    };
    // Level 1 is the case where the power 3 from makeBusy falls to 0; levels 6 and 3 show that it
    // is otherwise carried over.
    const Case cases[] = {{6, true, 3}, {1, false, 0}, {3, true, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("level {} normal {}", c.level, c.normal));
        start(2);
        makeBusy();
        // Taken before the start, while the board can still find these pieces. Afterwards they
        // tell reuse from destruction: the runner's reference must stay filled, while those of
        // both shooters must empty.
        const NodeRef oldRunner(&board->runnerAt(3, 3)->node());
        const NodeRef oldShooter(&board->shooterAt(1, 4)->node());
        const NodeRef oldWaiting = board->preShooter;

        board->startMktLevel(c.level, c.normal);

        EXPECT_EQ(board->level, c.level);
        EXPECT_EQ(ui->currentLevel->number, c.level);
        // The multiplier is the one for play 100, although this board was started with play time
        // 2.
        EXPECT_FLOAT_EQ(board->currentX, LevelDesign::getXByLevel(c.level, 100));
        EXPECT_EQ(board->currentPow, c.powerAfter);
        EXPECT_EQ(board->bombTurn, 0);
        EXPECT_EQ(board->instantShooterTurn, 0);
        EXPECT_EQ(board->bombTurnAgo, 0);
        EXPECT_EQ(board->instantShooterTurnAgo, 0);

        // The first row has entered at once; the other 38 wait their turns.
        EXPECT_EQ(board->turn, 1);
        std::vector<StepData> rest = mktRows(c.level, c.normal);
        rest.erase(rest.begin());
        EXPECT_EQ(board->levelData, rest);
        EXPECT_EQ(rawsOnRow(6).size(), 2u);
        EXPECT_EQ(runnersOnGround(), 2);
        for (int col = 0; col < BoardManager::MAX_WIDTH; ++col)
            if (RunningBlock* b = board->runnerAt(6, col)) {
                // The number on a runner follows from its raw value and the current multiplier, so
                // currentX has to be updated before the first row enters.
                EXPECT_EQ(b->value, LevelDesign::runnerNumber(board->currentX, static_cast<int>(b->rawType)));
            }
        // Sorted because the check is about which pieces entered, not about the columns they took.
        std::vector<double> raws = rawsOnRow(6);
        std::sort(raws.begin(), raws.end());
        EXPECT_EQ(raws, (std::vector<double>{1, 2}));

        // Old pieces: runners parked for reuse (the new row may take them again), shooters gone, a
        // fresh waiting shooter.
        EXPECT_EQ(board->runnerAt(3, 3), nullptr);
        EXPECT_EQ(board->runnerAt(5, 1), nullptr);
        // Looks at the nodes rather than the grid: an old runner taken off the grid but left
        // visible would make this more than 2.
        EXPECT_EQ(shownRunnerNodes(), 2);
        ASSERT_TRUE(oldRunner);
        EXPECT_TRUE(shooterSlots().empty());
        ASSERT_NE(board->preShooterBlock(), nullptr);
        EXPECT_NE(board->preShooter, oldWaiting);
        EXPECT_EQ(board->preShooterBlock()->getPower(), c.powerAfter);
        EXPECT_TRUE(board->bossPath.empty());
        EXPECT_EQ(liveLines(), 0);

        // The next start resumes the marketing level.
        EXPECT_EQ(prefs->getInt("hasData", 0), 1);
        EXPECT_EQ(prefs->getInt("level", 0), c.level);

        // Destruction takes effect during a frame, so the references are only expected to be empty
        // after this one.
        frame();
        EXPECT_FALSE(oldShooter);
        EXPECT_FALSE(oldWaiting);
    }
}

TEST_F(MarketingTest, LevelSixRowFiveAndLastRowCarryTheKeyAndThirtyTwo) {
    makeBusy();
    board->startMktLevel(6, true);
    ASSERT_EQ(board->levelData.size(), 38u);
    // Row 5 of the script is index 3 once row 1 has entered.
    EXPECT_EQ(board->levelData[3].data, (std::vector<int32_t>{1, 2, K}));
    EXPECT_EQ(board->levelData.back().data, (std::vector<int32_t>{32, K}));
}

TEST_F(MarketingTest, ShooterCountFillsSlotRowZeroThenRowOne) {
    std::vector<GridPos> rowZero;
    // Seven slots make up row 0, so a count of 9 fills them all and then takes columns 0 and 1 of
    // row 1.
    for (int c = 0; c < 7; ++c) rowZero.push_back({0, c});
    std::vector<GridPos> nine = rowZero;
    nine.push_back({1, 0});
    nine.push_back({1, 1});
    std::vector<GridPos> all = rowZero;
    for (int c = 0; c < 7; ++c) all.push_back({1, c});

    struct Case {
        const char* count;
        std::vector<GridPos> slots;
    };
    // Empty, zero and negative counts start the level without ready shooters, 20 is cut to the 14
    // slots there are, and a leading space is accepted.
    const Case cases[] = {
        {"3", {{0, 0}, {0, 1}, {0, 2}}},  {"9", nine}, {"", {}}, {"0", {}}, {"-2", {}}, {"20", all},
        {" 3", {{0, 0}, {0, 1}, {0, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("count '") + c.count + "'");
        start(2);
        // Leaves shooters at (0, 0) and (1, 4), so the cases that expect no shooters also prove
        // that old ones are removed first.
        makeBusy();
        levelInput->render.text = "4";
        countInput->render.text = c.count;
        board->startMktLevel(true);

        EXPECT_EQ(board->level, 4);
        EXPECT_EQ(board->turn, 1);
        EXPECT_EQ(shooterSlots(), c.slots);
        for (const GridPos& p : c.slots) {
            // Ready shooters have power 1 and count 2 even though makeBusy raised the board's
            // power to 3.
            EXPECT_EQ(board->shooterAt(p.row, p.col)->getPower(), 1);
            EXPECT_EQ(board->shooterAt(p.row, p.col)->getCount(), 2.0);
        }
        // The ready shooters come on top of the waiting one.
        ASSERT_NE(board->preShooterBlock(), nullptr);
    }
}

TEST_F(MarketingTest, TheNormalSwitchReachesTheScript) {
    levelInput->render.text = "2";
    // This overload reads the level from the control and must pass the flag on unchanged, so the
    // remaining rows equal those generated for level 2 with false.
    board->startMktLevel(false);
    std::vector<StepData> rest = mktRows(2, false);
    rest.erase(rest.begin());
    EXPECT_EQ(board->levelData, rest);
}

TEST_F(MarketingTest, TextThatIsNotALevelChangesNothing) {
    struct Case {
        const char* level;
        const char* count;
        bool withLevelControl;
    };
    // The level must be a whole number above zero that fits an int, with nothing after it: "6.5"
    // and "7 2" are refused. A count that is not a number, such as "2x", refuses the whole start
    // even when the level is good, while an empty count is fine. The last case has valid text but
    // no level control.
    const Case cases[] = {
        {"abc", "3", true}, {"", "3", true},           {"6.5", "", true}, {"6", "x", true}, {"6", "2x", true},
        {"7 2", "", true},  {"99999999999", "", true}, {"0", "", true},   {"-4", "", true}, {"6", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("level '{}' count '{}' control {}", c.level, c.count, c.withLevelControl));
        start(2);
        makeBusy();
        levelInput->render.text = c.level;
        countInput->render.text = c.count;
        if (!c.withLevelControl) board->mktLevelText.reset();
        // These snapshots demand that both texts are checked before anything is cleared. A start
        // that emptied the board and only then refused the count would fail here.
        const int turn = board->turn;
        const size_t rows = board->levelData.size();
        const int runners = runnersOnGround();
        const std::vector<GridPos> slots = shooterSlots();
        const NodeRef waiting = board->preShooter;
        const std::vector<GridPos> path = board->bossPath;
        const std::string record = board->playback()->turnData;
        const int pow = board->currentPow;

        board->startMktLevel(true);

        EXPECT_EQ(board->level, 1);
        EXPECT_EQ(board->turn, turn);
        EXPECT_EQ(board->levelData.size(), rows);
        EXPECT_EQ(runnersOnGround(), runners);
        EXPECT_EQ(shooterSlots(), slots);
        EXPECT_EQ(board->preShooter, waiting);
        EXPECT_EQ(board->bossPath, path);
        EXPECT_EQ(board->playback()->turnData, record);
        EXPECT_EQ(board->currentPow, pow);
        EXPECT_EQ(board->bombTurn, 4);
    }
}

// The scripted tutorial of the first run takes turns 1 to 13 of a marketing level 1 as it does of the
// ordinary level 1; from turn 14 the marketing rows enter.
TEST_F(MarketingTest, LevelOneInTheFirstRunPlaysTheTutorialFirst) {
    using Entries = std::vector<std::pair<int, double>>;  // (column, raw) of the waiting runners
    // Plays the given number of turns and notes, after each, the runners waiting to enter. Emptied
    // handles are skipped, and each turn is sorted by column so that list order does not affect
    // the comparison of two runs.
    auto entriesOfNextTurns = [this](int count) {
        std::vector<Entries> out;
        for (int i = 0; i < count; ++i) {
            board->nextTurn();
            Entries e;
            for (const auto& w : board->listPreRunner)
                if (RunningBlock* r = w.get()) e.emplace_back(r->getNextPos().col, r->rawType);
            std::sort(e.begin(), e.end());
            out.push_back(e);
        }
        return out;
    };

    start(1);
    // Turn 1 is played by the start itself, so twelve more turns cover turns 2 to 13, the rest of
    // the tutorial.
    const std::vector<Entries> ordinary = entriesOfNextTurns(12);

    start(1);
    board->startMktLevel(1, true);
    EXPECT_EQ(board->turn, 1);
    // The tutorial brings a single piece with raw value 1 in column 2, unlike the pair 1 and 2
    // that enters when level 1 is started outside the first run.
    EXPECT_EQ(rawsOnRow(6), (std::vector<double>{1}));
    ASSERT_NE(board->runnerAt(6, 2), nullptr);
    // During this turn the list holds just the two shooter slots of column 2; it has to be empty
    // again once turn 14 is played. The position (-1, -1) lies outside the grid and so names no
    // cell.
    EXPECT_EQ(board->canPushSlot, (std::vector<GridPos>{{0, 2}, {1, 2}}));
    EXPECT_EQ(board->canMovePos, (GridPos{-1, -1}));

    EXPECT_EQ(entriesOfNextTurns(12), ordinary);
    EXPECT_EQ(board->turn, 13);
    // Each tutorial turn used up one marketing row.
    ASSERT_EQ(board->levelData.size(), 39u - 13u);
    // Rows 1 to 13 were indices 0 to 12, so the front of the 26 remaining rows is index 13, the
    // fourteenth row.
    EXPECT_EQ(board->levelData.front(), mktRows(1, true)[13]);

    const std::vector<Entries> fourteenth = entriesOfNextTurns(1);
    std::vector<double> raws;
    for (const auto& [col, raw] : fourteenth[0]) raws.push_back(raw);
    std::sort(raws.begin(), raws.end());
    EXPECT_EQ(raws, (std::vector<double>{LevelDesign::VALUE_STAR, 3}));
    EXPECT_TRUE(board->canPushSlot.empty());
}

TEST_F(MarketingTest, PictureWithAnotherIndexOnlyClearsAndHides) {
    // The pictures are numbered 1 to 4; 5 and 0 lie just outside that range and -1 covers
    // negatives.
    for (int index : {5, 0, -1}) {
        SCOPED_TRACE(index);
        start(2);
        makeBusy();
        const int turn = board->turn;
        const size_t rows = board->levelData.size();
        // Confirms that there is saved data and a shown button to begin with, without which the
        // checks for their removal would prove nothing.
        ASSERT_EQ(prefs->getInt("hasData", 0), 1);
        ASSERT_EQ(ui->buttonBomb->position().y, UIManager::BUTTON_SHOWN_Y);

        board->doMKTImage(index);

        EXPECT_EQ(runnersOnGround(), 0);
        EXPECT_TRUE(shooterSlots().empty());
        EXPECT_FALSE(board->preShooter);
        EXPECT_TRUE(board->bossPath.empty());
        EXPECT_EQ(liveLines(), 0);
        // The default of 1 makes a missing entry fail, so the flag must really be stored as 0.
        EXPECT_EQ(prefs->getInt("hasData", 1), 0);
        for (const NodeRef& button : {ui->buttonBomb, ui->buttonInstantShooter, ui->buttonStar})
            EXPECT_EQ(button->position().y, UIManager::BUTTON_HIDDEN_Y);
        // Hidden header panels wait off screen to the right.
        EXPECT_EQ(ui->topBoard->position().x, 13.0f);
        EXPECT_EQ(ui->tutorialBoard->position().x, 13.0f);
        EXPECT_FALSE(board->node().find("Template/StartSlot")->activeSelf());
        // No turn is played.
        EXPECT_EQ(board->turn, turn);
        EXPECT_EQ(board->levelData.size(), rows);
    }
}

TEST_F(MarketingTest, PicturesLayOutTheirShootersAndPieces) {
    struct Shooter {
        int power, row, col;
    };
    // Both numbers are given because a picture sets the shown value freely: in picture 1, pieces
    // with raw value 3 show 60, 50, 56 and 68, which no single multiplier could produce.
    struct Piece {
        double value, raw;
        int row, col;
    };
    struct Case {
        int index;
        std::vector<Shooter> shooters;
        std::vector<Piece> pieces;
        bool boss;
    };
    const Case cases[] = {
        {1,
         {{4, 1, 3}, {5, 1, 4}, {5, 0, 5}, {4, 0, 2}, {6, 1, 5}},
         {{60, 3, 3, 4}, {80, 10, 2, 5}, {50, 3, 4, 4}, {56, 3, 6, 6}, {45, 15, 1, 2}, {68, 3, 6, 1}},
         false},
        {2,
         {{2, 0, 1}, {2, 0, 2}, {7, 0, 3}, {2, 0, 4}, {2, 0, 5}},
         {{512, 17, 6, 4},
          {512, 15, 5, 3},
          {512, 12, 6, 1},
          {56, 3, 4, 0},
          {45, 6, 3, 2},
          {68, 3, 3, 5},
          {34, 3, 2, 4},
          {53, 3, 2, 1},
          {12, 3, 1, 5}},
         false},
        {3,
         {{7, 1, 1}, {8, 0, 2}, {9, 1, 5}, {7, 0, 4}, {11, 1, 3}},
         {{8192, 40, 6, 3}, {4096, 15, 5, 1}, {4096, 15, 4, 4}},
         true},
        {4,
         {{4, 1, 1}, {5, 0, 2}, {6, 1, 5}, {7, 0, 4}, {4, 1, 3}},
         {{1024, 40, 6, 3}, {256, 15, 5, 2}, {256, 15, 4, 4}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        start(2);
        makeBusy();
        // A distinct non-zero time, so that a picture resetting the timer would be noticed.
        board->waitNextTurnTime = 0.4f;
        const int turn = board->turn;

        board->doMKTImage(c.index);

        // The listed slots are all different, so an equal count together with a match at each slot
        // leaves no room for a leftover shooter. Picture 1 reuses slot (1, 4), where makeBusy had
        // put one.
        EXPECT_EQ(shooterSlots().size(), c.shooters.size());
        for (const Shooter& s : c.shooters) {
            ShootingBlock* b = board->shooterAt(s.row, s.col);
            ASSERT_NE(b, nullptr) << s.row << "," << s.col;
            EXPECT_EQ(b->getPower(), s.power);
        }
        EXPECT_FALSE(board->preShooter);
        EXPECT_EQ(runnersOnGround(), static_cast<int>(c.pieces.size()));
        for (const Piece& p : c.pieces) {
            RunningBlock* b = board->runnerAt(p.row, p.col);
            ASSERT_NE(b, nullptr) << p.row << "," << p.col;
            EXPECT_EQ(b->value, p.value);
            EXPECT_EQ(b->rawType, p.raw);
            EXPECT_TRUE(b->node().activeSelf());
            // No frame has run since the call, so pieces must be placed right on their cells
            // instead of moving there.
            EXPECT_EQ(b->node().position(), board->mapRunningSlot[p.row][p.col]->position());
        }

        if (c.boss) {
            // One of the six paths, from the boss's own cell, drawn on the ground.
            ASSERT_FALSE(board->bossPath.empty());
            EXPECT_EQ(board->bossPath.front(), (GridPos{6, 3}));
            // The test does not fix which path is picked; the whole path just has to equal one of
            // the known patterns, which rules out a shortened or mixed one.
            bool known = false;
            for (int k = 0; k < BOSS_PATH_PATTERN_COUNT; ++k)
                known = known || board->bossPath == bossPathPattern(k);
            EXPECT_TRUE(known);
            EXPECT_EQ(board->runnerAt(6, 3)->path, board->bossPath);
            // Each piece of the path has one line node, so lines left from the path drawn by
            // makeBusy would make the count too high.
            EXPECT_EQ(liveLines(), static_cast<int>(bossPathPieces(board->bossPath).size()));
        } else {
            EXPECT_TRUE(board->bossPath.empty());
            EXPECT_EQ(liveLines(), 0);
        }

        // A still picture: no turn, the timers as they were.
        EXPECT_EQ(board->turn, turn);
        EXPECT_FLOAT_EQ(board->waitNextTurnTime, 0.4f);
        EXPECT_FALSE(board->locking);
    }
}

}  // namespace
}  // namespace mv::testing
