/*
 * Drives the move, scale and rotate tweens of one node through whole scene frames. A call only
 * queues segments; the frames then work them off, each segment starting from the state the node is
 * in when its turn comes. The end action runs once the queue is empty. It stays set for later
 * chains until it is replaced or stopAll clears it. The expected values follow from counting
 * quarter-second frames.
 */
#include <vector>

#include <gtest/gtest.h>

#include "anim/move_component.h"
#include "anim/rotate_component.h"
#include "anim/scale_component.h"
#include "platform/scene.h"

namespace mv {
namespace {

// Frames of a quarter second: every duration below is a whole number of frames, exactly.
constexpr float DT = 0.25f;

// Leaves room for float error in interpolated values. Where a tween must land exactly on its
// target, the tests use EXPECT_EQ instead.
void expectVec(Vec3 actual, Vec3 expected, const char* what = "") {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-5f) << what;
}

class TweenTest : public ::testing::Test {
  protected:
    // The order of these members matters: the node is created from the scene and the components
    // from the node, in the order of declaration.
    Scene scene;
    Node& piece = scene.createNode("Piece");
    MoveComponent& move = piece.add<MoveComponent>();
    ScaleComponent& scale = piece.add<ScaleComponent>();
    RotateComponent& rotate = piece.add<RotateComponent>();
    int ends = 0;
    std::vector<int> trail;

