// The scene content keeps the contract the game relies on.
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "board/board_manager.h"
#include "pieces/shooting_block.h"
#include "platform/preferences.h"
#include "scene/game_scene.h"
#include "scene/looks.h"
#include "ui/ui_button.h"
#include "ui/ui_manager.h"

namespace mv {
namespace {

// Builds the whole game scene over an in-memory preference store and checks what the board and the
// UI count on: node paths, child counts, wired references, and how the booster buttons and the
// waiting shooter move. SetUp builds the scene but does not start it, so the structure tests look
// at it as built. Tests of behaviour call scene.start() themselves and, where motion matters, step
// it by hand at 1/60 s a frame.
class GameSceneTest : public ::testing::Test {
  protected:
    // Declared before the scene, which holds a pointer to it: members are destroyed in reverse
    // order, so the store outlives the scene.
    MemoryPreferences prefs;
    Scene scene;
    BoardManager* board = nullptr;
    void SetUp() override {
        scene.preferences = &prefs;
        board = &buildGameScene(scene);
    }
};

TEST_F(GameSceneTest, TemplateNamesAreNoPrefixesOfOneAnother) {
    // The runner cache finds a template's clones by name prefix.
    const Node* templates = scene.find("Templates");
    ASSERT_NE(templates, nullptr);
    // Each pair comes up in both orders, so one prefix check per step is enough: "Key" beside
    // "KeyBig" fails when a is "Key". Nodes are compared by pointer, so two templates with equal
    // names fail as well.
    for (const auto& a : templates->children())
        for (const auto& b : templates->children())
            if (a != b) {
                EXPECT_FALSE(b->name.starts_with(a->name)) << a->name << " / " << b->name;
            }
}

TEST_F(GameSceneTest, TheBoardFindsEveryNodeItLooksUp) {
    Node& n = board->node();
    for (const char* path :
         {"Base/StartSlot", "Base/ShootingSlots", "Base/RunGround", "RunningBlockContainer", "LineContainer",
          "TutorialContainer", "Template/StartSlot"})
        EXPECT_NE(n.find(path), nullptr) << path;
    EXPECT_EQ(n.find("Base/ShootingSlots")->childCount(), 2u);
    for (int i = 1; i <= 7; ++i)
        EXPECT_EQ(n.find("Base/RunGround/Row" + std::to_string(i))->childCount(), 7u);
    EXPECT_NE(board->runningBlockCache(), nullptr);
    // Templates and references the game clones or moves.
    for (const NodeRef* ref :
         {&board->shooterTemplate,       &board->runnerTemplate,       &board->runnerBossTemplate,
          &board->runnerBigBossTemplate, &board->keyTemplate,          &board->starTemplate,
          &board->giftTemplate,          &board->brokenTemplate,       &board->bossDefeatEffectTemplate,
          &board->hitEffectTemplate,     &board->bombEffectTemplate,   &board->jumpEffectTemplate,
          &board->bombTemplate,          &board->lineTemplate,         &board->iconPlusTemplate,
          &board->tutorialHand,          &board->suggestTextContainer, &board->rectangleCanmove,
          &board->starIconOnBoard,       &board->bombButton,           &board->suggestbombButton})
        EXPECT_TRUE(*ref);
    EXPECT_NE(board->shooterTemplate->find("TouchCube"), nullptr);
    EXPECT_NE(board->shooterTemplate->find("Container/gun1big"), nullptr);
    EXPECT_NE(board->giftTemplate->find("hopqua"), nullptr);
    EXPECT_NE(board->keyTemplate->find("Glass"), nullptr);
    EXPECT_NE(board->iconPlusTemplate->find("Rectange"), nullptr);
    EXPECT_NE(board->suggestTextContainer->find("BoardText"), nullptr);
}

TEST_F(GameSceneTest, TheHudIsWired) {
    UIManager* ui = board->ui.get();
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(ui->alerts.size(), 7u);
    EXPECT_NE(ui->popupWining->find("HasAdsLayout"), nullptr);
    EXPECT_NE(ui->popupWining->find("CollectButton"), nullptr);
    for (const NodeRef* ref : {&ui->popupWining, &ui->popupRevive, &ui->popupGameOver})
        EXPECT_EQ((*ref)->parent(), ui->layoutPopup.get());
    EXPECT_TRUE(ui->collectPopup);
    EXPECT_TRUE(ui->currentLevel && ui->nextLevel && ui->currentStep && ui->currentStar &&
                ui->currentKeyNeeded);
}

TEST_F(GameSceneTest, BoosterButtonsStartHiddenAndAreClickableWhereTheyShow) {
    scene.start();
    UIManager* ui = board->ui.get();
    ui->showButtonBomb();
    // No frame runs between the call and this reading, so showing has to put the button in place
    // at once.
    const Vec3 s = scene.camera().worldToScreenPoint(ui->buttonBomb->position());
    EXPECT_GT(s.y, 0.0f);  // on screen
    EXPECT_EQ(UiEventSystem::buttonAt(scene, {s.x, s.y}), ui->buttonBomb->get<UiButton>());
    ui->hideButtonBomb();
    // Half a unit above the button's centre is tested, so being only just past the edge with its
    // middle is not enough.
    const Vec3 h = scene.camera().worldToScreenPoint(ui->buttonBomb->position() + Vec3(0, 0.5f, 0));
    EXPECT_LT(h.y, 0.0f);  // off the bottom of the screen
}

TEST_F(GameSceneTest, TheWaitingShooterBobsAndStopsWhenPlaced) {
    // Stored before start(), so that anything the start reads from the preferences already sees
    // them.
    prefs.setInt("playTime", 1);
    prefs.setInt("finishTutorial", 1);
    scene.start();
    ShootingBlock* waiting = board->preShooterBlock();
    ASSERT_NE(waiting, nullptr);
    Node* container = waiting->node().find("Container");
    ASSERT_TRUE(container->render.animatorEnabled);
    float highest = 0;
    // One second of frames. With the 1.2 s period and 0.08 height used in the next test, the top
    // comes within this span, well over the 0.05 asked for.
    for (int i = 0; i < 60; ++i) {
        scene.frame(1.0f / 60.0f);
        highest = std::max(highest, container->localPosition().y);
    }
    EXPECT_GT(highest, 0.05f);
    waiting->setIdleAnimation(false);
    // Switching the animation off puts the container exactly at 0 within one frame, unlike a held
    // bob, which glides down.
    scene.frame(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(container->localPosition().y, 0.0f);
}

// While the scene holds idle animations the waiting shooter glides to the bottom of its bob and stays
// there; released, it goes on from there. The bomb button's pulse is a call for attention, not idle.
TEST_F(GameSceneTest, AHeldIdleBobComesToRestWithoutAJumpAndGoesOnWhenReleased) {
    prefs.setInt("playTime", 1);
    prefs.setInt("finishTutorial", 1);
    scene.start();
    Node* container = board->preShooterBlock()->node().find("Container");
    Node* bomb = board->ui->buttonBomb.get();
    ASSERT_NE(bomb, nullptr);
    board->ui->notifyBombButton();
    const float dt = 1.0f / 60.0f;
    // 20 frames are 1/3 s, just past a quarter of the 1.2 s period: the bob is at about 0.047 and
    // near its fastest, where a jump would show best.
    for (int i = 0; i < 20; ++i) scene.frame(dt);
    ASSERT_GT(container->localPosition().y, 0.02f);  // mid-swing
    scene.holdIdleAnimations = true;
    // The bob's fastest: half its height, around the circle once a period.
    const float fastest = 0.04f * 6.2831853f / 1.2f * dt * 1.01f;
    float y = container->localPosition().y, largestStep = 0;
    std::vector<float> pulse;
    for (int i = 0; i < 90; ++i) {  // more than a period
        scene.frame(dt);
        largestStep = std::max(largestStep, std::abs(container->localPosition().y - y));
        y = container->localPosition().y;
        pulse.push_back(bomb->localScale().x);
    }
    // The limit is about 0.0035 a frame, 1% of it for rounding. Snapping from 0.047 to 0 would be
    // more than ten times that.
    EXPECT_LE(largestStep, fastest);
    EXPECT_NEAR(y, 0.0f, 1e-5f);
    for (int i = 0; i < 30; ++i) {
        scene.frame(dt);
        // Exact equality on purpose: at rest the height may not creep even by a rounding error.
        EXPECT_EQ(container->localPosition().y, y) << "frame " << i << " of the rest";
    }
    EXPECT_GT(*std::max_element(pulse.begin(), pulse.end()) - *std::min_element(pulse.begin(), pulse.end()),
              0.05f);
    scene.holdIdleAnimations = false;
    largestStep = 0;
    // Half a second after the release the bob has risen again. The step limit also catches a bob
    // that leaps to where it would have been without the hold.
    for (int i = 0; i < 30; ++i) {
        scene.frame(dt);
        largestStep = std::max(largestStep, std::abs(container->localPosition().y - y));
        y = container->localPosition().y;
    }
    EXPECT_LE(largestStep, fastest);
    EXPECT_GT(y, 0.02f);
}

}  // namespace
}  // namespace mv
