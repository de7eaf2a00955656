/*
 * Checks the HUD manager through the nodes it changes: counters, progress bar, alert markers,
 * popups, booster buttons, toasts, damage numbers, header panels and the revive countdown. A test
 * calls a method on ui, reads the nodes at once, and for anything timed reads them again after
 * run() has let some seconds pass. Times are chosen just before and just after the expected
 * moment, with a frame or a little more as margin. Several checks rest on the fixture's starting
 * values, such as a board at level 12.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "hud_fixture.h"
#include "platform/log.h"

namespace mv::test {
namespace {

using UIManagerTest = HudFixture;

TEST_F(UIManagerTest, TakesTheBoardOfItsOwnNodeAtCreation) {
    EXPECT_EQ(ui.boardManager.get(), &board);
}

TEST_F(UIManagerTest, KeepsABoardSetInTheScene) {
    Node& other = scene.createNode("OtherBoard");
    other.setActive(false);
    auto& otherBoard = other.add<BoardManager>();
    Node& n = scene.createNode("UI2");
    // The node has a board of its own that the manager could pick up, so the test shows that a
    // board assigned afterwards survives the first frame.
    n.add<BoardManager>().enabled = false;
    auto& ui2 = n.add<UIManager>();
    ui2.boardManager = otherBoard;
    scene.frame(DT);
    EXPECT_EQ(ui2.boardManager.get(), &otherBoard);
}

TEST_F(UIManagerTest, CountersWriteTheirNumbers) {
    // One level change writes two counters: the current level and the one after it.
    ui.onLevelChange(7);
    ui.onTurnChange(3);
    ui.onStarChange(150);
    ui.onKeyNeededChange(2);
    EXPECT_EQ(ui.currentLevel->number, 7.0);
    EXPECT_EQ(ui.nextLevel->number, 8.0);
    EXPECT_EQ(ui.currentStep->number, 3.0);
    EXPECT_EQ(ui.currentStar->number, 150.0);
    EXPECT_EQ(ui.currentKeyNeeded->number, 2.0);
}

// The fill is 0.91 * (total - current) / total, held between 0 and 0.91. For 1 of 4 that is 0.91 *
// 0.75 = 0.6825; for -7 of 15 the share would be 22/15 and is cut to a full bar. A total of 0
// gives an empty bar instead of a division by zero.
TEST_F(UIManagerTest, ProgressBarFillsWhatIsLeftOfTheTotal) {
    struct Case {
        int current, total;
        float fill;
    };
    for (const Case c : {Case{0, 4, 0.91f}, Case{4, 4, 0.0f}, Case{1, 4, 0.6825f}, Case{3, 10, 0.637f},
                         Case{0, 0, 0.0f}, Case{5, 0, 0.0f},
                         // More keys than the stage needs: full, never past the track.
                         Case{-7, 15, 0.91f}, Case{-100, 30, 0.91f}, Case{20, 15, 0.0f}}) {
        ui.onUpgradeProgress(c.current, c.total);
        const Vec3 s = progress.localScale();
        EXPECT_NEAR(s.x, c.fill, 1e-6f) << c.current << "/" << c.total;
        EXPECT_TRUE(std::isfinite(s.x));
        // Only x carries the fill; y and z keep the scale the node had before.
        EXPECT_EQ(s.y, 2.0f);
        EXPECT_EQ(s.z, 3.0f);
    }
}

TEST_F(UIManagerTest, AlertMarkersLightExactlyTheListedColumns) {
    struct Case {
        std::optional<std::vector<int>> pos;
        std::vector<bool> lit;
    };
    // Valid columns are 0 to 6. Repeats do no harm, 9 and -1 are ignored, and both no list and an
    // empty list put all markers out.
    const std::vector<Case> cases = {
        {std::vector<int>{0, 6}, {true, false, false, false, false, false, true}},
        {std::vector<int>{3}, {false, false, false, true, false, false, false}},
        {std::nullopt, {false, false, false, false, false, false, false}},
        {std::vector<int>{2, 2, 9, -1}, {false, false, true, false, false, false, false}},
        {std::vector<int>{}, {false, false, false, false, false, false, false}},
    };
    // Starts with all seven lit, so the first case already has to switch markers off, not just on.
    // Later cases inherit the markers of the one before.
    ui.showAlertAt(std::vector<int>{0, 1, 2, 3, 4, 5, 6});
    for (const auto& c : cases) {
        ui.showAlertAt(c.pos);
        for (size_t i = 0; i < 7; ++i) EXPECT_EQ(alertNodes[i]->activeSelf(), c.lit[i]) << "marker " << i;
    }
}

TEST_F(UIManagerTest, AnOpenPopupPreventsTouch) {
    EXPECT_FALSE(ui.isLayoutPreventTouch());
    // The collect node counts as a popup too: it blocks touch and hideAllPopup() closes it.
    for (Node* p : {&popupWining, &popupRevive, &popupGameOver, &collectNode}) {
        p->setActive(true);
        EXPECT_TRUE(ui.isLayoutPreventTouch()) << p->name;
        ui.hideAllPopup();
        EXPECT_FALSE(ui.isLayoutPreventTouch()) << p->name;
    }
    // Two popups open together must both go in one call.
    popupWining.setActive(true);
    popupGameOver.setActive(true);
    ui.hideAllPopup();
    for (const auto& p : layoutPopup.children()) EXPECT_FALSE(p->activeSelf()) << p->name;
}

TEST_F(UIManagerTest, WinPopupShowsEitherTheAdLayoutOrThePlainCollectButton) {
    // Going to true and back to false checks that each layout is switched off again when the other
    // takes its place.
    for (const bool hasVideo : {false, true, false}) {
        ui.showWiningPopup(hasVideo);
        EXPECT_TRUE(popupWining.activeSelf());
        EXPECT_EQ(hasAdsLayout.activeSelf(), hasVideo);
        EXPECT_EQ(collectButton.activeSelf(), !hasVideo);
    }
}

TEST_F(UIManagerTest, BoosterButtonsMoveOnlyInWorldY) {
    struct Op {
        std::function<void()> call;
        Node* button;
        float y;
    };
    // Hidden is 5 units below shown: -0.68 - 5 = -5.68. Each hide is followed by its show, so the
    // list ends with the three buttons back in view, which the check after the loop relies on.
    const std::vector<Op> ops = {
        {[&] { ui.hideButtonBomb(); }, &buttonBomb, -5.68f},
        {[&] { ui.showButtonBomb(); }, &buttonBomb, -0.68f},
        {[&] { ui.hideButtonStar(); }, &buttonStar, -5.68f},
        {[&] { ui.showButtonStar(); }, &buttonStar, -0.68f},
        {[&] { ui.hideButtonInstantShooter(); }, &buttonInstant, -5.68f},
        {[&] { ui.showButtonInstantShooter(); }, &buttonInstant, -0.68f},
    };
    for (const auto& op : ops) {
        const Vec3 before = op.button->position();
        op.call();
        const Vec3 after = op.button->position();
        EXPECT_NEAR(after.y, op.y, 1e-5f) << op.button->name;
        EXPECT_NEAR(after.x, before.x, 1e-5f) << op.button->name;
        EXPECT_NEAR(after.z, before.z, 1e-5f) << op.button->name;
    }
    // Hiding one button leaves the others where they are.
    ui.hideButtonBomb();
    EXPECT_NEAR(buttonStar.position().y, -0.68f, 1e-5f);
    EXPECT_NEAR(buttonInstant.position().y, -0.68f, 1e-5f);
}

TEST_F(UIManagerTest, BombButtonAttentionAnimationAndItsReset) {
    ui.notifyBombButton();
    EXPECT_TRUE(buttonBomb.render.animatorEnabled);
    buttonBomb.setLocalScale({1.2f, 1.3f, 1.1f});  // caught mid-pulse
    // Stopping the animator would leave the button at whatever size the pulse had reached, so the
    // scale has to be put back to 1 as well.
    ui.unnotifyBombButton();
    EXPECT_FALSE(buttonBomb.render.animatorEnabled);
    EXPECT_EQ(buttonBomb.localScale(), Vec3(1, 1, 1));
}

TEST_F(UIManagerTest, GameOverReplacesTheReviveAndNamesTheBoardsLevel) {
    popupRevive.setActive(true);
    ui.showGameOver();
    EXPECT_FALSE(popupRevive.activeSelf());
    EXPECT_TRUE(popupGameOver.activeSelf());
    EXPECT_EQ(gameOverText.render.text, "You reached level 12");
    // The level is read from the board on each call, so a second call renews the text even though
    // the popup is already open.
    board.level = 3;
    ui.showGameOver();
    EXPECT_EQ(gameOverText.render.text, "You reached level 3");
}

TEST_F(UIManagerTest, MustUseNoticeStaysUpTo200Seconds) {
    ui.showMustUsePre();
    EXPECT_TRUE(notice.activeSelf());
    run(199.0f);
    EXPECT_TRUE(notice.activeSelf());
    // The extra frame carries the total just past 200 seconds, so rounding in the summed frame
    // times cannot leave the notice up.
    run(1.0f + DT);
    EXPECT_FALSE(notice.activeSelf());
    EXPECT_LE(ui.timeShowNoti, 0.0f);
}

TEST_F(UIManagerTest, HidingTheNoticeLetsItLingerTwoSeconds) {
    ui.showMustUsePre();
    run(5.0f);
    // About 195 seconds were left; hiding cuts that to 2 instead of removing the notice at once.
    // It is still up after 1.9 seconds and gone after 2.1.
    ui.hideMustUsePre();
    run(1.9f);
    EXPECT_TRUE(notice.activeSelf());
    run(0.2f);
    EXPECT_FALSE(notice.activeSelf());
    // Showing it again brings it back.
    ui.showMustUsePre();
    // Longer than the 2 seconds of lingering, so the notice must have been given a new full time.
    run(3.0f);
    EXPECT_TRUE(notice.activeSelf());
}

TEST_F(UIManagerTest, ToastRisesAtTopLevelAndIsDestroyedAfterTwoSeconds) {
    ui.showToastText("You don't have enough stars!");
    ui.showToastText("Rewarded video is not available!");
    auto toasts = rootChildrenNamed("ToastTemplate(Clone)");
    ASSERT_EQ(toasts.size(), 2u);
    EXPECT_EQ(toasts[0]->render.text, "You don't have enough stars!");
    EXPECT_EQ(toasts[1]->render.text, "Rewarded video is not available!");
    // The raw pointers in toasts dangle once the nodes are destroyed; a NodeRef turns false
    // instead and can be tested afterwards.
    const NodeRef first = toasts[0], second = toasts[1];
    for (Node* t : toasts) {
        EXPECT_TRUE(t->activeSelf());
        EXPECT_EQ(t->position(), Vec3(360, 800, 0));
    }
    EXPECT_FALSE(toastTemplate.activeSelf());

    run(0.5f);
    // One unit of rise: 60 pixels for a screen-space toast.
    EXPECT_NEAR(first->position().y, 860.0f, 1e-3f);
    EXPECT_NEAR(first->position().x, 360.0f, 1e-3f);
    // 1.9 seconds in all: the toast is still there and no higher than at 0.5, so the rise was over
    // by then and it has been standing still.
    run(1.4f);
    ASSERT_TRUE(first);
    EXPECT_NEAR(first->position().y, 860.0f, 1e-3f);
    // 2.05 seconds in all, past the end of both toasts. The template they were cloned from has not
    // moved.
    run(0.15f);
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    EXPECT_EQ(toastTemplate.position(), Vec3(360, 800, 0));
}

// Without screen space the rise is one world unit, from y 2 to 3, with no pixel factor.
TEST_F(UIManagerTest, WorldSpaceToastRisesOneUnit) {
    toastTemplate.render.screenSpace = false;
    toastTemplate.setPosition({1, 2, 3});
    ui.showToastText("hello");
    run(0.5f);
    auto toasts = rootChildrenNamed("ToastTemplate(Clone)");
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_NEAR(toasts[0]->position().y, 3.0f, 1e-5f);
    EXPECT_NEAR(toasts[0]->position().z, 3.0f, 1e-5f);
}

TEST_F(UIManagerTest, DamageNumberFliesBetweenTwoScreenPointsUnderTheTemplatesParent) {
    // The camera is tilted so that a step along world z also shows as a distance on the screen.
    scene.camera().eulerAngles = {40, 0, 0};
    scene.camera().position = {0, 8, -6};
    Node& target = scene.createNode("Runner");
    target.setPosition({1, 0, 2});
    ui.showMinusAt(25, target);
    // The template is child 0, so the new label is child 1.
    ASSERT_EQ(minusParent.childCount(), 2u);
    Node* label = minusParent.child(1);
    EXPECT_EQ(label->name, "MinusTemplate(Clone)");
    EXPECT_TRUE(label->activeSelf());
    EXPECT_EQ(label->render.text, "-25");
    // Both ends come from the target's position with z moved on, by 0.5 for the start and 1.0 for
    // the end, and then projected: z 2 gives 2.5 and 3.0.
    const Vec3 s = scene.camera().worldToScreenPoint(Vec3(1, 0, 2.5f));
    const Vec3 e = scene.camera().worldToScreenPoint(Vec3(1, 0, 3.0f));
    // Guards the test itself: if both points fell together on the screen, the check of the
    // starting place could not tell them apart.
    ASSERT_GT(glm::length(Vec2(e) - Vec2(s)), 1.0f);  // the camera looks down the board
    EXPECT_NEAR(glm::length(label->position() - s), 0.0f, 1e-3f);
    const NodeRef ref = label;
    run(0.5f);
    EXPECT_FALSE(ref);  // arrived at e and removed in the same frame
}

// Whole numbers get no decimal point and fractions no padding zeros. Labels are added behind the
// template in the order of the calls.
TEST_F(UIManagerTest, DamageNumberShowsThePlainDecimal) {
    Node& target = scene.createNode("Runner");
    ui.showMinusAt(1500, target);
    ui.showMinusAt(2.5, target);
    ASSERT_EQ(minusParent.childCount(), 3u);
    EXPECT_EQ(minusParent.child(1)->render.text, "-1500");
    EXPECT_EQ(minusParent.child(2)->render.text, "-2.5");
}

TEST_F(UIManagerTest, TutorialTextIsLoggedAndShown) {
    LogCapture cap;
    ui.showTutorialText("Drag the shooter");
    EXPECT_TRUE(cap.contains("showTutorialText Drag the shooter"));
    EXPECT_EQ(textTutorial.render.text, "Drag the shooter");
}

TEST_F(UIManagerTest, HeaderPanelsSwapAtOnce) {
    LogCapture cap;
    // Passing false places the panels without a slide. A panel in view has x 0 and one put aside x
    // 13; y and z stay as they are.
    ui.showTutorialBoard(false);
    EXPECT_TRUE(cap.contains("showTutorialBoard"));
    EXPECT_EQ(topBoard.position(), Vec3(13, 4, 1));
    EXPECT_EQ(tutorialBoard.position(), Vec3(0, 4, 1));
    ui.hideTutorialBoard(false);
    EXPECT_TRUE(cap.contains("hideTutorialBoard"));
    EXPECT_EQ(topBoard.position(), Vec3(0, 4, 1));
    EXPECT_EQ(tutorialBoard.position(), Vec3(13, 4, 1));
    // Unlike the two calls above, this does not swap the panels but puts both aside.
    ui.hideTop();
    EXPECT_EQ(topBoard.position(), Vec3(13, 4, 1));
    EXPECT_EQ(tutorialBoard.position(), Vec3(13, 4, 1));
}

TEST_F(UIManagerTest, HeaderPanelsSlideInSevenTenthsWithTheCubicInCurve) {
    ui.showTutorialBoard(true);
    EXPECT_EQ(topBoard.position(), Vec3(0, 4, 1));  // nothing moves before the next frame
    run(0.375f);
    // An ease-in cubic: a little past half the time, only about a sixth of the way is covered.
    const float covered = 13.0f * std::pow(0.375f / 0.7f, 3.0f);
    EXPECT_NEAR(topBoard.position().x, covered, 1e-3f);
    EXPECT_NEAR(tutorialBoard.position().x, 13.0f - covered, 1e-3f);
    // 0.725 seconds in all, just past the 0.7 of the slide, so both panels must stand exactly on
    // their end positions.
    run(0.35f);
    EXPECT_EQ(topBoard.position(), Vec3(13, 4, 1));
    EXPECT_EQ(tutorialBoard.position(), Vec3(0, 4, 1));
}

TEST_F(UIManagerTest, PlacingAPanelAtOnceStopsASlideUnderWay) {
    ui.showTutorialBoard(true);
    run(0.2f);
    ui.hideTop();
    // Long enough for the remaining 0.5 seconds of the slide. Had it kept running, the tutorial
    // panel would have ended at x 0.
    run(1.0f);
    EXPECT_EQ(topBoard.position(), Vec3(13, 4, 1));
    EXPECT_EQ(tutorialBoard.position(), Vec3(13, 4, 1));
}

TEST_F(UIManagerTest, ShowCollectStarOpensThePopupAndDeliversEveryStar) {
    // The returned value is the length of the whole collection in seconds; the popup closes by
    // itself once that has passed.
    const float total = ui.showCollectStar(20);
    EXPECT_NEAR(total, 1.4f, 1e-5f);
    EXPECT_TRUE(collectNode.activeSelf());
    EXPECT_TRUE(ui.isLayoutPreventTouch());
    run(1.4f + DT);
    EXPECT_FALSE(collectNode.activeSelf());
    // The 20 stars are added to the 100 the board starts with, and the counter on screen follows.
    EXPECT_EQ(board.star, 120);
    EXPECT_EQ(ui.currentStar->number, 120.0);
    // Only the popup's own icon is left under it.
    EXPECT_EQ(collectNode.childCount(), 1u);
}

TEST_F(UIManagerTest, ReviveCountsDownFromFiveIntoGameOver) {
    ui.showRevive();
    EXPECT_TRUE(popupRevive.activeSelf());
    EXPECT_EQ(reviveTime.render.text, "5");
    // The 5 is shown at once and each second takes one off, so after this loop 4 seconds have
    // passed and the text reads 1.
    for (const char* shown : {"4", "3", "2", "1"}) {
        run(1.0f);
        EXPECT_EQ(reviveTime.render.text, shown);
        EXPECT_TRUE(popupRevive.activeSelf());
        EXPECT_FALSE(popupGameOver.activeSelf());
    }
    // The fifth second shows 0 and, in the same step, swaps the revive popup for the game over
    // one.
    run(1.0f);
    EXPECT_EQ(reviveTime.render.text, "0");
    EXPECT_FALSE(popupRevive.activeSelf());
    EXPECT_TRUE(popupGameOver.activeSelf());
    EXPECT_EQ(gameOverText.render.text, "You reached level 12");
}

TEST_F(UIManagerTest, TakingTheReviveAfterThreeSecondsStopsTheCountdown) {
    ui.showRevive();
    run(3.0f);
    EXPECT_EQ(reviveTime.render.text, "2");
    ui.hideRevive();
    // Well beyond the 2 seconds that were left: a countdown still running would have opened the
    // game over popup by now.
    run(6.0f);
    // The count stays where it was stopped; only the next showRevive() sets it back to 5.
    EXPECT_EQ(revive.timeCount, 2);
    EXPECT_FALSE(popupRevive.activeSelf());
    EXPECT_FALSE(popupGameOver.activeSelf());
    // A later revive offer starts again from five.
    ui.showRevive();
    EXPECT_EQ(reviveTime.render.text, "5");
    run(4.0f);
    EXPECT_FALSE(popupGameOver.activeSelf());
    run(1.0f);
    EXPECT_TRUE(popupGameOver.activeSelf());
}

TEST_F(UIManagerTest, ShowingTheReviveAgainRestartsOneCountdown) {
    ui.showRevive();
    run(2.0f);
    ui.showRevive();  // still open: the first countdown must not keep ticking alongside
    // The first countdown had reached 3. One restarted countdown gives 5 - 1 = 4 here, while two
    // running side by side would take off more than one.
    run(1.0f);
    EXPECT_EQ(reviveTime.render.text, "4");
    run(3.0f);
    EXPECT_EQ(reviveTime.render.text, "1");
    EXPECT_FALSE(popupGameOver.activeSelf());
    run(1.0f);
    EXPECT_TRUE(popupGameOver.activeSelf());
}

}  // namespace
}  // namespace mv::test
