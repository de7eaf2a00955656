// The game's feedback effects: they play, they end where they started, and they leave the game alone
// (the scene's random generator, the camera the game uses, colliders).
#include <gtest/gtest.h>

#include "scene/looks.h"
#include "support/game_fixture.h"
#include "ui/juice.h"
#include "ui/ui_button.h"

namespace mv {
namespace {

using testing::GameFixture;

class Juice : public GameFixture {
  protected:
    Node& spawn(const char* templateName, Vec3 at) {
        Node* t = scene->find("Templates")->find(templateName);
        EXPECT_NE(t, nullptr) << templateName;
        Node& fx = scene->clone(*t, nullptr);
        fx.setPosition(at);
        fx.setActive(true);
        return fx;
    }
};

TEST_F(Juice, EffectsDrawNothingFromTheScenesRandomGenerator) {
    startGame();
    clearBoard();
    Random before = scene->random();
    for (const char* name : {"MergeBurst", "BombEffect", "BossDefeatEffect", "Confetti"})
        spawn(name, {0, 1, 3});
    frames(0.5f);
    EXPECT_EQ(scene->random().nextU32(), before.nextU32());
}

TEST_F(Juice, ABombShakesOnlyThePictureAndStopsShaking) {
    startGame();
    clearBoard();
    const Vec3 probe(1, 0, 4);
    const Vec3 still = scene->camera().worldToScreenPoint(probe);
    scene->cameraShakeEnabled = true;
    spawn("BombEffect", {0, 1, 3});
    frames(0.1f);
    const Vec2 shake = scene->camera().drawShake;
    EXPECT_GT(std::abs(shake.x) + std::abs(shake.y), 0.5f);
    const Vec3 during = scene->camera().worldToScreenPoint(probe);
    EXPECT_EQ(during, still);  // touches and the game see the camera standing still
    frames(1.0f);
    EXPECT_EQ(scene->camera().drawShake, Vec2(0, 0));

    // With the switch off a bomb does not shake.
    scene->cameraShakeEnabled = false;
    spawn("BombEffect", {0, 1, 3});
    frames(0.1f);
    EXPECT_EQ(scene->camera().drawShake, Vec2(0, 0));
}

TEST_F(Juice, BurstsFadeAndRemoveThemselves) {
    startGame();
    clearBoard();
    Node& fx = spawn("MergeBurst", {0, 1, 3});
    const NodeRef ref(&fx);
    frame();
    ASSERT_GT(fx.children().size(), 1u);
    frames(1.0f);
    EXPECT_FALSE(ref);
}

TEST_F(Juice, AMergePopsTheNewShooterAndSettlesBackToItsSize) {
    startGame();
    clearBoard();
    putShooter(1, 0, 2);
    putShooter(1, 0, 3);
    frame();
    drag(GridPos{0, 2}, GridPos{0, 3});
    ShootingBlock* merged = board->shooterAt(0, 3);
    ASSERT_NE(merged, nullptr);
    Node& body = *merged->node().find("TouchCube");
    const Vec3 collider = body.collider()->size;
    bool popped = false, burst = false;
    for (int i = 0; i < 30; ++i) {
        frame();
        popped |= body.render.drawScale != Vec3(1, 1, 1) && body.render.flash > 0;
        for (const auto& n : scene->root().children()) burst |= n->name.starts_with("MergeBurst");
    }
    EXPECT_TRUE(popped);
    EXPECT_TRUE(burst);
    EXPECT_EQ(body.collider()->size, collider);  // only the picture squashes
    EXPECT_EQ(body.render.drawScale, Vec3(1, 1, 1));
    EXPECT_EQ(body.render.flash, 0.0f);
}

TEST_F(Juice, AHitRunnerFlashesAndSettles) {
    startGame();
    clearBoard();
    RunningBlock* r = putRunner(3, 3, 50, 1);
    frame();
    Node& cube = *r->node().find("Cube");
    r->minusTime += 1;  // what a bullet's hit does to the damage label's count
    frame();
    EXPECT_GT(cube.render.flash, 0.1f);
    EXPECT_LT(cube.render.drawScale.y, 1.0f);
    frames(0.5f);
    EXPECT_EQ(cube.render.flash, 0.0f);
    EXPECT_EQ(cube.render.drawScale, Vec3(1, 1, 1));
}

TEST_F(Juice, BoostersLookDisabledWithTheMissingStarsAndSinkWhenHeld) {
    startGame();
    clearBoard();
    Node& bomb = *ui->buttonBomb.get();
    auto* look = bomb.get<ButtonLook>();
    ASSERT_NE(look, nullptr);
    Node& face = *bomb.find("Face");
    Node& missing = *bomb.find("Missing");
    struct Case {
        int stars;
        bool affordable;
        const char* text;
    };
    Color full;
    for (const Case c : {Case{500, true, ""}, Case{120, false, "+80 stars needed"},
                         Case{0, false, "+200 stars needed"}, Case{200, true, ""}}) {
        board->star = c.stars;
        frame();
        EXPECT_EQ(look->affordable(), c.affordable) << c.stars;
        EXPECT_EQ(missing.activeSelf(), !c.affordable) << c.stars;
        if (!c.affordable) {
            EXPECT_EQ(missing.render.text, c.text);
        }
        if (c.stars == 500) full = face.render.color;
        if (!c.affordable) {
            EXPECT_NE(face.render.color, full) << c.stars;
        }
        if (c.stars == 200) {
            EXPECT_EQ(face.render.color, full);
        }
    }
    bomb.get<UiButton>()->pressedDown = true;
    frame();
    EXPECT_LT(face.render.drawOffset.y, 0.0f);
    bomb.get<UiButton>()->pressedDown = false;
    frame();
    EXPECT_EQ(face.render.drawOffset, Vec3(0, 0, 0));
}

TEST_F(Juice, PopupsScaleInOverADimmedBackdropAndEndAtTheirOwnSize) {
    startGame();
    clearBoard();
    ui->showWiningPopup(false);
    frame();
    Node& popup = *ui->popupWining.get();
    Node& dim = *popup.find("Dim");
    EXPECT_LT(popup.render.drawScale.x, 0.95f);
    frames(0.5f);
    EXPECT_NEAR(popup.render.drawScale.x, 1.0f, 1e-4f);
    EXPECT_GT(dim.render.color.a, 0.5f);
    // The buttons are where they are clicked.
    Node* collect = popup.find("CollectButton/Collect");
    ASSERT_NE(collect, nullptr);
    EXPECT_NEAR(glm::length(collect->render.drawOffset), 0.0f, 1e-3f);
}

}  // namespace
}  // namespace mv
