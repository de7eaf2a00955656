/*
 * Feeds hand-built touch and mouse snapshots through UiEventSystem::route and checks two results:
 * which pointer input is left in the returned snapshot for the board, and how often a button's
 * onClick ran. The event system remembers a captured press from one route call to the next, so the
 * calls in a test form one gesture and their order matters. Other tests ask buttonAt,
 * activeButtons and contains directly, to pin down hit areas, stacking and which buttons take
 * part.
 */
#include "ui/ui_button.h"

#include <gtest/gtest.h>

#include "platform/scene.h"

namespace mv::test {
namespace {

InputSnapshot touch(TouchPhase phase, Vec2 at) {
    InputSnapshot in;
    in.touches.push_back(Touch{phase, at, 0});
    return in;
}

// A press frame is down and held together (true, false, true), a drag frame held alone, and a
// release frame up alone.
InputSnapshot mouse(bool down, bool up, bool held, Vec2 at) {
    InputSnapshot in;
    in.isEditor = true;
    in.mouseWentDown = down;
    in.mouseWentUp = up;
    in.mouseHeld = held;
    in.mousePosition = at;
    return in;
}

// Looks at touches and mouse button flags alone. A leftover mousePosition or key does not count,
// so a withheld snapshot may still carry those.
bool hasPointer(const InputSnapshot& in) {
    return !in.touches.empty() || in.mouseWentDown || in.mouseWentUp || in.mouseHeld;
}

class UiEventSystemTest : public ::testing::Test {
  protected:
    Scene scene;
    UiEventSystem events;
    Node& canvas = scene.createNode("Canvas");
    int clicksA = 0, clicksB = 0;
    // Must stay below scene and canvas: members initialise in declaration order, and button() uses
    // both.
    UiButton& a = button("A", {100, 100}, clicksA);

