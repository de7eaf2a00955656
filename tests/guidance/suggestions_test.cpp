// The hint that points at the waiting shooter when the player keeps lifting others: its countdown,
// what holds it back, and the recommended slot.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "actions/action_fixture.h"

namespace mv::testing {
namespace {

// The tests press and release on the board as a player would and read its counters back. SetUp
// runs anew for each test, so the lift numbers in the expected lists count from a fresh first run.
class SuggestionsTest : public ActionFixture {
  public:
    // The first run, past the scripted turns, on an emptied board.
    void SetUp() override {
        startQuiet(1);
        board->turn = 20;
        board->hideTutorial();  // the first turn's markers
        frame();
    }

    Vec2 pressPointOf(const ShootingBlock& s) const {
        return screenOf(s.node().find("TouchCube")->position());
    }

    // Lifts the shooter and lets go where it is; true when the lift was replaced by the hint.
    bool liftWasCancelled(ShootingBlock& s) {
        // A replaced lift leaves touchObject empty right after the press, so both signs have to be
        // read before the release below.
        board->onTouchBegan(pressPointOf(s));
        const bool cancelled = !board->touchObject;
        const bool hinted = board->suggestTextContainer->activeSelf();
        EXPECT_EQ(cancelled, hinted);
        board->onTouchEnded(Vec2(0, 0));
        // The hint is taken down and a frame is run so that the next call starts as a separate
        // lift.
        board->hideSuggestPreShooter();
        frame();
        return cancelled;
    }

    // Returns the lifts that were replaced, counted from 1: {2, 4} means the second and the
    // fourth.
    std::vector<int> cancelledLifts(ShootingBlock& s, int lifts) {
        std::vector<int> out;
        for (int i = 1; i <= lifts; ++i)
            if (liftWasCancelled(s)) out.push_back(i);
        return out;
    }

