// Shooters placed, moved, merged and swapped; the waiting shooter; the bottom buttons.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "actions/action_fixture.h"

namespace mv::testing {
namespace {

class PlacementTest : public ActionFixture {};

bool near(Vec3 a, Vec3 b, float eps = 1e-3f) {
    return glm::length(a - b) < eps;
}

// One drop and its outcome. `expected` also names the outcome for the checks: 0.1 is a plain move,
// 0.25 a merge, 0.2 a swap and -1 a refusal.
struct DropCase {
    const char* name;
    bool dragWaiting;  // the dragged shooter is the waiting one, else the one standing in `from`
    GridPos from;      // for a board shooter
    int draggedPower;
    GridPos to;
    int targetPower;  // -1: the target slot is empty
    float expected;   // the move's duration, -1 when refused
    int powerAfter;   // power of the shooter in `to` afterwards
    // What the move appends to the record: "|1", the row and column left, the row and column
    // reached; -1 -1 stands for the waiting place, and a refusal appends nothing.
    const char* recorded;
};

TEST_F(PlacementTest, DropMovesMergesSwapsOrRefuses) {
    // Onto a different power the result depends on the source: a board shooter swaps, the waiting
    // one is refused. In the last row targetPower is -1 because the shooter in the slot is the
    // dragged one itself.
    const DropCase cases[] = {
        {"waiting into empty", true, NO_POS, 2, {0, 2}, -1, 0.1f, 2, "|1 -1 -1 0 2|"},
        {"waiting onto equal", true, NO_POS, 2, {0, 2}, 2, 0.25f, 3, "|1 -1 -1 0 2|"},
        {"waiting onto other", true, NO_POS, 2, {0, 2}, 3, -1.0f, 3, ""},
        {"board into empty", false, {0, 1}, 1, {1, 3}, -1, 0.1f, 1, "|1 0 1 1 3|"},
        {"board onto equal", false, {1, 4}, 1, {0, 4}, 1, 0.25f, 2, "|1 1 4 0 4|"},
        {"board onto other swaps", false, {1, 0}, 1, {0, 5}, 4, 0.2f, 1, "|1 1 0 0 5|"},
        {"board onto own slot", false, {0, 1}, 1, {0, 1}, -1, -1.0f, 1, ""},
    };
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.name);
        clearBoard();
        ShootingBlock* target = c.targetPower >= 0 ? putShooter(c.targetPower, c.to.row, c.to.col) : nullptr;
        ShootingBlock* dragged = c.dragWaiting ? putWaitingShooter(c.draggedPower)
                                               : putShooter(c.draggedPower, c.from.row, c.from.col);
        ASSERT_NE(dragged, nullptr);
        // A merge destroys the dragged shooter, so its pointer can't be asked afterwards; this
        // reference turns false when the node is gone.
        const NodeRef draggedNode(&dragged->node());
        const std::string before = record();

        const float t = board->moveBlockTo(*dragged, c.to.row, c.to.col);
        EXPECT_FLOAT_EQ(t, c.expected);
        EXPECT_EQ(record(), before + c.recorded);
        // Longer than the longest move (0.25 s), so positions are final and a merged shooter has
        // been removed.
        frames(0.4f);

        ShootingBlock* now = board->shooterAt(c.to.row, c.to.col);
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(now->getPower(), c.powerAfter);
        EXPECT_TRUE(near(now->node().position(), board->listSlot[c.to.row][c.to.col]->position()));

        if (c.expected < 0) {
            // Refused: nothing moved.
            if (c.dragWaiting) {
                EXPECT_EQ(board->preShooter.get(), &dragged->node());
            } else {
                EXPECT_EQ(board->shooterAt(c.from.row, c.from.col), dragged);
            }
            if (target) {
                EXPECT_EQ(now, target);
            }
            continue;
        }
        if (c.dragWaiting) {
            EXPECT_FALSE(board->preShooter);
        }
        // Exact comparison works here: `expected` is the table's own literal, not the computed
        // time t.
        if (c.expected == 0.25f) {
            // The target doubles, the dropped shooter is gone.
            EXPECT_EQ(now, target);
            EXPECT_FALSE(draggedNode);
            if (!c.dragWaiting) {
                EXPECT_EQ(board->shooterAt(c.from.row, c.from.col), nullptr);
            }
        } else if (c.expected == 0.2f) {
            // The other shooter took the dragged one's slot.
            EXPECT_EQ(now, dragged);
            ShootingBlock* back = board->shooterAt(c.from.row, c.from.col);
            ASSERT_EQ(back, target);
            EXPECT_TRUE(near(back->node().position(), board->listSlot[c.from.row][c.from.col]->position()));
        } else {
            EXPECT_EQ(now, dragged);
            if (!c.dragWaiting) {
                EXPECT_EQ(board->shooterAt(c.from.row, c.from.col), nullptr);
            }
        }
    }
}

