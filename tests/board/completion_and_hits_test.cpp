// Level completion (reward patterns, next level) and the board's side of hits, pickups and power.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "anim/move_component.h"
#include "support/case_names.h"
#include "support/game_fixture.h"

namespace mv::testing {
namespace {

// Starts a game and empties the board before a test, so that the pieces a test counts are its own
// or the ones the completion sequence dropped.
class CompletionTest : public GameFixture {
  protected:
    void SetUp() override {
        startGame();
        clearBoard();
    }
    // The reward pieces on the ground, as (row, col) -> key?
    std::map<std::pair<int, int>, bool> groundPieces() const {
        // A cell without a runner gets no entry, so the size of the map is the number of pieces
        // standing on the ground, and a lookup by cell tells whether one is there.
        std::map<std::pair<int, int>, bool> out;
        for (int r = 0; r < 7; ++r)
            for (int c = 0; c < 7; ++c)
                if (RunningBlock* b = board->runnerAt(r, c))
                    out[{r, c}] = b->rawType == LevelDesign::VALUE_KEY;
        return out;
    }
};

TEST_F(CompletionTest, AStepThatLeavesRunnersGlidesThemAndSaves) {
    // A runner of value 5 is still standing, so checkFinishLevel takes the branch of an unfinished
    // level: it saves at once and does not lock the board.
    putRunner(4, 2, 5, 5);
    board->level = 3;
    board->checkFinishLevel();
    EXPECT_EQ(prefs->getInt("hasData", 0), 1);
    EXPECT_FALSE(board->lockingAlone);
    RunningBlock* r = board->runnerAt(4, 2);
    ASSERT_NE(r, nullptr);
    // One queued move is the glide; the runner itself is still found at (4, 2).
    EXPECT_EQ(r->node().get<MoveComponent>()->listMoveInfo.size(), 1u);
}

TEST_F(CompletionTest, LevelOneRewardIsPatternZeroThenTheNextLevelStarts) {
    board->level = 1;
    board->turn = 30;
    // Cleared by hand, so that the zero read right after checkFinishLevel shows that the clearing
    // step has not saved, and the 1 at the end shows that the next level has.
    prefs->setInt("hasData", 0);
    LogCapture log;
    board->checkFinishLevel();
    EXPECT_TRUE(log.contains("set DelayTurn 2"));
    EXPECT_EQ(board->delayTurn, 2);
    EXPECT_TRUE(board->lockingAlone);
    EXPECT_FLOAT_EQ(board->waitlockTime, 5.0f);
    EXPECT_EQ(prefs->getInt("hasData", 0), 0);  // a clearing step saves only after the next level is set up

    // The waits add up to points on one timeline: 0.78 s is just before the first piece at 0.8 s,
    // and 0.83 s just after it.
    frames(0.78f);  // the sequence starts at 0.7 s, its first piece lands 0.1 s later
    EXPECT_TRUE(log.contains("Reward type 0"));
    EXPECT_EQ(runnersOnGround(), 0);
    frames(0.05f);
    EXPECT_EQ(runnersOnGround(), 1);
    frames(0.25f);  // the win popup at 1.05 s
    EXPECT_TRUE(ui->popupWining->activeSelf());
    // The popup opens while pieces are still landing; the level number moves on after the last of
    // them.
    EXPECT_EQ(board->level, 1);
    // Pieces land 0.1 s apart, so the twentieth comes at 0.8 + 19 * 0.1 = 2.7 s. The waits so far
    // make 1.08 s, and 1.65 s more reach 2.73 s.
    frames(1.65f);  // 2.7 s: the twentieth piece, then the next level
    EXPECT_EQ(board->level, 2);
    const auto pieces = groundPieces();
    EXPECT_EQ(pieces.size(), 20u);
    std::set<std::pair<int, int>> keys;
    for (auto& [cell, isKey] : pieces)
        if (isKey) keys.insert(cell);
    // The two keys mirror each other about the middle column 3, on the row farthest from the
    // shooters.
    EXPECT_EQ(keys, (std::set<std::pair<int, int>>{{6, 2}, {6, 4}}));
    EXPECT_EQ(board->turn, 0);
    EXPECT_EQ(board->levelData.size(), 39u);
    EXPECT_FLOAT_EQ(board->currentX, LevelDesign::getXByLevel(2, board->playTime));
    // It was set to 2 when the level was cleared, so one of the two skipped turns is already used
    // up here.
    EXPECT_EQ(board->delayTurn, 1);  // the next level's first call only counted down
    EXPECT_EQ(prefs->getInt("hasData", 0), 1);
    EXPECT_EQ(prefs->getInt("level", 0), 2);
}

// Patterns are told apart by their number of pieces, so two of the same size would count as one.
// The loop ends at six sizes or after seed 59, and the four sizes named at the end must have
// turned up by then.
TEST_F(CompletionTest, EveryPatternIsSymmetricWithItsKeysInTheMiddleColumns) {
    // Draw each pattern through the seeded generator and look at what lands.
    std::set<size_t> sizesSeen;
    for (uint64_t seed = 1; seed < 60 && sizesSeen.size() < 6; ++seed) {
        clearBoard();
        // Set again in each round, because completing a level raises the number, and level 1 gave
        // the fixed pattern 0 in the test above.
        board->level = 4;
        // A fixed seed makes the draw repeatable, so the seed in a failure message is enough to
        // get the same pattern again.
        scene->random().reseed(seed);
        LogCapture log;
        board->checkFinishLevel();
        // Long enough for the largest pattern expected here: at 0.1 s a piece, the 23rd lands at
        // 0.8 + 22 * 0.1 = 3.0 s.
        frames(3.2f);
        // Pieces on row 0 have no path and would walk off at the next step; they are there now.
        const auto pieces = groundPieces();
        for (auto& [cell, isKey] : pieces) {
            // Column c mirrors to 6 - c, so 2 pairs with 4, and 3 with itself. This asks for a
            // piece in the mirrored cell, not for one of the same kind.
            EXPECT_TRUE(pieces.count({cell.first, 6 - cell.second})) << "seed " << seed;
            if (isKey) {
                EXPECT_TRUE(cell.second == 2 || cell.second == 3 || cell.second == 4);
            }
        }
        sizesSeen.insert(pieces.size());
        // Closes what the completed level opened, so that the next seed does not start under an
        // old popup.
        ui->hideAllPopup();
    }
    EXPECT_TRUE(sizesSeen.count(16));
    EXPECT_TRUE(sizesSeen.count(17));
    EXPECT_TRUE(sizesSeen.count(21));
    EXPECT_TRUE(sizesSeen.count(23));
}

TEST_F(CompletionTest, RewardPiecesWalkDownTheirColumnFromWhereTheyLand) {
    board->level = 1;
    board->checkFinishLevel();
    // Past 2.7 s, when the last piece of the level 1 pattern has landed.
    frames(3.0f);
    RunningBlock* star = board->runnerAt(3, 0);
    ASSERT_NE(star, nullptr);
    // The path leaves out the cell the piece stands on and ends on row 0. From (3, 0) that makes
    // three steps, all in column 0.
    EXPECT_EQ(std::vector<GridPos>(star->path.begin(), star->path.end()),
              (std::vector<GridPos>{{2, 0}, {1, 0}, {0, 0}}));
}

// A skipped turn counts delayTurn down and leaves the piece where it is. The step after it takes
// the piece off row 0, which empties the board and so counts as another completion.
TEST_F(CompletionTest, ClearingAgainOnASkippedTurnAdvancesOnceMore) {
    board->level = 5;
    putRunner(0, 3, 0, LevelDesign::VALUE_STAR);  // walks off at the next step
    board->delayTurn = 1;
    board->nextTurn();  // skipped: a piece remains
    EXPECT_EQ(board->delayTurn, 0);
    // Opened after the skipped turn, so that the message can come from nextStep alone.
    LogCapture log;
    board->nextStep();
    EXPECT_TRUE(log.contains("set DelayTurn 2"));
}

// Starts from an empty board and calls the board's removal handlers directly, so these tests need
// no bullet to be fired or to hit.
class HitsTest : public GameFixture {
  protected:
    void SetUp() override {
        startGame();
        clearBoard();
    }
    // Collects a key as a bullet would, and lets its flight end.
    void collectKey(int col = 2) {
        // The cell (4, col) has to be free. The ASSERT below leaves this helper but not the test
        // that called it, and the cast to a reference throws if the runner is not a RunningKey.
        RunningBlock* k = putRunner(4, col, 0, LevelDesign::VALUE_KEY);
        ASSERT_NE(k, nullptr);
        board->onKeyRemoved(*dynamic_cast<RunningKey*>(k));
        frames(1.0f);
    }
};

// At power 0 one key is enough for a shooter and a stage takes 15, so the first key leaves 14. The
// new shooter stands in the waiting place until the second key brings another, which moves it to
// slot (0, 0).
TEST_F(HitsTest, KeyAtPowerZeroSpawnsAShooterAndPushesTheWaitingOne) {
    board->updatePow(0);
    collectKey();
    ShootingBlock* first = board->preShooterBlock();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->power, 0);
    EXPECT_EQ(board->keyRemain2UpPow, 14);
    collectKey();
    EXPECT_EQ(board->shooterAt(0, 0), first);  // pushed into the first empty slot
    ASSERT_NE(board->preShooterBlock(), nullptr);
    EXPECT_NE(board->preShooterBlock(), first);
    EXPECT_NE(board->playback()->turnData.find("2 0 0 0,"), std::string::npos);
}

// The cell is freed at once, but the node lives on for its flight, which is why k can still be
// read after runnerAt returns null. The cube and the glass are gone within the first frames.
TEST_F(HitsTest, KeyWaitsTheNextTurnForItsFlight) {
    RunningBlock* k = putRunner(4, 1, 0, LevelDesign::VALUE_KEY);
    board->onKeyRemoved(*dynamic_cast<RunningKey*>(k));
    EXPECT_FLOAT_EQ(board->waitNextTurnTime2, 1.2f);
    EXPECT_EQ(board->runnerAt(4, 1), nullptr);
    frames(0.05f);
    EXPECT_EQ(k->node().find("Cube"), nullptr);
    EXPECT_EQ(k->node().find("Glass"), nullptr);
}

// Two rows of seven slots and the waiting place are filled, so there is no room for a new shooter.
// The stage counter still drops from 15 to 14, while the count for the next shooter stays at 1.
TEST_F(HitsTest, WithEverySlotTakenAKeyCountsOnlyForTheStage) {
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 7; ++c) putShooter(3, r, c);
    putWaitingShooter(0);
    board->updatePow(0);
    collectKey();
    EXPECT_EQ(board->keyRemain2UpPow, 14);
    EXPECT_EQ(board->currentKeyNeeded, 1);
    EXPECT_EQ(shootersInSlots(), 14);
}

