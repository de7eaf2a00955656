/*
 * Checks the popup that bursts out stars, sends them to a target icon and adds them to a counter
 * as they land. startCollect returns the time after which the popup hides itself; tests activate
 * the popup first, start it and step the frames. The stars are children of the popup and move only
 * while it is active, which links its closing time to the count.
 */
#include <gtest/gtest.h>

#include "hud_fixture.h"

namespace mv::test {
namespace {

class CollectPopupTest : public HudFixture {
  protected:
    // Holds only while the icon is the one other child of the popup; adding another child to the
    // fixture would shift every count.
    size_t flyingStars() const { return collectNode.childCount() - 1; }  // all but the popup's own icon
};

TEST_F(CollectPopupTest, DurationDependsOnTheCountAndThePopupHidesThen) {
    struct Case {
        int count;
        float total;
    };
    int delivered = 0;
    // The times fit 0.6 s plus 0.08 s per star below 20 and 0.04 s from 20 on, so 19 stars take
    // 2.12 s but 20 only 1.4 s. Negative counts behave like zero.
    for (const Case c : {Case{0, 0.6f}, Case{19, 2.12f}, Case{20, 1.4f}, Case{60, 3.0f}, Case{-3, 0.6f}}) {
        collectNode.setActive(true);
        const float total = collect.startCollect(c.count, nullptr, &iconStar);
        EXPECT_NEAR(total, c.total, 1e-5f) << c.count;
        EXPECT_EQ(flyingStars(), static_cast<size_t>(std::max(c.count, 0))) << c.count;
        // Stops about two frames early, so that the rounding in run cannot step past the closing
        // time; the three frames after it then cross it.
        run(total - 2 * DT);
        EXPECT_TRUE(collectNode.activeSelf()) << c.count;
        run(3 * DT);
        EXPECT_FALSE(collectNode.activeSelf()) << c.count;
        // Every star of these counts lands before the popup closes.
        EXPECT_EQ(flyingStars(), 0u) << c.count;
        delivered += std::max(c.count, 0);
        EXPECT_EQ(board.star, 100 + delivered) << c.count;
    }
}

TEST_F(CollectPopupTest, BurstStartsAtTheSourceAndSpreadsUpToOneUnit) {
    collectNode.setActive(true);
    const Vec3 origin = iconContainer.position();
    // With a null source the burst starts at iconContainer.
    const auto stars = collect.generateStar(8, nullptr);
    ASSERT_EQ(stars.size(), 8u);
    for (const auto& s : stars) {
        ASSERT_TRUE(s);
        EXPECT_EQ(s->parent(), &collectNode);
        EXPECT_TRUE(s->activeSelf());
        EXPECT_EQ(s->position(), origin);
    }
    run(0.5f);
    float spread = 0;
    for (const auto& s : stars) {
        const Vec3 d = s->position() - origin;
        // Screen-space icons: one unit is 60 pixels.
        EXPECT_LE(std::fabs(d.x), 60.0f + 1e-3f);
        EXPECT_LE(std::fabs(d.y), 60.0f + 1e-3f);
        EXPECT_EQ(d.z, 0.0f);
        spread = std::max(spread, glm::length(d));
    }
    EXPECT_GT(spread, 1.0f);
    EXPECT_TRUE(collect.generateStar(0, nullptr).empty());
    EXPECT_TRUE(collect.generateStar(-2, nullptr).empty());
}

TEST_F(CollectPopupTest, EachArrivingStarAddsExactlyOne) {
    collectNode.setActive(true);
    const float total = collect.startCollect(20, nullptr, &iconStar);
    bool sawPartial = false;
    for (int f = 0; f * DT < total + 0.1f; ++f) {
        scene.frame(DT);
        // A star has to be removed in the same frame in which it is counted. Otherwise the sum
        // would be off by one for a frame, even if the final total were right.
        EXPECT_EQ(board.star - 100 + static_cast<int>(flyingStars()), 20) << "frame " << f;
        sawPartial = sawPartial || (board.star > 100 && board.star < 120);
    }
    EXPECT_TRUE(sawPartial);
    EXPECT_EQ(board.star, 120);
}

// The target is read when a star leaves, not when collecting starts. Moving the icon halfway
// therefore splits the 20 stars into 12 for the old place and 8 for the new one.
TEST_F(CollectPopupTest, StarsFlyToWhereTheTargetIsWhenTheyLeave) {
    collectNode.setActive(true);
    collect.startCollect(20, nullptr, &iconStar);
    run(0.5f);  // the first twelve have left by now
    iconStar.setPosition({100, 150, 0});
    // Runs 20 frames, or 0.3125 s, so 0.8125 s have passed since the start.
    run(0.32f);  // every star has left, none has landed yet
    int toOld = 0, toNew = 0;
    for (const auto& c : collectNode.children()) {
        if (c.get() == &iconContainer) continue;
        auto* mover = c->get<MoveComponent>();
        ASSERT_NE(mover, nullptr);
        ASSERT_FALSE(mover->listMoveInfo.empty());
        const Vec3 dest = mover->listMoveInfo.back().endPos;
        if (dest == Vec3(650, 1200, 0)) ++toOld;
        if (dest == Vec3(100, 150, 0)) ++toNew;
    }
    EXPECT_EQ(toOld, 12);
    EXPECT_EQ(toNew, 8);
    run(1.0f);
    EXPECT_EQ(board.star, 120);
}

// Hiding the popup pauses its stars rather than losing them: they stay uncounted however long it
// is closed, and land shortly after it opens again.
TEST_F(CollectPopupTest, StarsStillFlyingWhenThePopupClosesWaitForItToOpenAgain) {
    // Three stars: the popup closes at 0.84 s, a hair before they land at 0.85 s.
    collectNode.setActive(true);
    collect.startCollect(3, nullptr, &iconStar);
    run(3.0f);
    EXPECT_FALSE(collectNode.activeSelf());
    EXPECT_EQ(flyingStars(), 3u);
    EXPECT_EQ(board.star, 100);
    collectNode.setActive(true);
    run(0.1f);
    EXPECT_EQ(flyingStars(), 0u);
    EXPECT_EQ(board.star, 103);
}

// The popup needs only the counters, not the board: a stand-in receives every landed star.
class CountingCounters : public BehaviourT<CountingCounters>, public BoardCounters {
  public:
    int added = 0;
    int currentLevel() const override { return 4; }
    // Sums the values instead of counting calls, so a total of 5 for five stars also shows that
    // none was added twice.
    void addStar(int value) override { added += value; }
};

TEST_F(CollectPopupTest, LandedStarsGoToWhicheverCountersItHolds) {
    auto& counters = scene.createNode("Counters").add<CountingCounters>();
    collect.boardManager = counters;
    collectNode.setActive(true);
    const float total = collect.startCollect(5, nullptr, &iconStar);
    run(total + DT);
    EXPECT_EQ(counters.added, 5);
    EXPECT_EQ(board.star, 100) << "the board itself is not told";
}

// The counter is optional: landed stars are removed as usual, and the count of the board, which is
// no longer connected, stays as it was.
TEST_F(CollectPopupTest, WithoutABoardTheStarsStillLandAndGo) {
    collect.boardManager = nullptr;
    collectNode.setActive(true);
    const float total = collect.startCollect(20, nullptr, &iconStar);
    run(total + DT);
    EXPECT_EQ(flyingStars(), 0u);
    EXPECT_EQ(board.star, 100);
}

}  // namespace
}  // namespace mv::test