    // Drops the height, because the hand floats at its own y while it points at a place on the
    // board.
    Vec2 xz(Vec3 p) const { return {p.x, p.z}; }
};

// The waits are 2, 2, 3, 4 and 4 lifts: a replaced lift reloads the countdown, with a longer wait
// until it reaches four. Sixteen lifts show the wait of four twice, which proves that it stops
// growing.
TEST_F(SuggestionsTest, CountdownSpacingGrowsToFourLifts) {
    putWaitingShooter(0);
    ShootingBlock* s = putShooter(1, 0, 0);
    EXPECT_EQ(cancelledLifts(*s, 16), (std::vector<int>{2, 4, 7, 11, 15}));
    EXPECT_EQ(board->_currentMistakeCount, 4);
}

TEST_F(SuggestionsTest, CancelledLiftShowsTheHintAndPutsTheShooterBack) {
    ShootingBlock* waiting = putWaitingShooter(0);
    ShootingBlock* s = putShooter(1, 1, 4);
    ASSERT_FALSE(liftWasCancelled(*s));

    // Pressed directly, because liftWasCancelled would hide the hint before its parts could be
    // examined.
    board->onTouchBegan(pressPointOf(*s));
    EXPECT_FALSE(board->touchObject);
    EXPECT_EQ(board->shooterAt(1, 4), s);
    EXPECT_LT(glm::length(s->node().position() - board->listSlot[1][4]->position()), 1e-4f);
    Node* box = board->suggestTextContainer.get();
    EXPECT_TRUE(box->activeSelf());
    EXPECT_EQ(box->find("BoardText")->render.text, "Don't miss the remain tower");
    // No frame has run since the press, so the box is still at the start of its slide, 7 units
    // along x from where it comes to rest.
    EXPECT_LT(glm::length(box->localPosition() - Vec3(7, 0, 2.12f)), 1e-4f);
    // Shown, not enforced.
    EXPECT_TRUE(board->canPushSlot.empty());
    // (-2, -2) puts no limit on what may be lifted, while (-1, -1) would allow just the waiting
    // shooter.
    EXPECT_EQ(board->canMovePos, (GridPos{-2, -2}));
    EXPECT_TRUE(board->tutorialHand->activeSelf());
    EXPECT_LT(glm::length(xz(board->tutorialHand->position()) - xz(waiting->node().position())), 1e-3f);

    // Its skip control hides the box and the hand.
    board->onClickSkipSuggestText();
    EXPECT_FALSE(box->activeSelf());
    EXPECT_FALSE(board->tutorialHand->activeSelf());
}

// The two shooters are lifted alternately, yet the second one gives the usual 2, 4, 7. If lifts of
// the waiting shooter counted, the hint would come sooner.
TEST_F(SuggestionsTest, LiftingTheWaitingShooterNeverCounts) {
    ShootingBlock* waiting = putWaitingShooter(0);
    ShootingBlock* s = putShooter(1, 0, 6);
    std::vector<int> cancelled;
    for (int i = 1; i <= 8; ++i) {
        EXPECT_FALSE(liftWasCancelled(*waiting));
        if (liftWasCancelled(*s)) cancelled.push_back(i);
    }
    EXPECT_EQ(cancelled, (std::vector<int>{2, 4, 7}));
}

// A stronger front runner withholds the hint but does not stop the countdown, which is at zero or
// below after five lifts. No new wait is therefore needed once the runner is gone.
TEST_F(SuggestionsTest, DangerousFrontRunnerHoldsTheHintBack) {
    putWaitingShooter(0);
    ShootingBlock* s = putShooter(2, 1, 2);  // count 4 against a runner of 10 in front of it
    RunningBlock* danger = putRunner(0, 2, 10, 10);
    EXPECT_TRUE(cancelledLifts(*s, 5).empty());
    EXPECT_LE(board->_mistakeCount, 0);

    // Once the danger is gone, the very next lift is replaced.
    board->removeAndCache(danger->node());
    // The grid holds its own entry for the runner, which must be emptied too so that column 2 has
    // no front runner.
    board->mapRunning[0][2].reset();
    EXPECT_TRUE(liftWasCancelled(*s));
    EXPECT_EQ(board->_mistakeCount, 2);
    EXPECT_EQ(board->_currentMistakeCount, 2);
}

// The counts of both shooters in the column are added, and a tie is enough to guard it, so the
// hint comes at the second lift as usual.
TEST_F(SuggestionsTest, GuardedFrontRunnerDoesNotHoldItBack) {
    putWaitingShooter(0);
    ShootingBlock* s = putShooter(3, 1, 2);  // count 8 + 2 = 10 against a runner of 10: not weaker
    putShooter(1, 0, 2);
    putRunner(0, 2, 10, 10);
    EXPECT_EQ(cancelledLifts(*s, 2), (std::vector<int>{2}));
}

TEST_F(SuggestionsTest, OnlyOnLevelOneOfTheFirstRun) {
    struct Case {
        const char* name;
        int playTime, level;
        bool waiting;
    };
    const Case cases[] = {
        {"level 2", 1, 2, true}, {"second run", 2, 1, true}, {"nothing waiting", 1, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startQuiet(c.playTime);
        board->level = c.level;
        board->turn = 20;
        if (c.waiting) putWaitingShooter(0);
        ShootingBlock* s = putShooter(1, 0, 3);
        EXPECT_TRUE(cancelledLifts(*s, 6).empty());
        // Unlike a dangerous runner, a failed condition here leaves the countdown alone: it still
        // stands at 2 after six lifts.
        EXPECT_EQ(board->_mistakeCount, 2);
    }
}

// One board and the hint expected for it. A shooter of power p weighs 2^p against the runners of
// its column. The two positions differ when no column needs help but a slot is still usable: the
// hand then goes to the first candidate.
struct RecommendCase {
    const char* name;
    struct Shooter {
        int row, col, power;
    };
    std::vector<Shooter> shooters;
    struct Runner {
        int row, col;
        double value;
    };
    std::vector<Runner> runners;
    int waitingPower;
    GridPos target;      // the logged recommendation
    GridPos handGoesTo;  // (-1, -1): no hand
};

TEST_F(SuggestionsTest, RecommendedSlot) {
    std::vector<RecommendCase::Shooter> everyColumnFront;
    // Power 0 weighs 1, so a runner of 5 outweighs its column and a runner of 1 does not.
    for (int c = 0; c < BoardManager::MAX_WIDTH; ++c) everyColumnFront.push_back({0, c, 0});
    std::vector<RecommendCase::Shooter> full;
    // Two shooters of power 2 weigh 8 together, more than the runner of 3, and none of them
    // matches the waiting power 1.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < BoardManager::MAX_WIDTH; ++c) full.push_back({r, c, 2});

    const RecommendCase cases[] = {
        {"an unguarded column with a runner", {{0, 5, 0}, {1, 5, 0}}, {{4, 2, 3}}, 0, {0, 2}, {0, 2}},
        {"the highest unguarded column wins", {}, {{2, 1, 3}, {5, 4, 3}}, 0, {0, 4}, {0, 4}},
        {"an outweighed column with its front slot taken", everyColumnFront, {{3, 4, 5}}, 0, {1, 4}, {1, 4}},
        {"a column holding exactly its shooters' total is not outweighed",
         everyColumnFront,
         {{3, 4, 1}},
         1,
         {-1, -1},
         {1, 0}},
        {"no runners: the first candidate", {{0, 0, 1}}, {}, 1, {-1, -1}, {0, 0}},
        {"every slot taken by another power: no hand", full, {{5, 5, 3}}, 1, {-1, -1}, {-1, -1}},
    };
    for (const RecommendCase& c : cases) {
        SCOPED_TRACE(c.name);
        clearBoard();
        for (const auto& s : c.shooters) putShooter(s.power, s.row, s.col);
        for (const auto& r : c.runners) putRunner(r.row, r.col, r.value, r.value);
        putWaitingShooter(c.waitingPower);
        // Hidden first, so that an active hand afterwards comes from this call.
        board->tutorialHand->setActive(false);

        LogCapture log;
        board->showSuggestPreShooter();
        EXPECT_TRUE(
            log.contains("target " + std::to_string(c.target.row) + " " + std::to_string(c.target.col)));
        EXPECT_EQ(board->tutorialHand->activeSelf(), c.handGoesTo.valid());
        if (c.handGoesTo.valid()) {
            frames(1.35f);
            const Vec3 slot = board->listSlot[c.handGoesTo.row][c.handGoesTo.col]->position();
            EXPECT_LT(glm::length(xz(board->tutorialHand->position()) - xz(slot)), 1e-3f);
        }
        board->hideSuggestPreShooter();
    }
}

TEST_F(SuggestionsTest, OnLevelZeroTheHintIsEnforced) {
    board->level = 0;
    putShooter(1, 0, 0);
    putShooter(0, 0, 1);
    putRunner(3, 4, 5, 5);
    putWaitingShooter(0);
    board->showSuggestPreShooter();
    // Candidates: every empty slot and the one of equal power, the recommendation first.
    ASSERT_FALSE(board->canPushSlot.empty());
    EXPECT_EQ(board->canPushSlot.front(), (GridPos{0, 4}));
    // Two rows of seven slots make 14. The power 1 shooter at (0, 0) cannot take the waiting power
    // 0, which leaves 13.
    EXPECT_EQ(board->canPushSlot.size(), 13u);
    EXPECT_NE(std::find(board->canPushSlot.begin(), board->canPushSlot.end(), GridPos{0, 1}),
              board->canPushSlot.end());
    EXPECT_EQ(std::find(board->canPushSlot.begin(), board->canPushSlot.end(), GridPos{0, 0}),
              board->canPushSlot.end());
    EXPECT_EQ(board->canMovePos, (GridPos{-1, -1}));
    // No text box away from level 1.
    EXPECT_FALSE(board->suggestTextContainer->activeSelf());
    size_t markers = 0;
    for (const auto& m : board->tutorialContainer()->children())
        if (!m->destroyPending()) ++markers;
    EXPECT_EQ(markers, 13u);
}

}  // namespace
}  // namespace mv::testing