// A row of the power rule: the shooters standing when the last key of a stage comes in, and the
// power expected afterwards, starting from power 1.
struct PowerUpCase {
    int shootersOfCurrentPower;
    int weakerShooters;
    int expectedPower;
};

// GoogleTest prints a parameter through this operator, so a failing case shows its numbers instead
// of raw bytes.
std::ostream& operator<<(std::ostream& os, const PowerUpCase& c) {
    return os << "shooters " << c.shootersOfCurrentPower << " weaker " << c.weakerShooters << " power "
              << c.expectedPower;
}

class PowerUpTest : public HitsTest, public ::testing::WithParamInterface<PowerUpCase> {};

TEST_P(PowerUpTest, PowerRisesWhenTheStageIsSpentAndTheShootersPairOff) {
    const PowerUpCase tc = GetParam();
    // Has to come before keyRemain2UpPow is set below, since updatePow fills that counter anew.
    board->updatePow(1);
    // Shared by both loops, so the weaker shooters take the slots after the current ones and none
    // lands on another. The strong one stands apart in the second row.
    int col = 0;
    for (int i = 0; i < tc.shootersOfCurrentPower; ++i) putShooter(1, 0, col++);
    for (int i = 0; i < tc.weakerShooters; ++i) putShooter(0, 0, col++);
    putShooter(5, 1, 6);  // stronger shooters neither count nor block
    // Makes the next key the last of its stage, without collecting all the others first.
    board->keyRemain2UpPow = 1;
    collectKey(6);
    EXPECT_EQ(board->currentPow, tc.expectedPower);
}

