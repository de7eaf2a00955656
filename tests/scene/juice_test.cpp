// The game's feedback effects: they play, they end where they started, and they leave the game alone
// (the scene's random generator, the camera the game uses, colliders).
#include <gtest/gtest.h>

#include "render/offscreen.h"
#include "scene/looks.h"
#include "support/game_fixture.h"
#include "ui/juice.h"
#include "ui/popups.h"
#include "ui/settings_popup.h"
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
    // A finger's tap routed to the buttons first, as the game's loop does.
    UiEventSystem events;
    void tapButtons(Vec2 at) {
        for (TouchPhase phase : {TouchPhase::Began, TouchPhase::Ended})
            frame(events.route(*scene, touch(phase, at)));
        frame();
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
    for (const Case c : {Case{500, true, ""}, Case{120, false, "need 80 stars"},
                         Case{0, false, "need 200 stars"}, Case{200, true, ""}}) {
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

// What a closing popup leaves behind: its picture, with no behaviour of the popup's in it.
bool onlyPicture(const Node& n, bool root = true) {
    if (n.behaviours().size() != (root ? 1u : 0u)) return false;
    if (root && !n.get<PopupExit>()) return false;
    for (const NodePtr& c : n.children())
        if (!onlyPicture(*c, false)) return false;
    return true;
}

TEST_F(Juice, AClosedPopupScalesOutAsAPictureThatTakesNoInputAndGoes) {
    startGame();
    clearBoard();
    ui->showWiningPopup(false);
    frames(0.5f);
    Node& popup = *ui->popupWining.get();
    const Vec3 collectAt = popup.find("CollectButton/Collect")->position();
    const Node& collectPopup = ui->collectPopup->node();
    ASSERT_FALSE(collectPopup.activeSelf());

    ui->hideAllPopup();
    EXPECT_FALSE(popup.activeInHierarchy());  // the popup's logic is gone at once
    Node* picture = popup.get<PopupMotion>()->closing();
    ASSERT_NE(picture, nullptr);
    EXPECT_TRUE(picture->activeInHierarchy());
    EXPECT_TRUE(onlyPicture(*picture));
    // It shows what the popup showed, the button included, and nothing that was hidden.
    EXPECT_NE(picture->find("CollectButton/Collect/Label"), nullptr);
    EXPECT_EQ(picture->find("HasAdsLayout"), nullptr);
    for (UiButton* b : UiEventSystem::activeButtons(*scene)) EXPECT_FALSE(b->node().isDescendantOf(*picture));

    const ArgbImage closing = renderToImage(*scene, 720, 1280);
    // A press where the button shows during the close reaches nothing.
    tapButtons({collectAt.x, collectAt.y});
    EXPECT_FALSE(collectPopup.activeSelf());
    EXPECT_FALSE(board->lockingAlone);

    // It shrinks and its backdrop fades, frame by frame, until it is gone.
    float lastScale = 2, lastDim = 2;
    int shown = 0;
    NodeRef ref(picture);
    for (; ref.get() && shown < 60; ++shown) {
        Node& p = *ref.get();
        const float dim = p.find("Dim")->render.color.a;
        EXPECT_LT(dim, lastDim);
        if (shown > 3) {
            EXPECT_LT(p.render.drawScale.x, lastScale);
        }
        lastScale = p.render.drawScale.x;
        lastDim = dim;
        frame();
    }
    EXPECT_EQ(ref.get(), nullptr);
    EXPECT_LT(lastScale, 0.8f);
    EXPECT_LT(lastDim, 0.1f);
    EXPECT_LE(shown, static_cast<int>(popup.get<PopupMotion>()->outTime / dt) + 1);
    EXPECT_EQ(popup.get<PopupMotion>()->closing(), nullptr);
    // The picture was drawn: the panel showed where the board shows now.
    const ArgbImage after = renderToImage(*scene, 720, 1280);
    int differ = 0;
    for (int y = 500; y < 780; y += 10)
        for (int x = 200; x < 520; x += 10)
            differ += closing.pixels[static_cast<size_t>(y * 720 + x)] !=
                      after.pixels[static_cast<size_t>(y * 720 + x)];
    EXPECT_GT(differ, 500);

    // The same press on the open popup is heard: it was where the button is.
    ui->showWiningPopup(false);
    frames(0.5f);
    tapButtons({collectAt.x, collectAt.y});
    EXPECT_TRUE(collectPopup.activeSelf());
}

TEST_F(Juice, APopupOpenedWhileOneClosesScalesInAndOneReopenedDropsItsPicture) {
    startGame();
    clearBoard();
    ui->showWiningPopup(false);
    frames(0.5f);
    Node& wining = *ui->popupWining.get();
    Node& revive = *ui->popupRevive.get();
    ui->hideAllPopup();
    NodeRef winPicture(wining.get<PopupMotion>()->closing());
    ASSERT_NE(winPicture.get(), nullptr);
    frame();
    ui->showRevive();
    frame();
    EXPECT_LT(revive.render.drawScale.x, 0.95f);
    EXPECT_NE(winPicture.get(), nullptr);  // both at once
    frames(0.5f);
    EXPECT_NEAR(revive.render.drawScale.x, 1.0f, 1e-4f);
    EXPECT_GT(revive.find("Dim")->render.color.a, 0.5f);
    EXPECT_EQ(winPicture.get(), nullptr);

    // Closed and opened again at once: the popup scales in, its old picture goes this frame.
    ui->hideRevive();
    NodeRef revivePicture(revive.get<PopupMotion>()->closing());
    ASSERT_NE(revivePicture.get(), nullptr);
    ui->showRevive();
    EXPECT_FALSE(revivePicture.get() && revivePicture.get()->activeInHierarchy());
    frame();
    EXPECT_EQ(revivePicture.get(), nullptr);
    frames(0.5f);
    EXPECT_NEAR(revive.render.drawScale.x, 1.0f, 1e-4f);
    EXPECT_EQ(revive.get<PopupMotion>()->closing(), nullptr);
}

TEST_F(Juice, APopupDestroyedOrGoingWithItsSceneLeavesNoPicture) {
    startGame();
    clearBoard();
    ui->showWiningPopup(false);
    ui->showRevive();
    frames(0.5f);
    Node& wining = *ui->popupWining.get();
    const size_t nodes = scene->nodeCount();
    scene->destroy(wining);
    frame();
    EXPECT_EQ(ui->popupWining.get(), nullptr);
    EXPECT_LT(scene->nodeCount(), nodes);
    EXPECT_EQ(scene->root().find("PopupWiningClosing"), nullptr);
    scene.reset();  // the open revive popup goes with the scene
}

TEST_F(Juice, TheSettingsPopupScalesInAndOutOverTheHeldGame) {
    startGame();
    clearBoard();
    Node& panel = *scene->find("ScreenLayer/LayoutPopup/PopupSettings");
    auto* settings = scene->find("ScreenLayer/Settings")->get<SettingsPopup>();
    settings->open();
    frame();
    EXPECT_LT(panel.render.drawScale.x, 0.95f);
    frames(0.5f);
    EXPECT_EQ(scene->timeScale, 0.0f);  // the game is held, the popup still moved
    EXPECT_NEAR(panel.render.drawScale.x, 1.0f, 1e-4f);
    EXPECT_NEAR(panel.find("Backdrop")->render.color.a, 0.55f, 1e-4f);
    settings->close();
    NodeRef picture(panel.get<PopupMotion>()->closing());
    ASSERT_NE(picture.get(), nullptr);
    frames(0.5f);
    EXPECT_EQ(picture.get(), nullptr);
}

}  // namespace
}  // namespace mv
