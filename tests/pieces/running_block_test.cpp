/*
 * Checks how runners, keys, stars and gifts answer bullets and bombs, and how they hold paths,
 * jump and show their numbers. Most tests call the piece directly with a bare bullet or bomb that
 * carries just a value, then step frames, because label timing and jumps advance with the scene. A
 * hit changes the runner's value and its damage label together, and the result of onBulletHit says
 * whether the bullet was used up. The last tests drop the direct calls and let physics bring
 * moving bullets and bombs to the runner's cube.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "level/boss_path.h"
#include "pieces_fixture.h"
#include "platform/log.h"

namespace mv::test {
namespace {

using RunnerTest = PiecesFixture;

// A bullet of `value` held by a node of its own, for direct hits.
BulletNumber& bulletOf(Scene& scene, double value) {
    // The node gets no collider or body, so physics cannot bring about a second hit behind the
    // test's back.
    Node& n = scene.createNode("Bullet");
    auto& b = n.add<BulletNumber>();
    b.value = value;
    return b;
}

// A negative value makes a halving bomb, a positive one is subtracted from the runner.
BombObject& bombOf(Scene& scene, int value) {
    Node& n = scene.createNode("Bomb");
    auto& b = n.add<BombObject>();
    b.value = value;
    return b;
}

// The label shows the sum of the burst, not the last hit: 4 and 4 give -8, while the value goes
// 10, 6, 2.
TEST_F(RunnerTest, HitsWithinHalfASecondAddUpInOneGrowingLabel) {
    RunningBlock& r = makeRunner({1, 0, 3}, 10);
    EXPECT_TRUE(r.onBulletHit(bulletOf(scene, 4)));
    EXPECT_EQ(r.value, 6);
    Node* label = labelOf(r);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->parent(), labelLayer);
    EXPECT_TRUE(label->activeSelf());
    EXPECT_EQ(label->render.text, "-4");
    frames(1);
    EXPECT_FLOAT_EQ(label->localScale().x, 1.05f);

    EXPECT_TRUE(r.onBulletHit(bulletOf(scene, 4)));
    EXPECT_EQ(r.value, 2);
    EXPECT_EQ(labelOf(r), label);  // the same label, not a second one
    EXPECT_EQ(label->render.text, "-8");
    frames(1);
    // The second growth builds on the first instead of starting again: 1.05 x 1.05 = 1.1025.
    EXPECT_FLOAT_EQ(label->localScale().x, 1.1025f);
    EXPECT_FLOAT_EQ(label->localScale().z, 1.1025f);
    EXPECT_EQ(labelLayer->childCount(), 2u);  // the template and one clone

    // The label floats over the runner, at its screen point.
    const Vec3 screen = scene.camera().worldToScreenPoint(Vec3(1, 1, 3.5f));
    // The expected point is the runner's own position (1, 0, 3) raised by 1 and moved 0.5 in
    // depth, then projected by the camera.
    EXPECT_NEAR(label->position().x, screen.x, 1e-3);
    EXPECT_NEAR(label->position().y, screen.y, 1e-3);
    EXPECT_EQ(label->position().z, 0.0f);
    EXPECT_EQ(r.node().find("NumberText")->render.text, "2");
}

// A hit of 4 on a runner of 3 counts as 3, so the value stops at 0 and the label never claims more
// than was taken.
TEST_F(RunnerTest, OverkillLabelsOnlyWhatTheRunnerHad) {
    RunningBlock& r = makeRunner({0, 0, 0}, 3);
    EXPECT_TRUE(r.onBulletHit(bulletOf(scene, 4)));
    EXPECT_EQ(r.value, 0);
    EXPECT_EQ(r.minusCount, 3);
    EXPECT_EQ(labelOf(r)->render.text, "-3");
    EXPECT_EQ(r.node().find("NumberText")->render.text, "0");
}

// A result of false means the bullet is not used up; a runner below zero neither loses value nor
// makes a label.
TEST_F(RunnerTest, NegativeRunnerLetsTheBulletThrough) {
    RunningBlock& r = makeRunner({0, 0, 0});
    r.value = -1;
    EXPECT_FALSE(r.onBulletHit(bulletOf(scene, 4)));
    EXPECT_EQ(r.value, -1);
    EXPECT_EQ(labelOf(r), nullptr);
}

TEST_F(RunnerTest, BurstEndsHalfASecondAfterTheLastHit) {
    constexpr float step = 0.125f;  // exact in binary: four frames are exactly 0.5 s
    RunningBlock& r = makeRunner({0, 0, 0}, 20);
    r.onBulletHit(bulletOf(scene, 4));
    frames(3, step);
    r.onBulletHit(bulletOf(scene, 4));  // 0.375 s later: same burst
    EXPECT_EQ(labelOf(r)->render.text, "-8");
    frames(3, step);
    // By now 0.75 s have passed since the first hit but 0.375 s since the second, so the burst is
    // still open. minusTime equals the number of hits here, not a time.
    EXPECT_EQ(r.minusTime, 2);
    EXPECT_TRUE(labelOf(r)->activeSelf());
    frames(1, step);
    EXPECT_EQ(r.minusTime, 0);
    EXPECT_EQ(r.minusCount, 0);
    EXPECT_FALSE(labelOf(r)->activeSelf());
    // The scale has to return to 1 with the end of the burst, or the next one would start already
    // enlarged and miss the 1.05 checked below.
    EXPECT_EQ(labelOf(r)->localScale(), Vec3(1, 1, 1));

    r.onBulletHit(bulletOf(scene, 4));  // a new sum
    EXPECT_TRUE(labelOf(r)->activeSelf());
    EXPECT_EQ(labelOf(r)->render.text, "-4");
    frames(1, step);
    EXPECT_FLOAT_EQ(labelOf(r)->localScale().x, 1.05f);
    EXPECT_EQ(r.value, 8);
}

// One bomb hit: the runner's value before it, the bomb's value, and the runner's value after it.
struct BombCase {
    double value;
    int bomb;
    double expected;
};

// A bomb of -1 halves and drops the fraction, so 9 and 8 both become 4. A bomb of 5 subtracts and
// may go below zero, 3 - 5 = -2. A runner of 1 or less ends at exactly 0 with either kind, not at
// -4.
TEST_F(RunnerTest, BombsHalveOrSubtractAndFinishTheWeakest) {
    const BombCase cases[] = {
        {1, 5, 0}, {1, -1, 0}, {0.5, 5, 0}, {9, -1, 4}, {9, 5, 4}, {8, -1, 4}, {3, 5, -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " bomb " + std::to_string(c.bomb));
        // Every case gets a fresh runner, so neither the value nor a label can carry over from the
        // case before.
        RunningBlock& r = makeRunner({0, 0, 0}, c.value);
        r.onBombHit(bombOf(scene, c.bomb));
        EXPECT_EQ(r.value, c.expected);
        EXPECT_EQ(r.node().find("NumberText1")->get<NumberText>()->number, c.expected);
        EXPECT_EQ(labelOf(r), nullptr);  // bombs show no damage label
    }
}

// Pickups do not follow the runner's arithmetic: neither the subtracting bomb of 7 nor the halving
// one leaves them below zero.
TEST_F(RunnerTest, BombedPickupEndsAtZero) {
    RunningKey& key = makeRunner<RunningKey>({0, 0, 0});
    key.setRawType(-2);
    key.onBombHit(bombOf(scene, 7));
    EXPECT_EQ(key.value, 0);
    RunningStar& star = makeRunner<RunningStar>({1, 0, 0});
    star.onBombHit(bombOf(scene, -1));
    EXPECT_EQ(star.value, 0);
}

// NumberText holds the shortened text, NumberText1 the exact number, so 2345678 reads 2.3M on one
// and stays whole on the other.
TEST_F(RunnerTest, ShortNumberOnTheLabelAndFullNumberOnTheSprites) {
    const std::pair<double, const char*> cases[] = {{999, "999"}, {1500, "1.5K"}, {2345678, "2.3M"}};
    RunningBlock& r = makeRunner({0, 0, 0});
    for (const auto& [n, text] : cases) {
        r.setCount(n);
        EXPECT_EQ(r.value, n);
        EXPECT_EQ(r.node().find("NumberText")->render.text, text);
        EXPECT_EQ(r.node().find("NumberText1")->get<NumberText>()->number, n);
    }
}

TEST_F(RunnerTest, SetCountOnAKeyChangesNothing) {
    RunningKey& key = makeRunner<RunningKey>({0, 0, 0});
    // A text that setCount would never produce is put in first, so that any write to the label
    // would be noticed.
    key.node().find("NumberText")->render.text = "key";
    key.setCount(1500);
    EXPECT_EQ(key.value, 0);
    EXPECT_EQ(key.node().find("NumberText")->render.text, "key");
    EXPECT_EQ(key.node().find("NumberText1")->get<NumberText>()->number, 0);
}

TEST_F(RunnerTest, PickupsAreCollectedByABulletWithoutDamage) {
    RunningKey& key = makeRunner<RunningKey>({0, 0, 0});
    RunningStar& star = makeRunner<RunningStar>({1, 0, 0});
    RunningGift& gift = makeRunner<RunningGift>({2, 0, 0});
    // The bullet is used up, yet the value stays 0 and no label is made: a pickup has nothing to
    // lose.
    for (RunningBlock* p : std::initializer_list<RunningBlock*>{&key, &star, &gift}) {
        EXPECT_TRUE(p->onBulletHit(bulletOf(scene, 4)));
        EXPECT_EQ(p->value, 0);
        EXPECT_EQ(labelOf(*p), nullptr);
    }
    // A key or star already marked as hit lets bullets through.
    key.hasHitted = true;
    star.hasHitted = true;
    EXPECT_FALSE(key.onBulletHit(bulletOf(scene, 4)));
    EXPECT_FALSE(star.onBulletHit(bulletOf(scene, 4)));
    // The gift marks itself: its second bullet is not used up.
    EXPECT_TRUE(gift.hasHitted);
    EXPECT_FALSE(gift.onBulletHit(bulletOf(scene, 4)));
}

// GridPos is written row first, while the case and generateNormalPath take the column first:
// column 3 from row 7 begins at {6, 3}.
struct PathCase {
    int col;
    int fromRow;
    std::vector<GridPos> expected;
};

// The path starts one row below fromRow and includes row 0, so a start at row 0 or lower gives an
// empty path.
TEST_F(RunnerTest, NormalPathWalksStraightDownToRowZero) {
    const PathCase cases[] = {
        {3, 7, {{6, 3}, {5, 3}, {4, 3}, {3, 3}, {2, 3}, {1, 3}, {0, 3}}},
        {2, 1, {{0, 2}}},
        {5, 3, {{2, 5}, {1, 5}, {0, 5}}},
        {4, 0, {}},
        {4, -2, {}},
    };
    RunningBlock& r = makeRunner({0, 0, 0});
    for (const auto& c : cases) {
        r.setPath({{9, 9}});  // replaced, not appended to
        r.generateNormalPath(c.col, c.fromRow);
        EXPECT_EQ(r.getPath(), c.expected) << c.col << " from " << c.fromRow;
    }
    // Without a starting row the walk is the same as from row 7.
    r.generateNormalPath(3);
    EXPECT_EQ(r.getPath(), cases[0].expected);
}

// An empty path answers NO_POS, and removing from it does nothing, so a caller may do either
// without checking first.
TEST_F(RunnerTest, NextPosPeeksAndRemoveNextPosPops) {
    RunningBlock& r = makeRunner({0, 0, 0});
    EXPECT_EQ(r.getNextPos(), NO_POS);
    r.removeNextPos();
    EXPECT_TRUE(r.getPath().empty());

    r.generateNormalPath(1, 2);
    EXPECT_EQ(r.getNextPos(), (GridPos{1, 1}));
    EXPECT_EQ(r.getNextPos(), (GridPos{1, 1}));
    r.removeNextPos();
    EXPECT_EQ(r.getNextPos(), (GridPos{0, 1}));
    r.removeNextPos();
    EXPECT_EQ(r.getNextPos(), NO_POS);
}

TEST_F(RunnerTest, BossPathIsOneOfTheDrawnPatterns) {
    RunningBlock& r = makeRunner({0, 0, 0});
    // The stale step must be gone afterwards; a path that was appended to would match no pattern.
    r.setPath({{9, 9}});
    r.generateBossPath();
    bool found = false;
    // Any of the patterns is accepted, because the test does not fix which one is chosen.
    for (int p = 0; p < BOSS_PATH_PATTERN_COUNT; ++p) found = found || r.getPath() == bossPathPattern(p);
    EXPECT_TRUE(found);
}

TEST_F(RunnerTest, JumpEndsOnTheFrameThatReachesItsDuration) {
    RunningBlock& r = makeRunner({1, 0, 2});
    LogCapture cap;
    r.startJump({3, 0.5f, 0}, 0.3f);
    EXPECT_TRUE(cap.contains("startJump (3.00, 0.50, 0.00)"));
    // Two default steps fall short of 0.3 s and the third reaches it, so the jump ends on that
    // frame and not on the one after.
    frames(2);
    EXPECT_TRUE(r.jumping);
    frames(1);
    EXPECT_FALSE(r.jumping);
    EXPECT_NEAR(r.node().position().x, 3, 1e-5);
    EXPECT_NEAR(r.node().position().y, 0.5f, 1e-5);
    EXPECT_NEAR(r.node().position().z, 0, 1e-5);
    const Vec3 landed = r.node().position();
    frames(2);
    EXPECT_EQ(r.node().position(), landed);
    // The capture covers the two frames after landing as well, so a jump that went on running
    // would log this again.
    EXPECT_EQ(cap.count("jumping 0"), 1u);
}

TEST_F(RunnerTest, JumpArcRisesWithTheDepth) {
    RunningBlock& r = makeRunner({1, 0, 2});
    LogCapture cap;
    r.startJump({3, 0.5f, 0}, 0.3f);
    // One step of half the duration puts x and z midway, at 2 and 1. The height is 0.5 + 0.5 = 1,
    // above the landing height of 0.5, so the path is an arc and not a straight line.
    frames(1, 0.15f);  // halfway: h = 1
    EXPECT_TRUE(cap.contains("jumping 1"));
    EXPECT_NEAR(r.node().position().x, 2, 1e-5);
    EXPECT_NEAR(r.node().position().z, 1, 1e-5);
    EXPECT_NEAR(r.node().position().y, 0.5f + 0.5f * 1 * 1, 1e-5);
}

TEST_F(RunnerTest, JumpOfNoDurationLandsAtOnce) {
    RunningBlock& r = makeRunner({1, 0, 2});
    r.startJump({3, 0.5f, 0}, 0);
    frames(1);
    EXPECT_FALSE(r.jumping);
    const Vec3 p = r.node().position();
    // Progress worked out as elapsed time over a duration of 0 would be infinite or not a number
    // and would spoil the position for good.
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    EXPECT_NEAR(p.x, 3, 1e-5);
    EXPECT_NEAR(p.y, 0.5f, 1e-5);
}

TEST_F(RunnerTest, GiftShowsExactlyOneColourVariant) {
    RunningGift& gift = makeRunner<RunningGift>({0, 0, 0});
    // The variants are the children of a node named hopqua under the gift, and randomColor
    // switches between them.
    Node& variants = scene.createNode("hopqua", &gift.node());
    for (int i = 0; i < 3; ++i) scene.createNode("variant" + std::to_string(i), &variants);
    std::set<size_t> seen;
    // With equal chances, 60 draws miss one of three variants less than once in ten billion runs,
    // so the check for all three below does not fail by bad luck.
    for (int k = 0; k < 60; ++k) {
        gift.randomColor();
        int active = 0;
        for (size_t i = 0; i < variants.childCount(); ++i)
            if (variants.child(i)->activeSelf()) {
                ++active;
                seen.insert(i);
            }
        EXPECT_EQ(active, 1);
    }
    EXPECT_EQ(seen.size(), 3u);
}

// The runner is cloned while its own label is showing. The copy must start with no label and no
// open burst, or its hits would write over the original's text: -3 and -2 have to stay apart.
TEST_F(RunnerTest, ClonedRunnerMakesItsOwnLabel) {
    RunningBlock& r = makeRunner({0, 0, 0}, 10);
    r.onBulletHit(bulletOf(scene, 2));
    Node& copyNode = scene.clone(r.node(), nullptr);
    auto& copy = *copyNode.get<RunningBlock>();
    EXPECT_FALSE(copy.minusText);
    EXPECT_EQ(copy.minusTime, 0);
    copy.onBulletHit(bulletOf(scene, 3));
    ASSERT_TRUE(copy.minusText);
    EXPECT_NE(labelOf(copy), labelOf(r));
    EXPECT_EQ(labelOf(copy)->render.text, "-3");
    EXPECT_EQ(labelOf(r)->render.text, "-2");
}

TEST_F(RunnerTest, ToStringIsTheAbbreviationStep) {
    // The decimal is cut, not rounded: 1.999 gives 1.9K, where rounding would show 2K.
    EXPECT_EQ(RunningBlock::toString(1999, 1000, "K"), "1.9K");
    EXPECT_EQ(RunningBlock::toString(2345678, 1e6, "M"), "2.3M");
}

// End to end through scene.frame and physics: the RunningCube decides what a contact does.

TEST_F(RunnerTest, FlyingBulletIsUsedUpByTheRunnersCube) {
    RunningBlock& r = makeRunner({0, 0, 8}, 10);
    Node& bullet = makeBulletNode("Bullet", 4);
    NodeRef ref(bullet);
    bullet.get<BulletNumber>()->startFly({0, 0, 0}, 0);
    // A bullet covers about 2.5 units a default step, so six steps are more than enough for the 8
    // units to the runner.
    frames(6);
    EXPECT_FALSE(ref);
    EXPECT_EQ(r.value, 6);
    EXPECT_EQ(labelOf(r)->render.text, "-4");
}

TEST_F(RunnerTest, BulletStopsAtTheFirstRunnerOfItsColumn) {
    RunningBlock& front = makeRunner({0, 0, 4}, 10, "Front");
    RunningBlock& back = makeRunner({0, 0, 6}, 10, "Back");
    Node& bullet = makeBulletNode("Bullet", 4);
    bullet.get<BulletNumber>()->startFly({0, 0, 0}, 0);
    // Both cubes, at depths 4 and 6, lie within the single step, so the nearer one has to be met
    // first and the spent bullet must not reach the other in the same sweep.
    frames(1, 0.5f);  // one long step sweeps across both cubes
    EXPECT_EQ(front.value, 6);
    EXPECT_EQ(back.value, 10);
}

TEST_F(RunnerTest, SecondBulletFliesOnThroughAShotGift) {
    RunningGift& gift = makeRunner<RunningGift>({0, 0, 5});
    RunningBlock& behind = makeRunner({0, 0, 9}, 10);
    Node& first = makeBulletNode("First", 4);
    Node& second = makeBulletNode("Second", 3);
    NodeRef firstRef(first), secondRef(second);
    first.get<BulletNumber>()->startFly({0, 0, 0}, 0);
    // It starts one unit behind the first, so it comes to the gift second. The values 4 and 3
    // differ to show which bullet reached the runner: 10 - 3 = 7.
    second.get<BulletNumber>()->startFly({0, 0, -1}, 0);
    frames(3);  // both have crossed the gift by now
    EXPECT_FALSE(firstRef);
    EXPECT_TRUE(secondRef);
    EXPECT_TRUE(gift.hasHitted);
    frames(3);
    EXPECT_FALSE(secondRef);
    EXPECT_EQ(behind.value, 7);
}

TEST_F(RunnerTest, FallingBombIsSpentOnTheRunner) {
    RunningBlock& r = makeRunner({2, 0, 3}, 9);
    Node& bomb = scene.createNode("Bomb");
    bomb.add<BombObject>().value = -1;
    bomb.addCollider(BoxCollider{{0, 0, 0}, {0.3f, 0.3f, 0.3f}, true});
    bomb.addBody(RigidBody{{0, -10, 0}, false});
    // From a height of 4 at 10 a second the bomb is down within about 0.4 s. Its -1 halves the 9
    // to 4.
    bomb.setPosition({2, 4, 3});
    NodeRef ref(bomb);
    frames(6);
    EXPECT_FALSE(ref);
    EXPECT_EQ(r.value, 4);
}

}  // namespace
}  // namespace mv::test