// With no weaker shooter, 1 or 3 shooters of power 1 let it rise to 2, while 2 hold it back. A
// single weaker shooter beside the 3 is enough to keep it at 1.
INSTANTIATE_TEST_SUITE_P(Cases, PowerUpTest,
                         ::testing::Values(PowerUpCase{2, 0, 1}, PowerUpCase{3, 0, 2}, PowerUpCase{3, 1, 1},
                                           PowerUpCase{1, 0, 2}),
                         test::PrintedName());

struct PowCase {
    int p;
    int perShooter;
    int perStage;
};

std::ostream& operator<<(std::ostream& os, const PowCase& c) {
    return os << "power " << c.p << " perShooter " << c.perShooter << " perStage " << c.perStage;
}

class PowerTableTest : public HitsTest, public ::testing::WithParamInterface<PowCase> {};

// updatePow starts a stage from nothing: what remains equals the total, the count for the next
// shooter is full and the bar is empty. The shooter shown on the button takes the new power too.
TEST_P(PowerTableTest, UpdatePowSetsTheKeyCounters) {
    const PowCase tc = GetParam();
    board->updatePow(tc.p);
    EXPECT_EQ(board->currentPow, tc.p);
    EXPECT_EQ(board->keyNeeded, tc.perShooter);
    EXPECT_EQ(board->currentKeyNeeded, tc.perShooter);
    EXPECT_EQ(board->keyRemain2UpPow, tc.perStage);
    EXPECT_EQ(board->keyTotal2UpPow, tc.perStage);
    EXPECT_EQ(board->instantShooterOnButton->power, tc.p);
    EXPECT_FLOAT_EQ(ui->progresssPow->localScale().x, 0.0f);  // an empty bar
}

