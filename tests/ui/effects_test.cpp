/*
 * Steps scenes by hand with fixed frame times and checks what the visual components do to node
 * positions, scales, colours and text. Each test builds a small node tree, adds the component,
 * starts the scene where the component needs it, then compares exact or near values after a known
 * number of frames. Clones and node references matter as much as the curves: effects must act on
 * their own children and may remove their own node. Button presses are driven by direct calls and
 * need no frames.
 */
#include "ui/effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>

#include "anim/own_animation_formular.h"
#include "platform/scene.h"

namespace mv::test {
namespace {

// A power of two, so adding up frame times gives exact floats and the tests can predict on which
// frame something ends.
constexpr float DT = 1.0f / 64.0f;

void run(Scene& scene, float seconds) {
    // Rounds to whole frames: 0.75 s is exactly 48 frames, while 1.2 s becomes 77, slightly more
    // than asked.
    const int frames = static_cast<int>(std::lround(seconds / DT));
    for (int i = 0; i < frames; ++i) scene.frame(DT);
}

// ---- BrokenEffect ----

class BrokenEffectTest : public ::testing::Test {
  protected:
    Scene scene{3};

    // A template of `fragments` cubes, cloned the way the board spawns the effect.
    BrokenEffect& spawn(int fragments) {
        Node& tmpl = scene.createNode("Broken");
        for (int i = 0; i < fragments; ++i) scene.createNode("Cube" + std::to_string(i), &tmpl);
        // Added after the cubes exist, because the component collects its node's children when the
        // scene starts.
        tmpl.add<BrokenEffect>();
        scene.start();  // the template has gathered its own cubes; a clone must not keep them
        tmpl.setActive(false);
        Node& n = scene.clone(tmpl);
        // The template was switched off before cloning, so the clone is switched on explicitly.
        n.setActive(true);
        return *n.get<BrokenEffect>();
    }
};

TEST_F(BrokenEffectTest, CollectsItsOwnChildrenWithTargetsInTheUnitSquare) {
    BrokenEffect& fx = spawn(6);
    ASSERT_EQ(fx.listCube.size(), 6u);
    ASSERT_EQ(fx.listTargetJump.size(), 6u);
    for (size_t j = 0; j < 6; ++j) {
        EXPECT_EQ(fx.listCube[j].get(), fx.node().child(j));  // the clone's cubes, not the template's
        const Vec3 t = fx.listTargetJump[j];
        EXPECT_LE(std::fabs(t.x), 1.0f);
        // Targets lie on the ground plane. Only x and z are spread, each between -1 and 1.
        EXPECT_EQ(t.y, 0.0f);
        EXPECT_LE(std::fabs(t.z), 1.0f);
    }
    EXPECT_NE(fx.listTargetJump[0], fx.listTargetJump[1]);
    EXPECT_EQ(fx.fromJump, Vec3(0, 1, 0));
}

TEST_F(BrokenEffectTest, IdleUntilStarted) {
    BrokenEffect& fx = spawn(2);
    fx.node().child(0)->setLocalPosition({5, 5, 5});
    // Three seconds is well beyond the life of a started effect, so an effect that began by itself
    // would have moved the cube or removed the node by now.
    run(scene, 3.0f);
    EXPECT_EQ(fx.node().child(0)->localPosition(), Vec3(5, 5, 5));
}

TEST_F(BrokenEffectTest, FragmentsFallWithTheBounceAndLandOnTheirTargets) {
    BrokenEffect& fx = spawn(3);
    fx.startEffect();
    scene.frame(DT);
    Node* cube = fx.node().child(0);
    const Vec3 target = fx.listTargetJump[0];
    // Progress after one frame of the 0.75 s flight, about 0.021. The sideways movement is linear
    // in it, while the height drops from 1 along the bounce curve.
    const float p = DT / 0.75f;
    EXPECT_NEAR(cube->localPosition().x, target.x * p, 1e-6f);
    EXPECT_NEAR(cube->localPosition().y, 1.0f - OwnAnimationFormular::ft(p, 3), 1e-6f);
    // 48 more frames after the first make 49, one beyond the end of the flight, so progress has to
    // stop at 1 instead of overshooting.
    run(scene, 0.75f);
    for (size_t j = 0; j < 3; ++j) {
        const Vec3 pos = fx.node().child(j)->localPosition();
        const Vec3 t = fx.listTargetJump[j];
        EXPECT_NEAR(pos.x, t.x, 1e-5f);
        EXPECT_NEAR(pos.y, 0.0f, 1e-5f);
        EXPECT_NEAR(pos.z, t.z, 1e-5f);
    }
    // Resting, not creeping on, until it is gone.
    const Vec3 rest = cube->localPosition();
    // Brings the total to about 1.02 s, still before the effect removes itself, so the cube
    // pointer is valid.
    run(scene, 0.25f);
    EXPECT_EQ(cube->localPosition(), rest);
}

TEST_F(BrokenEffectTest, SmallVariantShrinksFragmentsAndFliesFortyPercent) {
    BrokenEffect& fx = spawn(4);
    fx.node().child(1)->setLocalScale({2, 2, 2});
    fx.startEffectSmall();
    EXPECT_TRUE(fx.isSmall);
    // The scale is multiplied by 0.8, not set to it: a cube at 1 becomes 0.8 and one at 2 becomes
    // 1.6.
    EXPECT_NEAR(fx.node().child(0)->localScale().x, 0.8f, 1e-6f);
    EXPECT_NEAR(fx.node().child(1)->localScale().y, 1.6f, 1e-6f);
    // Long enough for the flight to end, short enough for the node still to exist.
    run(scene, 1.0f);
    for (size_t j = 0; j < 4; ++j) {
        const Vec3 pos = fx.node().child(j)->localPosition();
        EXPECT_NEAR(pos.x, 0.4f * fx.listTargetJump[j].x, 1e-5f);
        EXPECT_NEAR(pos.z, 0.4f * fx.listTargetJump[j].z, 1e-5f);
    }
    // A normal start afterwards flies the full distance.
    fx.startEffect();
    EXPECT_FALSE(fx.isSmall);
}

TEST_F(BrokenEffectTest, WithoutFragmentsItRemovesItselfAboutOneAndAQuarterSecondsLater) {
    BrokenEffect& fx = spawn(0);
    // A NodeRef turns false once its node is destroyed. After that fx dangles, so the checks use
    // the reference alone.
    const NodeRef ref = &fx.node();
    fx.startEffect();
    // 77 frames are about 1.203 s and the 6 that follow reach about 1.297 s, so the removal must
    // fall between the two.
    run(scene, 1.2f);
    EXPECT_TRUE(ref);
    run(scene, 0.1f);
    EXPECT_FALSE(ref);
}

TEST_F(BrokenEffectTest, EaseOutBounceIsTheSharedCurve) {
    // The samples include both ends and 0.36363637, which is 1/2.75, where the first arc of the
    // bounce meets the second.
    for (float x : {0.0f, 0.2f, 0.36363637f, 0.5f, 0.8f, 0.95f, 1.0f})
        EXPECT_EQ(BrokenEffect::easeOutBounce(x),
                  OwnAnimationFormular::ft(x, OwnAnimationFormular::EASE_OUTBOUNCE));
}

TEST_F(BrokenEffectTest, ZeroDurationEndsAtOnceWithoutDividingByZero) {
    BrokenEffect& fx = spawn(1);
    fx.duration = 0;
    fx.startEffect();
    scene.frame(DT);
    const Vec3 pos = fx.node().child(0)->localPosition();
    // Dividing the elapsed time by a duration of 0 would give infinity or NaN, which would then
    // spread into the position.
    EXPECT_TRUE(std::isfinite(pos.x) && std::isfinite(pos.y) && std::isfinite(pos.z));
    EXPECT_NEAR(pos.x, fx.listTargetJump[0].x, 1e-6f);
}

// ---- SmokeBeforeImage ----

TEST(SmokeBeforeImageTest, PictureFadesInLinearlyBehindTheSmoke) {
    Scene scene;
    Node& n = scene.createNode("Smoke");
    Node& image = scene.createNode("Image", &n);
    image.render.color = {0.2f, 0.4f, 0.6f, 1.0f};
    Node& effect = scene.createNode("Effect", &n);
    // Starts switched off so that the test can see the component turn it on.
    effect.setActive(false);
    auto& smoke = n.add<SmokeBeforeImage>();
    scene.start();
    EXPECT_EQ(smoke.image.get(), &image);
    EXPECT_TRUE(image.activeSelf());
    EXPECT_TRUE(effect.activeSelf());
    // Only alpha is cleared; the picture's own red, green and blue must survive the fade.
    EXPECT_EQ(image.render.color, (Color{0.2f, 0.4f, 0.6f, 0.0f}));
    EXPECT_EQ(smoke.duration, 5.5f);

    // Half of the 5.5 s fade, so alpha is 0.5. The next 3 s go past the end and alpha must stay at
    // exactly 1.
    run(scene, 2.75f);
    EXPECT_NEAR(image.render.color.a, 0.5f, 1e-4f);
    EXPECT_EQ(image.render.color.r, 0.2f);
    run(scene, 3.0f);
    EXPECT_EQ(image.render.color.a, 1.0f);
    EXPECT_TRUE(effect.activeSelf());

    // Restarts the fade with a new length. Alpha drops to 0 at once, before any frame runs.
    smoke.showIn(1.0f);
    EXPECT_EQ(image.render.color.a, 0.0f);
    run(scene, 0.25f);
    EXPECT_NEAR(image.render.color.a, 0.25f, 1e-4f);
    // With zero length the picture is fully visible immediately, without a frame and without a
    // division by the duration.
    smoke.showIn(0.0f);
    EXPECT_EQ(image.render.color.a, 1.0f);
}

// ---- LandScape ----

TEST(LandScapeTest, LaysSevenBySevenRunTilesAndTwoRowsOfShootTiles) {
    Scene scene;
    Node& templates = scene.createNode("Templates");
    templates.setActive(false);
    Node& runTile = scene.createNode("RunTile", &templates);
    Node& shootTile = scene.createNode("ShootTile", &templates);
    // The templates are inactive themselves as well as through their parent, so each laid tile has
    // to be activated.
    runTile.setActive(false);
    shootTile.setActive(false);
    Node& land = scene.createNode("LandScape");
    // Moved off the origin so that the checks below prove the tiles are placed relative to their
    // ground.
    land.setPosition({0, -0.5f, 2});
    Node& runGround = scene.createNode("RunningGround", &land);
    Node& shootGround = scene.createNode("ShootingGround", &land);
    auto& ls = land.add<LandScape>();
    // Both templates must be set before start, which lays the tiles.
    ls.runBlockTemplate = runTile;
    ls.shootBlockTemplate = shootTile;
    scene.start();

    auto cells = [](const Node& ground) {
        std::set<std::pair<float, float>> out;
        for (const auto& t : ground.children()) {
            EXPECT_TRUE(t->activeSelf());
            EXPECT_EQ(t->localPosition().y, 0.0f);
            // The set merges tiles at the same spot, so a set as large as the child count proves
            // that no two overlap.
            out.insert({t->localPosition().x, t->localPosition().z});
        }
        return out;
    };
    ASSERT_EQ(runGround.childCount(), 49u);
    ASSERT_EQ(shootGround.childCount(), 14u);
    const auto run = cells(runGround);
    const auto shoot = cells(shootGround);
    EXPECT_EQ(run.size(), 49u);
    EXPECT_EQ(shoot.size(), 14u);
    for (int c = -3; c <= 3; ++c) {
        // Exact float lookups work because whole numbers and halves are represented exactly.
        for (int r = 0; r < 7; ++r) EXPECT_TRUE(run.count({float(c), float(r)})) << c << "," << r;
        EXPECT_TRUE(shoot.count({float(c), -0.5f})) << c;
        EXPECT_TRUE(shoot.count({float(c), 0.5f})) << c;
    }
    for (const auto& [x, z] : run) EXPECT_LE(std::fabs(x), 3.0f);
    EXPECT_EQ(runGround.child(0)->name, "RunTile(Clone)");
    EXPECT_EQ(shootGround.child(0)->name, "ShootTile(Clone)");
}

// ---- Button3D ----

class Button3DTest : public ::testing::Test {
  protected:
    Scene scene;
    // These references are initialised in declaration order, so the scene must stay above the
    // nodes and the nodes above the component.
    Node& holder = scene.createNode("Holder");
    Node& button = scene.createNode("Button", &holder);
    Button3D& b = button.add<Button3D>();
    std::vector<int> calls;

