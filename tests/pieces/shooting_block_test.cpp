/*
 * Checks how a shooter turns its power into a number, a gun, a label and a volley, and how the
 * fired bullets then fly. setCount settles everything the volley needs, so it comes before
 * startFire, which clones the bullets into the scene with their positions and delays. From there
 * the bullets move with the frames until a runner uses them up or they pass their range. The last
 * test joins both halves and shows that ignoreBullet lets a volley through its own shooter's
 * TouchCube.
 */
#include <gtest/gtest.h>

#include <string>

#include "pieces_fixture.h"
#include "platform/log.h"

namespace mv::test {
namespace {

using ShooterTest = PiecesFixture;

// What a shooter must show and fire at one power. In every row count is bulletCount times
// bulletValue, and the gun's number is the number of bullets: power 7 is 128, four bullets of 32
// from gun4.
struct PowerCase {
    int power;
    double count;
    int bulletCount;
    double bulletValue;
    const char* gun;
    const char* label;
};

// The count is 2 to the power, and a power of -1 counts as 1 while getPower still returns -1.
TEST_F(ShooterTest, PowerSetsCountBulletsGunAndLabel) {
    const PowerCase cases[] = {
        {0, 1, 1, 1, "gun1", "1"},        {1, 2, 2, 1, "gun2", "2"},        {2, 4, 4, 1, "gun4", "4"},
        {3, 8, 4, 2, "gun4", "8"},        {4, 16, 2, 8, "gun2", "16"},      {5, 32, 2, 16, "gun2", "32"},
        {6, 64, 4, 16, "gun4", "64"},     {7, 128, 4, 32, "gun4", "128"},   {8, 256, 2, 128, "gun2", "256"},
        {10, 1024, 4, 256, "gun4", "1K"}, {11, 2048, 4, 512, "gun4", "2K"}, {-1, 1, 1, 1, "gun1", "1"},
    };
    ShootingBlock& s = makeShooter({0, 0, 0});
    Node& container = *s.node().find("Container");
    for (const auto& c : cases) {
        SCOPED_TRACE("power " + std::to_string(c.power));
        s.setCount(c.power);
        EXPECT_EQ(s.getPower(), c.power);
        EXPECT_EQ(s.getCount(), c.count);
        EXPECT_EQ(s.bulletCount, c.bulletCount);
        EXPECT_EQ(s.getBulletValue(), c.bulletValue);
        // All four guns are looked at, so one left on from the case before is caught.
        for (const char* g : {"gun1", "gun2", "gun4", "gun1big"})
            EXPECT_EQ(container.find(g)->activeSelf(), std::string(g) == c.gun) << g;
        EXPECT_EQ(container.find("NumberText")->render.text, c.label);
    }
}

// One power up doubles the total though fewer bullets carry it: 4 x 2 = 8 becomes 2 x 8 = 16.
TEST_F(ShooterTest, DoubleCountOfPowerThreeHalvesBulletsAndQuadruplesTheirValue) {
    ShootingBlock& s = makeShooter({0, 0, 0});
    s.setCount(3);
    s.doubleCount();
    EXPECT_EQ(s.getPower(), 4);
    EXPECT_EQ(s.getCount(), 16);
    EXPECT_EQ(s.bulletCount, 2);
    EXPECT_EQ(s.getBulletValue(), 8);
}

// The font index is half the power, wrapped to the length of the list: powers 2 and 3 take the
// second font, 4 and 5 the first again. The log gives both numbers, so power 7 writes 3 and 1.
TEST_F(ShooterTest, FontFollowsEveryOtherPowerAndIsLogged) {
    ShootingBlock& s = makeShooter({0, 0, 0}, {7, 9});
    Node& label = *s.node().find("Container/NumberText");
    const int expected[] = {7, 7, 9, 9, 7, 7};
    for (int p = 0; p < 6; ++p) {
        s.setCount(p);
        EXPECT_EQ(label.render.font, expected[p]) << "power " << p;
    }
    LogCapture cap;
    s.setCount(4);
    EXPECT_TRUE(cap.contains("Set pow 2 0"));
    s.setCount(7);
    EXPECT_TRUE(cap.contains("Set pow 3 1"));
}

TEST_F(ShooterTest, NegativePowerOrNoFontsKeepTheLabelUsable) {
    ShootingBlock& s = makeShooter({0, 0, 0}, {7, 9});
    Node& label = *s.node().find("Container/NumberText");
    s.setCount(-3);  // -3 / 2 = -1 must not index before the list
    // An index of -1 wraps round to the last of the two fonts.
    EXPECT_EQ(label.render.font, 9);
    EXPECT_EQ(label.render.text, "1");

    ShootingBlock& bare = makeShooter({2, 0, 0}, {});
    Node& bareLabel = *bare.node().find("Container/NumberText");
    bareLabel.render.font = 3;
    bare.setCount(2);
    // With no fonts there is nothing to wrap to, so the label keeps the font it had while its text
    // still changes.
    EXPECT_EQ(bareLabel.render.font, 3);
    EXPECT_EQ(bareLabel.render.text, "4");
}

// Bullets leave in turn from 0.07 left and right of the shooter, 0.1 s apart, raised by 0.3 and
// moved 0.5 forward.
TEST_F(ShooterTest, VolleyOfPowerTwoIsFourStaggeredAlternatingBullets) {
    ShootingBlock& s = makeShooter({2, 0, -1});
    s.setCount(2);
    EXPECT_EQ(s.startFire(), 1.0);

    const auto bullets = clonesOf("BulletTemplate");
    ASSERT_EQ(bullets.size(), 4u);
    EXPECT_TRUE(clonesOf("BulletBigTemplate").empty());
    const float dx[] = {-0.07f, 0.07f, -0.07f, 0.07f};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        Node& n = *bullets[i];
        // A fired bullet hangs from the scene's root, so it is not carried along by the shooter's
        // node.
        EXPECT_EQ(n.parent(), &scene.root());
        EXPECT_TRUE(n.activeSelf());
        auto* b = n.get<BulletNumber>();
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(b->flying);
        EXPECT_EQ(b->getValue(), 1.0);
        EXPECT_FLOAT_EQ(b->delayTime, 0.1f * static_cast<float>(i));
        EXPECT_NEAR(n.position().x, 2 + dx[i], 1e-5);
        EXPECT_NEAR(n.position().y, 0.3f, 1e-5);
        EXPECT_NEAR(n.position().z, -0.5f, 1e-5);
        // The range of the flight is measured from startPos, so it must be the place the bullet
        // really leaves from.
        EXPECT_EQ(b->startPos, n.position());
    }
    // The templates themselves stay put and inactive.
    EXPECT_FALSE(s.node().find("BulletTemplate")->activeSelf());
}

TEST_F(ShooterTest, SingleBulletLeavesFromTheCentreCarryingTheWholeNumber) {
    ShootingBlock& s = makeShooter({1, 0, 0});
    s.setCount(0);
    EXPECT_EQ(s.startFire(), 1.0);
    const auto bullets = clonesOf("BulletTemplate");
    ASSERT_EQ(bullets.size(), 1u);
    // A lone bullet has no partner to alternate with, so it gets neither the 0.07 shift nor a
    // delay.
    EXPECT_NEAR(bullets[0]->position().x, 1.0f, 1e-6);
    EXPECT_EQ(bullets[0]->get<BulletNumber>()->delayTime, 0.0f);
}

TEST_F(ShooterTest, BulletWaitsForItsDelayThenFlies) {
    Node& n = makeBulletNode("Bullet");
    auto& b = *n.get<BulletNumber>();
    b.startFly({0, 0, 0}, 0.2f);
    frames(1);
    EXPECT_EQ(n.position().z, 0.0f);
    EXPECT_EQ(n.body()->velocity, Vec3(0, 0, 0));
    // The second step completes the 0.2 s, and the bullet already moves in that same frame, by 2.5
    // units.
    frames(1);
    EXPECT_EQ(n.body()->velocity, Vec3(0, 0, BulletNumber::SPEED));
    EXPECT_NEAR(n.position().z, 2.5f, 1e-4);
}

TEST_F(ShooterTest, BulletThatMeetsNothingIsDestroyedJustPastFiftyUnits) {
    Node& n = makeBulletNode("Bullet");
    NodeRef ref(n);
    n.get<BulletNumber>()->startFly({0, 0, 3}, 0);
    float lastZ = 0;
    int guard = 0;
    // The guard ends the loop after 100 frames if the bullet is never destroyed, so the test fails
    // instead of hanging.
    while (ref && guard++ < 100) {
        // The depth is read before the frame runs, because the node may be gone after it.
        lastZ = ref->position().z;
        // The distance counts from the start at depth 3, not from the origin. A bullet may overrun
        // the 50 units by one step of 2.5, since it is checked once a frame.
        EXPECT_TRUE(ref->position().z - 3 <= 50 + 2.5f + 1e-3f);
        frames(1);
    }
    EXPECT_FALSE(ref);
    EXPECT_GT(lastZ - 3, 50.0f);  // it was not removed before passing the limit
}

TEST_F(ShooterTest, HighlightBlinksEveryHalfSecond) {
    ShootingBlock& s = makeShooter({0, 0, 0});
    s.showHighlight();
    EXPECT_TRUE(s.outlineOn());
    int toggles = 0;
    bool last = s.outlineOn();
    for (int i = 0; i < 12; ++i) {
        frames(1);
        if (s.outlineOn() != last) ++toggles;
        last = s.outlineOn();
    }
    // Twelve steps take in the switches at 0.5 s and 1 s but not the next, so the outline goes off
    // and comes back on.
    EXPECT_EQ(toggles, 2);
    EXPECT_TRUE(s.outlineOn());
    EXPECT_TRUE(s.node().find("TouchCube")->render.outlineEnabled);  // the visible body shows it

    s.hideHighlight();
    EXPECT_FALSE(s.outlineOn());
    EXPECT_FALSE(s.node().find("TouchCube")->render.outlineEnabled);
    // The same span again would bring two more switches if hiding left the blinking running.
    frames(12);
    EXPECT_FALSE(s.outlineOn());
}

TEST_F(ShooterTest, IdleAnimationSwitchesTheContainerAnimator) {
    ShootingBlock& s = makeShooter({0, 0, 0});
    s.setIdleAnimation(true);
    EXPECT_TRUE(s.node().find("Container")->render.animatorEnabled);
    s.setIdleAnimation(false);
    EXPECT_FALSE(s.node().find("Container")->render.animatorEnabled);
}

TEST_F(ShooterTest, CloneDrivesItsOwnGunsAndTouchCube) {
    ShootingBlock& tmpl = makeShooter({0, 0, 0});
    // The guns must be looked up before cloning: a copy that kept the template's findings would
    // switch the template's guns instead of its own.
    tmpl.setCount(0);  // the template has found its guns
    Node& copy = scene.clone(tmpl.node(), nullptr);
    auto& s = *copy.get<ShootingBlock>();
    EXPECT_EQ(s.touchCube.get(), copy.find("TouchCube"));
    s.setCount(2);
    EXPECT_TRUE(copy.find("Container/gun4")->activeSelf());
    EXPECT_FALSE(copy.find("Container/gun1")->activeSelf());
    EXPECT_TRUE(tmpl.node().find("Container/gun1")->activeSelf());
    EXPECT_FALSE(tmpl.node().find("Container/gun4")->activeSelf());
}

TEST_F(ShooterTest, ToStringIsTheAbbreviationStep) {
    EXPECT_EQ(ShootingBlock::toString(1500, 1000, "K"), "1.5K");
    // From 10 up the decimal is dropped: 10.5 becomes 10K.
    EXPECT_EQ(ShootingBlock::toString(10500, 1000, "K"), "10K");
}

// End to end through scene.frame: the volley crosses its own shooter's TouchCube and is used up by the
// runner standing up the column.
class TouchRecorder : public BehaviourT<TouchRecorder> {
  public:
    // Counts contacts of any kind on the node it is added to, without using anything up.
    int contacts = 0;
    void onContact(Node&) override { ++contacts; }
};

TEST_F(ShooterTest, IgnoredBulletsPassThroughTheTouchCubeAndHitTheRunner) {
    // Two columns: the left shooter's bullets are ignored by its TouchCube, the right one's are not.
    ShootingBlock& left = makeShooter({0, 0, 0});
    ShootingBlock& right = makeShooter({3, 0, 0});
    auto& leftTouch = left.node().find("TouchCube")->add<TouchRecorder>();
    auto& rightTouch = right.node().find("TouchCube")->add<TouchRecorder>();
    RunningBlock& leftRunner = makeRunner({0, 0, 6}, 10, "LeftRunner");
    RunningBlock& rightRunner = makeRunner({3, 0, 6}, 10, "RightRunner");
    left.setCount(2);
    right.setCount(2);

    left.startFire();
    // This runs before the right shooter fires, so the search by name finds just the left volley,
    // and before any frame, so no contact can come first.
    for (Node* b : clonesOf("BulletTemplate")) left.ignoreBullet(*b->get<BulletNumber>());
    right.startFire();
    frames(10);

    EXPECT_EQ(leftTouch.contacts, 0);
    // Each of the four bullets touches the cube once and is not stopped by it.
    EXPECT_EQ(rightTouch.contacts, 4);
    // Either way the bullets fly on to the runner of their column and are used up there.
    EXPECT_EQ(leftRunner.value, 6);
    EXPECT_EQ(rightRunner.value, 6);
    EXPECT_TRUE(clonesOf("BulletTemplate").empty());
}

}  // namespace
}  // namespace mv::test