// The powers lie on both sides of the points where the counters change, such as 3 and 4 for the
// keys per shooter. Outside the table, 12 and -1 get the counters of power 0, yet currentPow keeps
// the number passed in.
INSTANTIATE_TEST_SUITE_P(Table, PowerTableTest,
                         ::testing::Values(PowCase{0, 1, 15}, PowCase{2, 1, 15}, PowCase{3, 1, 20},
                                           PowCase{4, 2, 20}, PowCase{5, 2, 25}, PowCase{6, 2, 25},
                                           PowCase{7, 3, 30}, PowCase{10, 3, 30}, PowCase{11, 3, 10000000},
                                           PowCase{12, 1, 15}, PowCase{-1, 1, 15}),
                         test::PrintedName());

TEST_F(HitsTest, StarsNeverGoNegativeAndAreStoredOnEveryChange) {
    // changeStar takes the new count, not a difference, and cuts a negative one to 0; addStar
    // takes the difference. The fallback of -1 in the reads below tells a stored 0 from nothing
    // stored.
    board->changeStar(-5);
    EXPECT_EQ(board->star, 0);
    EXPECT_EQ(prefs->getInt("star", -1), 0);
    board->addStar(7);
    EXPECT_EQ(prefs->getInt("star", -1), 7);
}