    void frames(int n) {
        for (int i = 0; i < n; ++i) scene.frame(DT);
    }
    // The action holds a pointer to the fixture, so it counts into the same ends whichever
    // component runs it.
    EndAction countEnds() {
        return [this] { ++ends; };
    }
};

TEST_F(TweenTest, MoveToRunsLinearlyAndEndsOnTarget) {
    move.moveTo(Vec3(4, 0, 0), 1.0f).setEndAction(countEnds());
    expectVec(piece.position(), Vec3(0, 0, 0), "the call does not move the node");
    frames(1);
    expectVec(piece.position(), Vec3(1, 0, 0), "first frame already shows progress");
    frames(2);
    expectVec(piece.position(), Vec3(3, 0, 0));
    EXPECT_EQ(ends, 0);
    frames(1);
    EXPECT_EQ(piece.position(), Vec3(4, 0, 0));
    EXPECT_TRUE(move.listMoveInfo.empty());
    EXPECT_EQ(ends, 1);
    frames(3);
    EXPECT_EQ(ends, 1) << "an idle component runs nothing";
}

TEST_F(TweenTest, MoveToUsesTheGivenCurve) {
    move.moveTo(Vec3(4, 0, 0), 1.0f, MoveComponent::EASE_INCUBIC);
    frames(2);
    expectVec(piece.position(), Vec3(0.5f, 0, 0));  // 4 * 0.5^3
}

TEST_F(TweenTest, TargetsAreWorldPositions) {
    Node& parent = scene.createNode("Parent");
    parent.setPosition(Vec3(10, 0, 0));
    // The node keeps its local zero and so stands at the parent's x = 10. A target of 12 is then 2
    // away, while a local target would have ended at 22.
    piece.setParent(&parent, false);
    move.moveTo(Vec3(12, 0, 0), 0.5f);
    expectVec(piece.position(), Vec3(10, 0, 0));
    frames(2);
    expectVec(piece.position(), Vec3(12, 0, 0));
    expectVec(piece.localPosition(), Vec3(2, 0, 0));
}

TEST_F(TweenTest, ClampsTheLastFrameOntoTheTarget) {
    move.moveTo(Vec3(0, 3, 0), 0.6f);  // not a whole number of frames
    frames(2);
    // After 0.5 of 0.6 s the node is at 3 * 0.5 / 0.6 = 2.5. The third frame would reach 0.75 s
    // and is cut off at the target.
    expectVec(piece.position(), Vec3(0, 2.5f, 0));
    frames(1);
    EXPECT_EQ(piece.position(), Vec3(0, 3, 0));
    EXPECT_TRUE(move.listMoveInfo.empty());
}

TEST_F(TweenTest, ZeroDurationJumpsNextFrameAndTheChainWaitsAFrame) {
    // A frame finishes at most one segment and hands no spare time on. The jump takes the first
    // frame, and the second is half of the 0.5 s that follow.
    move.moveTo(Vec3(2, 0, 0), 0.0f).thenMoveTo(Vec3(2, 2, 0), 0.5f);
    EXPECT_EQ(piece.position(), Vec3(0, 0, 0));
    frames(1);
    EXPECT_EQ(piece.position(), Vec3(2, 0, 0));
    frames(1);
    expectVec(piece.position(), Vec3(2, 1, 0));
    frames(1);
    expectVec(piece.position(), Vec3(2, 2, 0));
}

TEST_F(TweenTest, ZeroDurationRunsTheEndActionInTheSameFrame) {
    move.moveTo(Vec3(0, 0, 5), 0.0f).setEndAction(countEnds());
    frames(1);
    EXPECT_EQ(piece.position(), Vec3(0, 0, 5));
    EXPECT_EQ(ends, 1);
}

TEST_F(TweenTest, ChainedSegmentStartsWhereTheNodeIs) {
    // Queued while the node is at the origin; it must start from (4, 0, 0), where the first one ends.
    move.moveTo(Vec3(4, 0, 0), 0.5f).thenMoveTo(Vec3(4, 4, 0), 1.0f);
    frames(2);
    expectVec(piece.position(), Vec3(4, 0, 0));
    frames(1);
    // A quarter of the second segment's way from y = 0 to 4 is 1, and x has stayed at 4.
    expectVec(piece.position(), Vec3(4, 1, 0));
}

TEST_F(TweenTest, ReplacingAHalfWayChainKeepsTheEndAction) {
    move.moveTo(Vec3(4, 0, 0), 1.0f).thenMoveTo(Vec3(9, 9, 9), 1.0f).setEndAction(countEnds());
    frames(2);
    expectVec(piece.position(), Vec3(2, 0, 0));
    // A new moveTo drops the running segment and the queued one to (9, 9, 9), but not the end
    // action.
    move.moveTo(Vec3(2, 2, 0), 0.5f);
    EXPECT_EQ(move.listMoveInfo.size(), 1u);
    EXPECT_EQ(ends, 0) << "replacing is not completing";
    frames(1);
    expectVec(piece.position(), Vec3(2, 1, 0));  // from the interpolated point
    frames(1);
    EXPECT_EQ(ends, 1);
    // A later chain on the same component runs the same action again.
    move.moveTo(Vec3(0, 0, 0), 0.25f);
    frames(1);
    EXPECT_EQ(ends, 2);
}

TEST_F(TweenTest, StopAllLeavesTheNodeAndRunsNothing) {
    move.moveTo(Vec3(4, 0, 0), 1.0f).setEndAction(countEnds());
    frames(1);
    move.stopAll();
    EXPECT_FALSE(move.endAction);
    // Eight frames are twice the length of the stopped move, so a segment left in the queue would
    // have shown.
    frames(8);
    expectVec(piece.position(), Vec3(1, 0, 0));
    EXPECT_EQ(ends, 0);
    move.moveTo(Vec3(0, 0, 0), 0.25f);
    frames(1);
    EXPECT_EQ(ends, 0) << "stopAll cleared the end action for good";
}

TEST_F(TweenTest, LoopJumpsBackAndRepeatsThePath) {
    move.moveTo(Vec3(1, 0, 0), 0.5f).thenMoveTo(Vec3(1, 1, 0), 0.25f, MoveComponent::EASE_OUTBACK).loop(2);
    move.setEndAction(countEnds());
    // Each repetition adds a jump back and a copy of the path: 2 + 2 * (1 + 2) = 8 segments. The
    // copies keep their curves, as index 4 shows.
    ASSERT_EQ(move.listMoveInfo.size(), 2u + 2u * 3u);
    EXPECT_EQ(move.listMoveInfo[2].totalTime, 0.0f);
    EXPECT_EQ(move.listMoveInfo[2].endPos, Vec3(0, 0, 0)) << "jump back to where the path began";
    EXPECT_EQ(move.listMoveInfo[4].easeType, MoveComponent::EASE_OUTBACK);

    // One pass: 2 frames + 1 frame, then a one-frame jump back.
    std::vector<Vec3> seen;
    // The first pass takes 3 frames, and each of the two repetitions takes 4 with its jump: 3 + 4
    // + 4 = 11.
    for (int i = 0; i < 11; ++i) {
        scene.frame(DT);
        seen.push_back(piece.position());
    }
    const std::vector<Vec3> expected = {{0.5f, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0},
                                        {0.5f, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0},
                                        {0.5f, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    for (size_t i = 0; i < expected.size(); ++i) expectVec(seen[i], expected[i], "loop frame");
    EXPECT_EQ(ends, 1) << "only the end of the whole queue counts";
    EXPECT_TRUE(move.listMoveInfo.empty());
}

TEST_F(TweenTest, LoopQueuesEveryRepetitionUpFront) {
    move.moveTo(Vec3(1, 0, 0), 0.1f).thenMoveTo(Vec3(1, 1, 0), 0.1f).thenMoveTo(Vec3(0, 1, 0), 0.1f);
    move.loop(1000);
    // Three segments, then 1000 times a jump and three copies. The queue's size grows with the
    // count, so a large loop has its cost at the call.
    EXPECT_EQ(move.listMoveInfo.size(), 3u + 4000u);
}

TEST_F(TweenTest, LoopWithoutTimesOrPathChangesNothing) {
    move.loop(5);  // nothing queued: no start to jump back to
    EXPECT_TRUE(move.listMoveInfo.empty());
    move.moveTo(Vec3(1, 0, 0), 0.5f);
    // Zero and negative counts add nothing and still return the component, so the chain of calls
    // goes on.
    move.loop(0).loop(-3);
    EXPECT_EQ(move.listMoveInfo.size(), 1u);
    scale.loop(3);
    EXPECT_TRUE(scale.listInfo.empty());
}

TEST_F(TweenTest, EndActionMayRestartOrStopItsOwnComponent) {
    // The action replaces itself, then the replacement stops the component. Each reads its own
    // capture after doing so: the running callable must survive the reassignment of its slot.
    move.moveTo(Vec3(1, 0, 0), 0.25f).setEndAction([self = this, id = 1] {
        // From here on the outer lambda has been replaced as end action while it is still running,
        // yet its self and id are read again below.
        self->move.moveTo(Vec3(2, 0, 0), 0.25f).setEndAction([self, id = 2] {
            self->trail.push_back(id);
            self->move.stopAll();
            self->trail.push_back(id);
        });
        self->trail.push_back(id);
    });
    frames(1);
    EXPECT_EQ(trail, (std::vector<int>{1}));
    EXPECT_EQ(move.listMoveInfo.size(), 1u);
    frames(1);
    // The inner action writes its number before and after stopAll, hence 2 twice. The outer one
    // does not run again.
    EXPECT_EQ(trail, (std::vector<int>{1, 2, 2}));
    EXPECT_EQ(piece.position(), Vec3(2, 0, 0));
    EXPECT_FALSE(move.endAction);

    // An action that chains again without touching the end action keeps it.
    int laps = 0;
    move.moveTo(Vec3(3, 0, 0), 0.25f).setEndAction([&] {
        // The first two ends chain to (3, 1) and (3, 2), and the third chains nothing. That takes
        // three frames, and the other two show that the action rests afterwards.
        if (++laps < 3) move.moveTo(Vec3(3, static_cast<float>(laps), 0), 0.25f);
    });
    frames(5);
    EXPECT_EQ(laps, 3);
    expectVec(piece.position(), Vec3(3, 2, 0));
    EXPECT_TRUE(move.endAction);
}

TEST_F(TweenTest, ScaleChainsOnLocalScale) {
    // The scale starts at 1, so the first frame is halfway to 3, at 2. The zero-length segment
    // takes a frame of its own, and the end action waits for the last segment.
    scale.scaleTo(Vec3(3, 3, 3), 0.5f).thenScaleTo(Vec3(1, 1, 1), 0.0f).thenScaleTo(Vec3(1, 2, 1), 0.25f);
    scale.setEndAction(countEnds());
    frames(1);
    expectVec(piece.localScale(), Vec3(2, 2, 2));
    frames(1);
    expectVec(piece.localScale(), Vec3(3, 3, 3));
    frames(1);
    EXPECT_EQ(piece.localScale(), Vec3(1, 1, 1));
    EXPECT_EQ(ends, 0);
    frames(1);
    expectVec(piece.localScale(), Vec3(1, 2, 1));
    EXPECT_EQ(ends, 1);
}

TEST_F(TweenTest, ScaleLoopAndTest) {
    // One repetition means there, back and there again, so the scale ends at 2 and not at its
    // start.
    scale.scaleTo(Vec3(2, 2, 2), 0.25f).loop(1);
    frames(1);
    expectVec(piece.localScale(), Vec3(2, 2, 2));
    frames(1);
    expectVec(piece.localScale(), Vec3(1, 1, 1));
    frames(1);
    expectVec(piece.localScale(), Vec3(2, 2, 2));
    EXPECT_TRUE(scale.listInfo.empty());

    // The scale is set back by hand, since the loop left it at 2 and the test tween's effect would
    // not show.
    piece.setLocalScale(Vec3(1, 1, 1));
    scale.test();
    frames(1);  // 0.25 s covers the 0.2 s of the test tween
    expectVec(piece.localScale(), Vec3(2, 2, 2));
}

TEST_F(TweenTest, RotateToZeroLeavesTheRotationAndEnds) {
    piece.setEulerAngles(Vec3(0, 0, 30));
    // Unlike a zero-length moveTo, this does not jump to its target. The angle stays at 30, but
    // the segment still ends and runs its action.
    rotate.rotateTo(Vec3(0, 0, 90), 0.0f).setEndAction(countEnds());
    frames(1);
    expectVec(piece.eulerAngles(), Vec3(0, 0, 30));
    EXPECT_EQ(ends, 1);
}

TEST_F(TweenTest, QueuedRotateByTurnsFromWhereTheNodeIs) {
    rotate.rotateTo(Vec3(0, 0, 90), 0.5f).thenRotateBy(Vec3(0, 0, 45), 0.5f);
    frames(2);
    expectVec(piece.eulerAngles(), Vec3(0, 0, 90));
    frames(1);
    // Half of the 45 is added to the 90 reached by the first segment: 90 + 22.5.
    expectVec(piece.eulerAngles(), Vec3(0, 0, 112.5f));
    frames(1);
    expectVec(piece.eulerAngles(), Vec3(0, 0, 135));
}

TEST_F(TweenTest, RotateByAndRotateToAreMeasuredAsPlainNumbers) {
    piece.setEulerAngles(Vec3(0, 0, 350));
    rotate.rotateTo(Vec3(0, 0, 10), 1.0f);
    frames(2);
    // Halfway from 350 to 10 as plain numbers is 180. The short way would have passed through 0.
    expectVec(piece.eulerAngles(), Vec3(0, 0, 180));  // no wrap to the short way
    // This replaces the half-done turn and starts from z = 180. Only x gains the 20, so one of its
    // two frames gives 10. The following two frames finish it and run the rotateTo.
    rotate.rotateBy(Vec3(20, 0, 0), 0.5f).thenRotateTo(Vec3(0, 0, 0), 0.25f);
    frames(1);
    expectVec(piece.eulerAngles(), Vec3(10, 0, 180));
    frames(2);
    expectVec(piece.eulerAngles(), Vec3(0, 0, 0));
}

TEST_F(TweenTest, ComponentsRunSideBySide) {
    move.moveTo(Vec3(0, 1, 0), 0.5f);
    scale.scaleTo(Vec3(0, 0, 0), 0.5f);
    // Each component has its own queue, so neither call replaces the other and both finish in the
    // same two frames.
    frames(2);
    EXPECT_EQ(piece.position(), Vec3(0, 1, 0));
    EXPECT_EQ(piece.localScale(), Vec3(0, 0, 0));
}

}  // namespace
}  // namespace mv
