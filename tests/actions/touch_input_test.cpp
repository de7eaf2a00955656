// The drag of a shooter by pointer events: pick-up, follow, the slot under it, the drop and the turn
// it starts.
#include <gtest/gtest.h>

#include <string>

#include "actions/action_fixture.h"

namespace mv::testing {
namespace {

// Turns shooters and slots into screen points, so that the tests can drive the board through
// pointer events, and places probe nodes for asking about slots directly.
class TouchInputTest : public ActionFixture {
  public:
    Vec2 pressPointOf(const ShootingBlock& s) const {
        return screenOf(s.node().find("TouchCube")->position());
    }

    // Where the finger must be for the held shooter to stand over slot (row, col), pressed on its cube.
    Vec2 fingerOver(const ShootingBlock& s, int row, int col) const {
        // The shooter has to travel slot - p on the board, but the finger moves along the camera's
        // right and up axes. Dividing by right.x and up.z corrects for their tilt: with up.z =
        // 0.5, one unit in z takes two units along up. The lift offset in z is subtracted because
        // the held shooter already stands that much off. Neither component may be zero.
        const Camera& cam = scene->camera();
        const Vec3 down = cam.screenToWorldPoint(Vec3(pressPointOf(s), 0));
        const Vec3 slot = board->listSlot[row][col]->position();
        const Vec3 p = s.node().position();
        const Vec3 w = down + cam.right() * ((slot.x - p.x) / cam.right().x) +
                       cam.up() * ((slot.z - p.z - board->touchObjectDeltaFly.z) / cam.up().z);
        return screenOf(w);
    }