    void SetUp() override {
        holder.setLocalPosition({1, 2, 3});
        button.setLocalPosition({0.5f, 0.25f, 0});
        b.pressY = 0.1f;
        // Both offsets are subtracted: y goes from 0.25 to 0.15, and the negative pressZ moves z
        // from 0 to 0.05.
        b.pressZ = -0.05f;
        b.listEvent = {[this] { calls.push_back(1); }, [this] { calls.push_back(2); }};
    }
};

TEST_F(Button3DTest, PressSinksAndClickRunsTheCallbacksInOrder) {
    b.press();
    EXPECT_EQ(button.localPosition(), Vec3(0.5f, 0.25f - 0.1f, 0.05f));
    EXPECT_TRUE(calls.empty());
    b.click();
    EXPECT_EQ(button.localPosition(), Vec3(0.5f, 0.25f, 0));
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
}

TEST_F(Button3DTest, DraggedOffBeforeReleaseReturnsWithoutCallbacks) {
    b.press();
    b.release();
    EXPECT_EQ(button.localPosition(), Vec3(0.5f, 0.25f, 0));
    EXPECT_TRUE(calls.empty());
    // Releasing again, or without a press, does not move it.
    button.setLocalPosition({4, 4, 4});
    b.release();
    EXPECT_EQ(button.localPosition(), Vec3(4, 4, 4));
}

TEST_F(Button3DTest, PressParentMovesTheParent) {
    b.pressParent = true;
    b.press();
    // Compared by distance because 2 - 0.1 and 3 + 0.05 are rounded in float.
    EXPECT_LT(glm::length(holder.localPosition() - Vec3(1, 1.9f, 3.05f)), 1e-6f);
    EXPECT_EQ(button.localPosition(), Vec3(0.5f, 0.25f, 0));
    b.press();  // a second press while down keeps the rest position
    b.click();
    EXPECT_EQ(holder.localPosition(), Vec3(1, 2, 3));
    // Two presses and one click run each of the two callbacks once.
    EXPECT_EQ(calls.size(), 2u);
}

// ---- FPSShow ----

TEST(FPSShowTest, ShowsTheRoundedUpRateOfTheSmoothedFrameTime) {
    Scene scene;
    Node& n = scene.createNode("FPS");
    Node& text = scene.createNode("FpsText", &n);
    text.render.shape = Shape::Text;
    auto& fps = n.add<FPSShow>();
    fps.fpsText = text;
    scene.frame(0.0f);  // a paused frame: nothing to show yet, and no division by zero
    EXPECT_EQ(text.render.text, "");
    scene.frame(0.1f);
    // The smoothed time moves a tenth of the way to each new frame time: from 0 towards 0.1 gives
    // 0.01, shown as 1 / 0.01 = 100.
    EXPECT_NEAR(fps.deltaTime, 0.01f, 1e-7f);
    EXPECT_EQ(text.render.text, "100");
    for (int i = 0; i < 400; ++i) scene.frame(0.25f);
    EXPECT_NEAR(fps.deltaTime, 0.25f, 1e-6f);
    // The smoothed time may settle a hair below 0.25, where the rate is just over 4 and rounds up
    // to 5.
    EXPECT_TRUE(text.render.text == "4" || text.render.text == "5") << text.render.text;
    // The gap of 0.2 to the new frame time shrinks by 0.9 per frame: after five frames the
    // smoothed time is about 0.168, a rate just under 6.
    for (int i = 0; i < 5; ++i) scene.frame(0.05f);
    // Smoothed: five 20 fps frames after 4 fps leave the display far below 20.
    EXPECT_LT(std::stoi(text.render.text), 10);
}

}  // namespace
}  // namespace mv::test