TEST_F(PlacementTest, MergeKeepsTheDroppedShooterUntilItsSlideEnds) {
    ShootingBlock* target = putShooter(2, 0, 3);
    ShootingBlock* dropped = putWaitingShooter(2);
    const NodeRef droppedNode(&dropped->node());
    ASSERT_FLOAT_EQ(board->moveBlockTo(*dropped, 0, 3), 0.25f);
    // Power 2 is a count of 4; the merge makes it power 3, 2 to the third = 8, already when
    // moveBlockTo returns and before the slide has run.
    EXPECT_EQ(target->getCount(), 8.0);
    // 0.2 s is still inside the 0.25 s slide, and the 0.1 s added below makes 0.3 s, just past its
    // end.
    frames(0.2f);
    EXPECT_TRUE(droppedNode);
    frames(0.1f);
    EXPECT_FALSE(droppedNode);
}

TEST_F(PlacementTest, SecondWaitingShooterIsNotCreated) {
    ShootingBlock* first = putWaitingShooter(1);
    ASSERT_NE(first, nullptr);
    const Vec3 expected = board->preSlot->position() - Vec3(0, 0, 0.28f);
    EXPECT_TRUE(near(first->node().position(), expected));
    EXPECT_EQ(first->getPower(), 1);
    EXPECT_TRUE(record().ends_with("2 1 -1 -1,"));

    const std::string before = record();
    // Asks for power 3 while 1 is waiting, so a replaced or upgraded shooter would show in the
    // checks below.
    board->addPreShooter(3);
    EXPECT_EQ(board->preShooterBlock(), first);
    EXPECT_EQ(first->getPower(), 1);
    EXPECT_EQ(record(), before);
}

TEST_F(PlacementTest, AddShooterToPutsItInTheSlot) {
    board->addShooterTo(4, 1, 6);
    ShootingBlock* s = board->shooterAt(1, 6);
    ASSERT_NE(s, nullptr);
    // The count is 2 to the power: 2^4 = 16.
    EXPECT_EQ(s->getCount(), 16.0);
    EXPECT_TRUE(near(s->node().position(), board->listSlot[1][6]->position()));
    EXPECT_TRUE(record().ends_with("2 4 1 6,"));
}

TEST_F(PlacementTest, BottomButtonsFollowPlayTimeAndLevel) {
    struct Case {
        int playTime, level;
        bool bomb, star, instant;
    };
    // In the first game the buttons come one per level: bomb at 2, star at 3, instant shooter at
    // 4. In later games, here playTime 2 at level 1 and playTime 5 at level 3, all three are
    // there.
    const Case cases[] = {
        {1, 1, false, false, false}, {1, 2, true, false, false}, {1, 3, true, true, false},
        {1, 4, true, true, true},    {2, 1, true, true, true},   {5, 3, true, true, true},
    };
    // Shown or hidden is a matter of height. No frame runs between the call and this check, so the
    // buttons must be in place as soon as updateBottomButtons returns.
    auto shown = [](const NodeRef& button) {
        return std::fabs(button->position().y - UIManager::BUTTON_SHOWN_Y) < 1e-4f;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("playTime " + std::to_string(c.playTime) + " level " + std::to_string(c.level));
        board->playTime = c.playTime;
        board->level = c.level;
        LogCapture log;
        board->updateBottomButtons();
        EXPECT_TRUE(log.contains("updateBottomButtons " + std::to_string(c.playTime) + " " +
                                 std::to_string(c.level)));
        EXPECT_EQ(shown(ui->buttonBomb), c.bomb);
        EXPECT_EQ(shown(ui->buttonStar), c.star);
        EXPECT_EQ(shown(ui->buttonInstantShooter), c.instant);
    }
}

}  // namespace
}  // namespace mv::testing