    // A bare node standing where a held shooter would be, to ask which slot it is over.
    Node& probeAt(Vec3 world) {
        Node& n = scene->createNode("Probe");
        n.setPosition(world);
        return n;
    }
};

// The bound is strict and applies to the distance as a whole, not to each axis.
bool near(Vec3 a, Vec3 b, float eps = 1e-3f) {
    return glm::length(a - b) < eps;
}

TEST_F(TouchInputTest, DropLocksForTheMoveThenFires) {
    struct Case {
        const char* name;
        int targetPower;  // -1: empty target slot
        int waitingPower;
        float duration;
    };
    // A merge holds the turn back longer than a plain placement, 0.25 s against 0.1 s.
    const Case cases[] = {{"into an empty slot", -1, 1, 0.1f}, {"merge", 1, 1, 0.25f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearBoard();
        if (c.targetPower >= 0) putShooter(c.targetPower, 0, 2);
        ShootingBlock* waiting = putWaitingShooter(c.waitingPower);
        ASSERT_NE(waiting, nullptr);

        drag(waiting->node(), 0, 2);
        EXPECT_FALSE(board->touchObject);
        // Between the drop and the shot only the animation lock is up. The turn's own lock follows
        // once the move has ended, and the waiting place is already empty.
        EXPECT_TRUE(board->lockingAlone);
        EXPECT_FALSE(board->locking);
        EXPECT_FALSE(board->preShooter);
        const double released = scene->time();
        ASSERT_TRUE(runUntil([&] { return board->locking; }, 1.0f));
        const double fired = scene->time() - released;
        EXPECT_NEAR(fired, c.duration, DT + 1e-4);
        EXPECT_FALSE(board->lockingAlone);
        ShootingBlock* placed = board->shooterAt(0, 2);
        ASSERT_NE(placed, nullptr);
        // A merge raises the target by one, so 1 and 1 give 2. In an empty slot the shooter keeps
        // its own power.
        EXPECT_EQ(placed->getPower(), c.targetPower >= 0 ? c.targetPower + 1 : c.waitingPower);
    }
}

TEST_F(TouchInputTest, SwapByDragStartsTheTurnAfterTheSwap) {
    // The powers differ, so the drop on an occupied slot exchanges the two shooters instead of
    // merging them.
    ShootingBlock* a = putShooter(1, 1, 0);
    ShootingBlock* b = putShooter(4, 0, 5);
    drag(a->node(), 0, 5);
    EXPECT_EQ(board->shooterAt(0, 5), a);
    EXPECT_EQ(board->shooterAt(1, 0), b);
    const double released = scene->time();
    ASSERT_TRUE(runUntil([&] { return board->locking; }, 1.0f));
    // The grid has changed places right after the drag, but the turn waits the 0.2 s of the swap.
    EXPECT_NEAR(scene->time() - released, 0.2, DT + 1e-4);
    EXPECT_TRUE(near(b->node().position(), board->listSlot[1][0]->position()));
}

TEST_F(TouchInputTest, NoPickUpWhileLockedOrAPopupIsOpen) {
    struct Case {
        const char* name;
        bool locking, lockingAlone, popup;
    };
    const Case cases[] = {{"turn running", true, false, false},
                          {"animation lock", false, true, false},
                          {"popup open", false, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearBoard();
        ShootingBlock* s = putShooter(1, 0, 3);
        // The frame and the notice are switched on by hand, so that their disappearance below can
        // be put down to the drag's events although nothing was picked up.
        board->rectangleCanmove->setActive(true);
        ui->notiMustUse->setActive(true);
        ui->timeShowNoti = 200;
        board->locking = c.locking;
        board->lockingAlone = c.lockingAlone;
        if (c.popup) ui->popupWining->setActive(true);
        const Vec3 before = s->node().position();

        drag(s->node(), 1, 1);
        EXPECT_FALSE(board->touchObject);
        EXPECT_EQ(board->shooterAt(0, 3), s);
        EXPECT_EQ(board->shooterAt(1, 1), nullptr);
        EXPECT_TRUE(near(s->node().position(), before));
        // The move and end events still put the frame and the notice away.
        EXPECT_FALSE(board->rectangleCanmove->activeSelf());
        frames(2.1f);
        EXPECT_FALSE(ui->notiMustUse->activeSelf());
        // Both locks are released so that the next case is blocked by its own cause alone. The
        // popup is not closed again, which is why its case comes last.
        board->locking = board->lockingAlone = false;
    }
}

TEST_F(TouchInputTest, CanMovePosDecidesWhatMayBeLifted) {
    struct Case {
        const char* name;
        GridPos canMove;
        bool liftWaiting, liftAt03, liftAt13;
    };
    // canMovePos has two special values: {-2, -2} sets no limit and {-1, -1} allows only the
    // waiting shooter. Other values name the one slot that may be lifted, and if that slot is
    // empty nothing can be.
    const Case cases[] = {
        {"free", {-2, -2}, true, true, true},
        {"only the waiting shooter", {-1, -1}, true, false, false},
        {"only slot (1, 3)", {1, 3}, false, false, true},
        {"an empty slot named: nothing", {1, 5}, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearBoard();
        ShootingBlock* waiting = putWaitingShooter(0);
        ShootingBlock* at03 = putShooter(2, 0, 3);
        ShootingBlock* at13 = putShooter(3, 1, 3);
        const std::pair<ShootingBlock*, bool> tries[] = {
            {waiting, c.liftWaiting}, {at03, c.liftAt03}, {at13, c.liftAt13}};
        for (auto [shooter, expected] : tries) {
            board->canMovePos = c.canMove;
            board->onTouchBegan(pressPointOf(*shooter));
            EXPECT_EQ(board->touchObject.get() == &shooter->node(), expected)
                << "power " << shooter->getPower();
            if (!expected) {
                EXPECT_FALSE(board->touchObject);
            }
            // The release is over no slot, so a lifted shooter goes back and the next try starts
            // from the same board.
            board->onTouchEnded(Vec2(0, 0));
            frame();
        }
    }
}

TEST_F(TouchInputTest, LiftingABoardShooterWhileOneWaitsShowsTheNotice) {
    ShootingBlock* waiting = putWaitingShooter(0);
    ShootingBlock* placed = putShooter(1, 0, 0);

    board->onTouchBegan(pressPointOf(*waiting));
    EXPECT_EQ(board->touchObject.get(), &waiting->node());
    // Lifting the waiting shooter itself is the expected move and shows nothing. This is the
    // control for the second half.
    EXPECT_FALSE(ui->notiMustUse->activeSelf());
    board->onTouchEnded(Vec2(0, 0));
    frame();

    board->onTouchBegan(pressPointOf(*placed));
    EXPECT_EQ(board->touchObject.get(), &placed->node());
    EXPECT_TRUE(ui->notiMustUse->activeSelf());
    // The drag still goes on as usual.
    board->onTouchEnded(Vec2(0, 0));
    // The notice does not block the move: the placed shooter still reaches its new slot while the
    // other one waits.
    drag(placed->node(), 1, 4);
    EXPECT_EQ(board->shooterAt(1, 4), placed);
}

TEST_F(TouchInputTest, PickUpLiftsToHeightOneAndStopsTheIdleAnimation) {
    ShootingBlock* waiting = putWaitingShooter(0);
    // A turned shooter makes the reset of its angles on pick-up visible.
    waiting->node().setLocalEulerAngles(Vec3(0, 30, 0));
    const Vec3 p = waiting->node().position();
    board->onTouchBegan(pressPointOf(*waiting));
    ASSERT_EQ(board->touchObject.get(), &waiting->node());
    // The position from before the lift is kept, since it is where a refused drop returns the
    // shooter to.
    EXPECT_TRUE(near(board->downTouchObjectPos, p));
    EXPECT_FALSE(waiting->node().find("Container")->render.animatorEnabled);
    EXPECT_TRUE(near(waiting->node().localEulerAngles(), Vec3(0, 0, 0)));
    frames(0.2f);
    // x and z stay those of the pick-up, y becomes 1, and the fly offset is added on top.
    EXPECT_TRUE(near(waiting->node().position(), Vec3(p.x, 1, p.z) + board->touchObjectDeltaFly));

    // A drop nowhere puts it straight back and restarts the idle animation.
    board->onTouchEnded(Vec2(0, 0));
    EXPECT_TRUE(near(waiting->node().position(), p));
    EXPECT_TRUE(waiting->node().find("Container")->render.animatorEnabled);
    EXPECT_FALSE(board->touchObject);
    EXPECT_FALSE(board->lockingAlone);
}

TEST_F(TouchInputTest, ReleaseOverItsOwnSlotReturnsItWithoutATurn) {
    ShootingBlock* s = putShooter(2, 1, 2);
    const std::string before = record();
    drag(s->node(), 1, 2);
    EXPECT_TRUE(near(s->node().position(), board->listSlot[1][2]->position()));
    EXPECT_FALSE(board->lockingAlone);
    // Half a second is longer than the slowest delay before a turn in these tests, 0.25 s for a
    // merge, so a turn set off by the release would have begun by now.
    frames(0.5f);
    EXPECT_FALSE(board->locking);
    EXPECT_EQ(record(), before);
}

TEST_F(TouchInputTest, CanPushSlotLimitsWhereADropIsTaken) {
    ShootingBlock* s = putShooter(1, 1, 6);
    // Only (0, 2) and (0, 3) take a drop. The first drag aims at (1, 3), the right column but the
    // wrong row.
    board->canPushSlot = {{0, 2}, {0, 3}};
    LogCapture log;
    drag(s->node(), 1, 3);
    EXPECT_TRUE(log.contains("canPushSlot 2"));
    EXPECT_EQ(board->shooterAt(1, 6), s);
    EXPECT_EQ(board->shooterAt(1, 3), nullptr);
    EXPECT_TRUE(near(s->node().position(), board->listSlot[1][6]->position()));
    // A refused slot keeps the restriction.
    EXPECT_EQ(board->canPushSlot.size(), 2u);

    // Naming the shooter's own slot still lets it be lifted, and gives the accepted drop a second
    // restriction to clear.
    board->canMovePos = {1, 6};
    drag(s->node(), 0, 3);
    EXPECT_EQ(board->shooterAt(0, 3), s);
    // An accepted drop lifts both restrictions.
    EXPECT_TRUE(board->canPushSlot.empty());
    EXPECT_EQ(board->canMovePos, (GridPos{-2, -2}));
}

// The powers 1 and 3 cannot merge, so the waiting shooter returns and no turn starts. The
// restrictions fall all the same, because what counts is that the slot is listed, not that the
// move succeeds.
TEST_F(TouchInputTest, RefusedMoveOverAListedSlotStillLiftsTheRestrictions) {
    ShootingBlock* waiting = putWaitingShooter(1);
    putShooter(3, 0, 4);
    board->canPushSlot = {{0, 4}};
    board->canMovePos = {-1, -1};
    const Vec3 p = waiting->node().position();
    drag(waiting->node(), 0, 4);
    EXPECT_EQ(board->preShooter.get(), &waiting->node());
    EXPECT_TRUE(near(waiting->node().position(), p));
    EXPECT_TRUE(board->canPushSlot.empty());
    EXPECT_EQ(board->canMovePos, (GridPos{-2, -2}));
    EXPECT_FALSE(board->lockingAlone);
}

// A row is matched when z lies less than 0.5 from its line, and a distance of exactly 0.5 is
// outside. Without a row the answer is {-1, -1}. With a row but no column it is {row, -1}, so a
// caller must check both parts.
TEST_F(TouchInputTest, SlotBandsHaveStrictBounds) {
    const float z0 = board->listSlot[0][0]->position().z;
    const float z1 = board->listSlot[1][0]->position().z;
    const float x2 = board->listSlot[0][2]->position().x;
    struct Case {
        const char* name;
        Vec3 at;
        GridPos expected;
    };
    const Case cases[] = {
        {"on slot (0, 2)", {x2, 1, z0}, {0, 2}},
        {"on slot (1, 2)", {x2, 1, z1}, {1, 2}},
        {"just inside row 0", {x2, 1, z0 + 0.49f}, {0, 2}},
        {"exactly 0.5 beyond row 0", {x2, 1, z0 + 0.5f}, {-1, -1}},
        {"exactly 0.5 below row 1", {x2, 1, z1 - 0.5f}, {-1, -1}},
        {"left of column 0", {board->listSlot[0][0]->position().x - 0.6f, 1, z0}, {0, -1}},
        {"right of column 6", {board->listSlot[0][6]->position().x + 0.6f, 1, z0}, {0, -1}},
        {"near the edge of column 6", {board->listSlot[0][6]->position().x + 0.4f, 1, z0}, {0, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(board->touchObject2ShootSlot(probeAt(c.at)), c.expected);
    }
}

TEST_F(TouchInputTest, RowOneIsTestedFirstWhereTheBandsOverlap) {
    const float z0 = board->listSlot[0][0]->position().z;
    // Pull row 1's line up so that its band covers part of row 0's.
    board->listSlot[1][0]->setPosition(board->listSlot[1][0]->position() + Vec3(0, 0, 0.6f));
    const float x3 = board->listSlot[0][3]->position().x;
    // Both probes are within 0.5 of row 0. The one at -0.2 also falls into the shifted band of row
    // 1, and getting row 1 there shows that it is tested first. The one at +0.2 is beyond that
    // band.
    EXPECT_EQ(board->touchObject2ShootSlot(probeAt({x3, 1, z0 - 0.2f})), (GridPos{1, 3}));
    EXPECT_EQ(board->touchObject2ShootSlot(probeAt({x3, 1, z0 + 0.2f})), (GridPos{0, 3}));
}

TEST_F(TouchInputTest, HighlightFrameFollowsTheSlotUnderTheHeldShooter) {
    ShootingBlock* s = putShooter(0, 1, 1);
    const Vec2 press = pressPointOf(*s);
    frame(touch(TouchPhase::Began, press));
    ASSERT_EQ(board->touchObject.get(), &s->node());

    // The slot is judged by where the held shooter stands, not by the finger, so the pointer
    // position has to be derived from the slot.
    const Vec2 over04 = fingerOver(*s, 0, 4);
    for (int i = 0; i < 3; ++i) frame(touch(TouchPhase::Moved, over04));
    EXPECT_TRUE(board->rectangleCanmove->activeSelf());
    EXPECT_TRUE(near(board->rectangleCanmove->position(), board->listSlot[0][4]->position()));

    // Far above the slots: no slot, no frame.
    const Vec2 away = over04 + Vec2(0, 300);
    for (int i = 0; i < 3; ++i) frame(touch(TouchPhase::Moved, away));
    EXPECT_FALSE(board->rectangleCanmove->activeSelf());

    for (int i = 0; i < 3; ++i) frame(touch(TouchPhase::Moved, over04));
    EXPECT_TRUE(board->rectangleCanmove->activeSelf());
    // The release does both: it hides the frame and puts the shooter into the slot last shown.
    frame(touch(TouchPhase::Ended, over04));
    EXPECT_FALSE(board->rectangleCanmove->activeSelf());
    EXPECT_EQ(board->shooterAt(0, 4), s);
}

TEST_F(TouchInputTest, DeeperProbeFindsAShooterTheFirstMisses) {
    Camera& cam = scene->camera();
    // The probes are cast along the camera's forward axis, not along the line of sight. In
    // perspective, points at different depths under one screen position therefore give parallel
    // but separate rays. In an orthographic view they would lie on the same ray, and the second
    // probe could find nothing new.
    cam.orthographic = false;
    const Vec2 at(690, 640);
    const Vec3 first = board->getTouchPosWorld(at, 0.0f);
    const Vec3 second = board->getTouchPosWorld(at, -0.2f);
    EXPECT_TRUE(near(first, cam.screenToWorldPoint(Vec3(at, cam.position.y))));

    // A small touch box on the ray of the -0.2 probe only.
    ShootingBlock* waiting = putWaitingShooter(0);
    Node* cube = waiting->node().find("TouchCube");
    cube->collider()->size = Vec3(0.03f, 0.03f, 0.03f);
    const Vec3 cubeOffset = cube->position() - waiting->node().position();
    // The box is centred 5 units along the second ray. The node is what gets moved, so the cube's
    // offset from it is taken off.
    waiting->node().setPosition(second + cam.forward() * 5.0f - cubeOffset);
    // If the first ray hit anything, the pick-up below would prove nothing about the second.
    ASSERT_FALSE(scene->physics().raycast(first, cam.forward()).has_value());

    board->onTouchBegan(at);
    EXPECT_EQ(board->touchObject.get(), &waiting->node());
    // The drag is still measured from the first probe's point, even though the second one found
    // the shooter.
    EXPECT_TRUE(near(board->downTouchWorld, first));
}

}  // namespace
}  // namespace mv::testing