    // The click handler keeps a reference to counter, so the counter must live as long as the
    // button can still be clicked.
    UiButton& button(const char* name, Vec2 at, int& counter) {
        Node& n = scene.createNode(name, &canvas);
        n.render.screenSpace = true;
        n.setPosition({at.x, at.y, 0});
        auto& b = n.add<UiButton>();
        b.onClick = [&counter] { ++counter; };
        return b;
    }
};

TEST_F(UiEventSystemTest, PressOnAButtonIsKeptFromTheBoardAndReleaseOverItClicks) {
    const auto down = events.route(scene, touch(TouchPhase::Began, {130, 110}));
    EXPECT_FALSE(hasPointer(down));
    // A captured press stays withheld even far off the button, and coming back before the release
    // still earns the click.
    EXPECT_FALSE(hasPointer(events.route(scene, touch(TouchPhase::Moved, {400, 400}))));
    EXPECT_FALSE(hasPointer(events.route(scene, touch(TouchPhase::Moved, {150, 90}))));
    EXPECT_EQ(clicksA, 0);
    EXPECT_FALSE(hasPointer(events.route(scene, touch(TouchPhase::Ended, {150, 90}))));
    EXPECT_EQ(clicksA, 1);
    // The capture is over: the next press elsewhere reaches the board.
    const auto next = events.route(scene, touch(TouchPhase::Began, {500, 500}));
    ASSERT_EQ(next.touches.size(), 1u);
    EXPECT_EQ(next.touches[0].position, Vec2(500, 500));
}

TEST_F(UiEventSystemTest, ReleasingOffTheButtonOrCancellingDoesNotClick) {
    events.route(scene, touch(TouchPhase::Began, {100, 100}));
    // The release is withheld although it does not click; otherwise the board would see the end of
    // a touch whose start it never got.
    EXPECT_FALSE(hasPointer(events.route(scene, touch(TouchPhase::Ended, {300, 100}))));
    events.route(scene, touch(TouchPhase::Began, {100, 100}));
    // Here the position is right, so it is the Canceled phase that prevents the click.
    EXPECT_FALSE(hasPointer(events.route(scene, touch(TouchPhase::Canceled, {100, 100}))));
    EXPECT_EQ(clicksA, 0);
}

TEST_F(UiEventSystemTest, PressesElsewherePassThroughUnchanged) {
    InputSnapshot in = touch(TouchPhase::Began, {161, 100});  // just outside the 60 px half width
    in.keysDown.push_back(Key::Space);
    const auto out = events.route(scene, in);
    ASSERT_EQ(out.touches.size(), 1u);
    EXPECT_EQ(out.touches[0].phase, TouchPhase::Began);
    EXPECT_TRUE(out.keyDown(Key::Space));
    // The board's drag goes on undisturbed, even across the button.
    EXPECT_EQ(events.route(scene, touch(TouchPhase::Moved, {100, 100})).touches.size(), 1u);
    // Ending over the button is not enough for a click; the press must have begun there too.
    EXPECT_EQ(events.route(scene, touch(TouchPhase::Ended, {100, 100})).touches.size(), 1u);
    EXPECT_EQ(clicksA, 0);
}

TEST_F(UiEventSystemTest, MouseClicksToo) {
    EXPECT_FALSE(hasPointer(events.route(scene, mouse(true, false, true, {90, 120}))));
    EXPECT_FALSE(hasPointer(events.route(scene, mouse(false, false, true, {95, 125}))));
    EXPECT_FALSE(hasPointer(events.route(scene, mouse(false, true, false, {95, 125}))));
    EXPECT_EQ(clicksA, 1);
    const auto elsewhere = events.route(scene, mouse(true, false, true, {600, 600}));
    EXPECT_TRUE(elsewhere.mouseWentDown);
}

TEST_F(UiEventSystemTest, TopmostButtonTakesThePress) {
    // With 60 px half widths A spans x 40 to 160 and B 60 to 180. At 110 they overlap and the
    // later B wins; at 50 there is just A.
    UiButton& b = button("B", {120, 100}, clicksB);
    EXPECT_EQ(UiEventSystem::buttonAt(scene, {110, 100}), &b);
    EXPECT_EQ(UiEventSystem::buttonAt(scene, {50, 100}), &a);
    events.route(scene, touch(TouchPhase::Began, {110, 100}));
    events.route(scene, touch(TouchPhase::Ended, {110, 100}));
    EXPECT_EQ(clicksB, 1);
    EXPECT_EQ(clicksA, 0);
}

TEST_F(UiEventSystemTest, OnlyActiveEnabledInteractableButtonsCount) {
    int clicksC = 0, clicksD = 0;
    UiButton& b = button("B", {300, 300}, clicksB);
    UiButton& c = button("C", {500, 300}, clicksC);
    UiButton& d = button("D", {100, 500}, clicksD);
    // Three separate ways to drop out: the button's interactable flag, its node's active state and
    // the component's enabled flag.
    b.interactable = false;
    c.node().setActive(false);
    d.enabled = false;
    EXPECT_EQ(UiEventSystem::activeButtons(scene), (std::vector<UiButton*>{&a}));
    for (Vec2 p : {Vec2(300, 300), Vec2(500, 300)}) {
        EXPECT_EQ(events.route(scene, touch(TouchPhase::Began, p)).touches.size(), 1u);
        events.route(scene, touch(TouchPhase::Ended, p));
    }
    // Switching off the parent removes A as well, though A's own flags are untouched.
    canvas.setActive(false);
    EXPECT_TRUE(UiEventSystem::activeButtons(scene).empty());
    EXPECT_EQ(events.route(scene, touch(TouchPhase::Began, {100, 100})).touches.size(), 1u);
    EXPECT_EQ(clicksA + clicksB + clicksC + clicksD, 0);
}

TEST_F(UiEventSystemTest, AWorldButtonIsHitWhereTheCameraShowsIt) {
    int clicks = 0;
    Node& n = scene.createNode("WorldButton");
    n.setPosition({1.5f, -0.5f, 2.0f});
    auto& b = n.add<UiButton>();
    // Smaller than the least touch area, so the 50 pixel minimum decides the hits below.
    b.halfSize = {20, 20};
    b.onClick = [&] { ++clicks; };
    const Vec3 s3 = scene.camera().worldToScreenPoint(n.position());
    const Vec2 at(s3.x, s3.y);
    EXPECT_EQ(UiEventSystem::buttonAt(scene, at), &b);
    // However small it is drawn, a fingertip's touch area: 50 layout pixels each way.
    EXPECT_EQ(UiEventSystem::buttonAt(scene, at + Vec2(45, 0)), &b);
    EXPECT_EQ(UiEventSystem::buttonAt(scene, at + Vec2(55, 0)), nullptr);
    events.route(scene, touch(TouchPhase::Began, at));
    events.route(scene, touch(TouchPhase::Ended, at));
    EXPECT_EQ(clicks, 1);

    // On a screen of twice the pixels the touch area has twice the pixels, where the camera shows it.
    scene.camera().screenWidth = 1440;
    scene.camera().screenHeight = 2560;
    // Projected again because the screen point moves with the screen size. The reach of 50 layout
    // pixels is now 100 screen pixels, so 95 hits and 105 misses.
    const Vec3 big = scene.camera().worldToScreenPoint(n.position());
    EXPECT_EQ(UiEventSystem::buttonAt(scene, Vec2(big.x, big.y) + Vec2(0, 95)), &b);
    EXPECT_EQ(UiEventSystem::buttonAt(scene, Vec2(big.x, big.y) + Vec2(0, 105)), nullptr);
}

TEST_F(UiEventSystemTest, AButtonHiddenWhilePressedDoesNotClick) {
    events.route(scene, touch(TouchPhase::Began, {100, 100}));
    a.node().setActive(false);
    // The hidden button loses its click but the capture still holds, so the board does not get the
    // release.
    EXPECT_FALSE(hasPointer(events.route(scene, touch(TouchPhase::Ended, {100, 100}))));
    EXPECT_EQ(clicksA, 0);
}

TEST_F(UiEventSystemTest, HitAreaFollowsTheScale) {
    a.node().setLocalScale({-2, 0.5f, 1});  // a mirrored button is just as wide
    // 60 px times the scale's magnitude of 2 gives 120, which puts the right edge at x = 220.
    EXPECT_TRUE(a.contains({219, 100}));    // 120 px half width
    EXPECT_FALSE(a.contains({221, 100}));
    EXPECT_TRUE(a.contains({100, 124}));  // 25 px half height: the least touch area, scaled
    EXPECT_FALSE(a.contains({100, 126}));
}

TEST_F(UiEventSystemTest, ANewPressEndsACaptureWhoseReleaseNeverCame) {
    events.route(scene, mouse(true, false, true, {100, 100}));
    // The release was lost (the window lost focus); the next press somewhere else is the board's.
    const auto out = events.route(scene, mouse(true, false, true, {600, 600}));
    EXPECT_TRUE(out.mouseWentDown);
    // The second press dropped A's capture, so this release goes to the board and does not click,
    // even at A's centre.
    EXPECT_TRUE(events.route(scene, mouse(false, true, false, {100, 100})).mouseWentUp);
    EXPECT_EQ(clicksA, 0);
}

}  // namespace
}  // namespace mv::test