// Every listener hears each star change once, with its signed size and in the order they were added;
// a change to the same count is no change, and a removed listener hears nothing more.
TEST_F(HitsTest, ListenersHearEachStarChangeInTheOrderTheyWereAdded) {
    // Both listeners write to one shared log, so the order between them can be checked as well as
    // what each one heard. The log is held by reference and has to outlive them.
    struct Heard final : BoardListener {
        Heard(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
        void onStarChanged(int delta) override { log.push_back(name + std::to_string(delta)); }
        std::vector<std::string>& log;
        std::string name;
    };
    std::vector<std::string> log;
    Heard first(log, "a"), second(log, "b");
    // Nobody listens yet, so this first change is missing from the expected log.
    board->changeStar(10);
    board->addListener(first);
    board->addListener(second);
    board->changeStar(4);   // -6
    board->changeStar(4);   // unchanged
    // The difference is taken after the cut to 0: from 4 to 0 gives -4, not -7.
    board->changeStar(-3);  // to 0: -4
    board->removeListener(first);
    board->addStar(5);
    EXPECT_EQ(log, (std::vector<std::string>{"a-6", "b-6", "a-4", "b-4", "b5"}));
    // The listener is a local and the board belongs to the fixture, so it has to be taken off
    // before it goes out of scope.
    board->removeListener(second);
}

TEST_F(HitsTest, ShotStarFliesToTheCounterAndAddsOne) {
    board->changeStar(10);
    RunningBlock* s = putRunner(3, 3, 0, LevelDesign::VALUE_STAR);
    board->onStarRemoved(*dynamic_cast<RunningStar*>(s));
    EXPECT_EQ(board->runnerAt(3, 3), nullptr);
    EXPECT_EQ(board->waitNextTurnTime2, 0.0f);  // a star does not delay the next turn
    frames(0.9f);
    EXPECT_EQ(board->star, 10);
    frames(0.1f);
    EXPECT_EQ(board->star, 11);
}

// A raw value of 40 gets the effect at turn 20 of play time 2. A raw value of 10 gets it in play
// time 1 at turn 5, but not at turn 14, nor in play time 2.
TEST_F(HitsTest, BossDefeatEffectForBigBossesAndForTutorialBosses) {
    struct Case {
        int playTime, turn;
        double raw;
        bool effect;
    };
    for (const Case tc :
         {Case{2, 20, 40, true}, Case{1, 5, 10, true}, Case{1, 14, 10, false}, Case{2, 5, 10, false}}) {
        board->playTime = tc.playTime;
        board->turn = tc.turn;
        RunningBlock* r = putRunner(3, 3, 10, tc.raw);
        const size_t before = scene->root().childCount();
        board->onBlockRemoved(*r);
        bool found = false;
        for (const auto& c : scene->root().children())
            if (c->name.starts_with("BossDefeatEffect")) found = true;
        EXPECT_EQ(found, tc.effect) << tc.raw << " " << tc.turn;
        EXPECT_GT(scene->root().childCount(), before);  // the fragment burst at least
        EXPECT_EQ(board->runnerAt(3, 3), nullptr);
        // An effect left over from one case would be found by the name search of the next and make
        // it report true wrongly.
        frames(11.0f);  // effects go away
    }
}

// The second call leaves the list at one entry. The shooters stand in both rows of the same
// column, so the ignore rule is shown not to stop at the front row.
TEST_F(HitsTest, RegisteringABulletTwiceAddsItOnceButIgnoresTheShootersAgain) {
    putShooter(2, 0, 1);
    putShooter(1, 1, 1);
    Node& bulletNode = scene->clone(*board->shooterTemplate->find("BulletTemplate"), nullptr);
    auto* bullet = bulletNode.get<BulletNumber>();
    board->registerBullet(*bullet);
    board->registerBullet(*bullet);
    EXPECT_EQ(board->bullets.size(), 1u);
    EXPECT_TRUE(scene->physics().isIgnored(bulletNode, *board->shooterAt(0, 1)->node().find("TouchCube")));
    EXPECT_TRUE(scene->physics().isIgnored(bulletNode, *board->shooterAt(1, 1)->node().find("TouchCube")));
}

TEST_F(HitsTest, RegisteredBulletsIgnoreEachOtherAndNothingElse) {
    putShooter(2, 0, 1);
    RunningBlock* runner = putRunner(3, 1, 10, 5);
    const Node& tmpl = *board->shooterTemplate->find("BulletTemplate");
    Node& first = scene->clone(tmpl, nullptr);
    Node& second = scene->clone(tmpl, nullptr);
    Node& stray = scene->clone(tmpl, nullptr);  // never handed to the board
    board->registerBullet(*first.get<BulletNumber>());
    board->registerBullet(*second.get<BulletNumber>());
    EXPECT_TRUE(scene->physics().isIgnored(first, second));
    EXPECT_FALSE(scene->physics().isIgnored(first, stray));
    Node* cube = runner->node().find("Cube");
    ASSERT_NE(cube, nullptr);
    // Bullets have to keep colliding with runners, or they would fly through without a hit.
    EXPECT_FALSE(scene->physics().isIgnored(first, *cube));
    // A bullet registered after the others were destroyed still ignores the live ones only.
    scene->destroy(first);
    // Gives the destruction time to take effect. The count of 2 below is then second and third;
    // the reference first must not be used from here on.
    frames(0.1f);
    Node& third = scene->clone(tmpl, nullptr);
    board->registerBullet(*third.get<BulletNumber>());
    EXPECT_EQ(board->bullets.size(), 2u);
    EXPECT_TRUE(scene->physics().isIgnored(second, third));
}

class FactoryTest : public GameFixture {
  protected:
    void SetUp() override {
        startGame();
        clearBoard();
    }
};

// The values sit on the edges of the ranges: 6 is still a normal runner, 7 to 30 are bosses and 31
// is the first big boss. The negative values used here choose pickups.
TEST_F(FactoryTest, RawValuesSelectTheirTemplate) {
    struct Case {
        double raw;
        const char* prefix;
    };
    for (const Case tc :
         {Case{6, "NormalRunner"}, Case{7, "BossRunner"}, Case{30, "BossRunner"}, Case{31, "BigBossRunner"},
          Case{-2, "KeyPickup"}, Case{-3, "StarPickup"}, Case{-4, "GiftPickup"}}) {
        Node* n = board->createRunningBlock(tc.raw);
        ASSERT_NE(n, nullptr) << tc.raw;
        EXPECT_TRUE(n->name.starts_with(tc.prefix)) << tc.raw << " " << n->name;
        EXPECT_EQ(n->parent(), board->runningBlockContainer());
        board->removeAndCache(*n);
    }
    // A raw value of -1 has no template. Both calls return null, and the cell stays empty, so
    // callers have to expect a null result.
    EXPECT_EQ(board->createRunningBlock(-1), nullptr);
    EXPECT_EQ(board->generateBlockTo(2, 2, 5, -1, false), nullptr);
    EXPECT_EQ(board->runnerAt(2, 2), nullptr);
}

// A removed runner is kept switched off under the cache node, and the next request takes it from
// there. The raw values 3 and 2 differ, yet they share the runner.
TEST_F(FactoryTest, ACachedRunnerIsReusedInsteadOfCloned) {
    Node* a = board->createRunningBlock(3);
    board->removeAndCache(*a);
    EXPECT_EQ(a->parent(), board->runningBlockCache());
    EXPECT_FALSE(a->activeSelf());
    // Counted after the runner went into the cache, so an unchanged number shows that no clone was
    // made.
    const size_t nodes = scene->nodeCount();
    Node* b = board->createRunningBlock(2);
    EXPECT_EQ(b, a);
    EXPECT_EQ(scene->nodeCount(), nodes);
}

TEST_F(FactoryTest, GenerateBlockToRecordsShowsAndDropsIn) {
    // Empties the recording, so that the text compared below is the single entry of this call.
    board->playback()->onReset();
    RunningBlock* r = board->generateBlockTo(2, 3, 12, 4, true);
    ASSERT_NE(r, nullptr);
    // The last three numbers are the value, the row and the column; the raw type 4 is not among
    // them.
    EXPECT_EQ(board->playback()->turnData, "11 12 2 3,");
    EXPECT_EQ(r->value, 12);
    EXPECT_EQ(r->rawType, 4);
    EXPECT_EQ(board->runnerAt(2, 3), r);
    const Vec3 cell = board->mapRunningSlot[2][3]->position();
    // With the last argument true the block starts one unit above its cell and has come down by
    // 1.05 s. The board already lists it at (2, 3) while it is in the air.
    EXPECT_EQ(r->node().position(), cell + Vec3(0, 1, 0));
    frames(1.05f);
    EXPECT_NEAR(glm::length(r->node().position() - cell), 0.0f, 1e-4f);
}

}  // namespace
}  // namespace mv::testing
