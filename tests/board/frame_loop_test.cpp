// The board's set-up from the scene and its frame loop: the two turn timers and the lock timer.
#include "support/case_names.h"
#include "support/game_fixture.h"

namespace mv::testing {
namespace {

// Reads the board's own fields after set-up and after counted frames, using the helpers of
// GameFixture. Most tests call startGame, then clearBoard, then arm a timer or a task, and only
// then let time pass with frame or frames. Time moves in steps of DT, so a wait is checked a
// little before and a little after its end, or with a tolerance of about one frame.
class FrameLoopTest : public GameFixture {};

TEST_F(FrameLoopTest, CreationReadsTheGridAndTheSlotsFromTheScene) {
    startGame();
    ASSERT_EQ(board->mapRunning.size(), 7u);
    ASSERT_EQ(board->mapRunningSlot.size(), 7u);
    for (const auto& row : board->mapRunningSlot) EXPECT_EQ(row.size(), 7u);
    ASSERT_EQ(board->mapShooting.size(), 2u);
    for (const auto& row : board->mapShooting) EXPECT_EQ(row.size(), 7u);

    Node* ground = board->node().find("Base/RunGround");
    // Scene rows are named from 1 and the map counts from 0, so index 0 is Row1 and index 6 is
    // Row7.
    EXPECT_EQ(board->mapRunningSlot[0][3].get(), ground->find("Row1")->child(3));
    EXPECT_EQ(board->mapRunningSlot[6][0].get(), ground->find("Row7")->child(0));
    EXPECT_EQ(board->preSlot.get(), board->node().find("Base/StartSlot"));
    EXPECT_FALSE(board->preSlot->render.enabled);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 7; ++c) {
            // The stored screen positions must equal a fresh projection exactly, so moving a slot
            // or the camera after set-up without storing them again fails here.
            const Vec3 expected = scene->camera().worldToScreenPoint(board->listSlot[r][c]->position());
            EXPECT_EQ(board->listSlotPosOnScreen[r][c], expected);
            EXPECT_FALSE(board->listSlot[r][c]->render.enabled);
        }
    EXPECT_EQ(scene->targetFrameRate, 300);
}

TEST_F(FrameLoopTest, SlotsOfAColumnStandInFrontOfItsGroundColumn) {
    startGame();
    for (int c = 0; c < 7; ++c) {
        const float x = board->mapRunningSlot[0][c]->position().x;
        EXPECT_FLOAT_EQ(board->listSlot[0][c]->position().x, x);
        EXPECT_FLOAT_EQ(board->listSlot[1][c]->position().x, x);
        EXPECT_LT(board->listSlot[0][c]->position().z, board->mapRunningSlot[0][c]->position().z);
    }
}

struct TimerCase {
    float first;
    float second;
    float raiseSecondAt;  // < 0: never
    float raiseTo;
    // Seconds from the start of the loop to the end of the frame in which the turn changes.
    float expectedStart;
};

std::ostream& operator<<(std::ostream& os, const TimerCase& c) {
    return os << "first " << c.first << " second " << c.second << " raised at " << c.raiseSecondAt << " to "
              << c.raiseTo;
}

class TurnTimerTest : public GameFixture, public ::testing::WithParamInterface<TimerCase> {};

TEST_P(TurnTimerTest, NextTurnStartsWhenBothTimersHaveRunOut) {
    const TimerCase tc = GetParam();
    startGame();
    clearBoard();
    const int turnBefore = board->turn;
    board->waitNextTurn(tc.first);
    board->waitNextTurnTime2 = tc.second;
    float t = 0;
    // Stays at -1 if no turn starts within five seconds, which is far enough from each expected
    // time to fail the check.
    float startedAt = -1;
    bool raised = false;
    while (t < 5.0f) {
        // The small margin keeps rounding in the summed DT from raising the timer a frame late.
        // The flag makes it a single raise; setting the timer again in each frame would keep it
        // from running out.
        if (!raised && tc.raiseSecondAt >= 0 && t >= tc.raiseSecondAt - 1e-4f) {
            board->waitNextTurnTime2 = tc.raiseTo;
            raised = true;
        }
        frame();
        t += DT;
        if (board->turn != turnBefore) {
            startedAt = t;
            break;
        }
    }
    EXPECT_FALSE(board->locking);
    EXPECT_NEAR(startedAt, tc.expectedStart, DT + 1e-4f);
}

// The later end decides. In the second pair the first timer ends at 1.0, but the second is set to
// 1.2 at 0.5 and so ends at 0.5 + 1.2 = 1.7.
INSTANTIATE_TEST_SUITE_P(
    Pairs, TurnTimerTest,
    ::testing::Values(TimerCase{1.0f, -3.0f, -1, 0, 1.0f},      // a negative timer never delays
                      TimerCase{1.0f, 0.0f, 0.5f, 1.2f, 1.7f},  // a key raises the second
                      TimerCase{0.5f, 1.2f, -1, 0, 1.2f}),
    test::PrintedName());

TEST_F(FrameLoopTest, TurnAndStepRunInTheSameFrameTurnFirst) {
    startGame();
    clearBoard();
    board->levelData = {StepData::genData(2)};
    // Half a frame, so the timer is sure to run out within the single frame below.
    board->waitNextTurn(DT * 0.5f);
    LogCapture log;
    const int turnBefore = board->turn;
    frame();
    EXPECT_EQ(board->turn, turnBefore + 1);
    EXPECT_TRUE(log.contains("NextStep"));
    // The row's runner has already entered the ground in that same frame.
    EXPECT_EQ(runnersOnGround(), 1);
}

TEST_F(FrameLoopTest, LockTimerHoldsForItsTimeAndASecondCallReplacesIt) {
    startGame();
    clearBoard();
    board->locking4(0.5f);
    frames(0.45f);
    EXPECT_TRUE(board->lockingAlone);
    // Called at 0.45 s, this moves the end from 0.5 to 0.95: still locked at 0.90, free at 1.00.
    board->locking4(0.5f);
    frames(0.45f);
    EXPECT_TRUE(board->lockingAlone);
    frames(0.1f);
    EXPECT_FALSE(board->lockingAlone);
}

TEST_F(FrameLoopTest, DelayedTaskRunsOnceAfterItsTime) {
    startGame();
    clearBoard();
    int runs = 0;
    auto task = board->ExecuteAfterTime(0.3f, [&] { ++runs; });
    frames(0.5f);
    EXPECT_EQ(runs, 0);  // built, not started
    // The 0.3 s count from here, not from when the task was built, so it is still pending after
    // 0.25 s and done after 0.35 s.
    board->startTask(std::move(task));
    frames(0.25f);
    EXPECT_EQ(runs, 0);
    frames(0.1f);
    EXPECT_EQ(runs, 1);
    frames(1.0f);
    EXPECT_EQ(runs, 1);
}

TEST_F(FrameLoopTest, TouchIsIgnoredWhileLockedOrAPopupIsOpen) {
    startGame();
    clearBoard();
    ShootingBlock* s = putShooter(1, 0, 2);
    ASSERT_NE(s, nullptr);
    // Each pass sets up one obstacle alone: locking, then lockingAlone, then an open popup. Both
    // flags are written in each pass, so none carries over from the one before.
    for (int which = 0; which < 3; ++which) {
        board->locking = which == 0;
        board->lockingAlone = which == 1;
        if (which == 2) ui->showWiningPopup(false);
        drag(s->node(), 0, 4);
        EXPECT_EQ(board->shooterAt(0, 2), s) << which;
        EXPECT_EQ(board->shooterAt(0, 4), nullptr) << which;
        ui->hideAllPopup();
    }
}

}  // namespace
}  // namespace mv::testing
