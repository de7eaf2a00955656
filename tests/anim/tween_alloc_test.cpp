// The tweens' frame update runs for every moving piece at headless speed, so it must not allocate.
// This binary counts global allocations while the counter is up.

#include <gtest/gtest.h>

#include "anim/move_component.h"
#include "anim/rotate_component.h"
#include "anim/scale_component.h"
#include "platform/scene.h"
#include "support/allocation_hooks.h"

namespace mv {
namespace {

TEST(TweenAllocation, FrameUpdateAllocatesNothing) {
    Scene scene;
    Node& piece = scene.createNode("Piece");
    auto& move = piece.add<MoveComponent>();
    auto& scale = piece.add<ScaleComponent>();
    auto& rotate = piece.add<RotateComponent>();
    int ends = 0;
    move.moveTo(Vec3(1, 0, 0), 0.5f).thenMoveTo(Vec3(1, 1, 0), 0.0f).thenMoveTo(Vec3(0, 1, 0), 0.25f);
    move.loop(1000).setEndAction([&ends] { ++ends; });
    scale.scaleTo(Vec3(2, 2, 2), 0.25f, OwnAnimationFormular::EASE_OUTBOUNCE).loop(50);
    scale.setEndAction([&ends] { ++ends; });
    rotate.rotateTo(Vec3(0, 0, 90), 0.5f)
        .thenRotateBy(Vec3(0, 0, 45), 0.0f)
        .thenRotateBy(Vec3(0, 90, 0), 0.25f);
    rotate.setEndAction([&ends] { ++ends; });

    allocations::count = 0;
    allocations::counting = true;
    // Call the updates directly: the frame loop around them is not the tweens' business.
    for (int i = 0; i < 6000 && !move.listMoveInfo.empty(); ++i) {
        move.update(0.25f);
        scale.update(0.25f);
        rotate.update(0.25f);
    }
    allocations::counting = false;

    EXPECT_EQ(allocations::count.load(), 0);
    EXPECT_TRUE(move.listMoveInfo.empty());
    EXPECT_EQ(ends, 3) << "every chain ran to its end inside the counted frames";
}

}  // namespace
}  // namespace mv
