// The flows a player takes through the game's own screens, played through the pointer: placing,
// merging and swapping shooters, each booster by stars and by video, the revive and its refusal, a
// new game, a won level collected plain or tripled, the settings, the tutorial's first turn and the
// advertisement screen. Each asserts what the player sees and keeps.
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "play_fixture.h"
#include "render/offscreen.h"
#include "scene/looks.h"
#include "services/ads_manager.h"
#include "ui/settings_popup.h"

namespace mv::testing {
namespace {

// Drives a running game through simulated taps, drags and Escape presses, then compares board
// counters, stored keys, advertisement state and node visibility with what each step should leave
// behind. Each table row pairs a play count with a lambda; the parameterised test starts a game
// with that count, waits for the board and hands its own fixture to the lambda. Helpers set up a
// state directly through the board and the screens, so that just the step under test goes through
// the pointer. The later fixtures check geometry and pixels instead: a button after a resize, a
// falling bomb against the header, and popups against runners.
struct Flow {
    const char* name;
    int playTime;  // 1: the first game, with its tutorial
    // Returns void because the ASSERT macros need it; a failed ASSERT leaves this function alone,
    // not the test that called it.
    std::function<void(PlayFixture&)> play;
};

// Places a plain runner and gives it a path from its own cell. Mind the argument order:
// generateBlockTo takes row then column, generateNormalPath column then row. A null result is
// handed on to the caller.
RunningBlock* putRunner(PlayFixture& f, int row, int col, double value) {
    RunningBlock* b = f.board().generateBlockTo(row, col, value, 1, false);
    if (b) b->generateNormalPath(col, row);
    return b;
}

// Empties the waiting place: the node is fetched and destroyed before the handle is reset, since
// the handle is the way to reach it. Flows that expect a new waiting shooter call this first, so
// that a non-null preShooter afterwards can come from the booster alone.
void dropWaitingShooter(PlayFixture& f) {
    if (Node* w = f.board().preShooter.get()) f.scene().destroy(*w);
    f.board().preShooter.reset();
    f.frame();
}

// Shows the buttons directly, so a flow does not depend on what makes them appear in play. The
// frame runs before anything is pressed.
void showBoosters(PlayFixture& f) {
    f.ui().showButtonBomb();
    f.ui().showButtonInstantShooter();
    f.ui().showButtonStar();
    f.frame();
}

// A runner that walks off the ground on the next turn, and the turn that lets it.
void loseTheGame(PlayFixture& f) {
    // Row 0 is the last row before the edge, and a value of a million keeps the turn's shots from
    // removing the runner first.
    putRunner(f, 0, 6, 1e6);
    f.drag({-1, -1}, {1, 0});
    // Either popup ends the wait, so a caller that needs the revive offer has to assert that
    // itself.
    ASSERT_TRUE(f.runUntil([&] { return f.shown("PopupRevive") || f.shown("PopupGameOver"); }, 10));
}

// Failing loads are switched on before the request, so this request cannot bring a video. The idle
// time lets the failure come back, and the last check stops a flow from running with a video still
// available.
void noVideoLoaded(PlayFixture& f) {
    f.adClient().settings.failLoads = true;
    f.board().ads()->requestRewardedVideo();
    f.idle(3);
    ASSERT_FALSE(f.board().ads()->canShowRewarded());
}

// The position in this table is the test's parameter, and the name becomes part of the test's
// name, so names must be unique and hold letters, digits or underscores only.
const Flow kFlows[] = {
    {"PlaceTheWaitingShooter", 2,
     [](PlayFixture& f) {
         // The cell {-1, -1} stands for the waiting shooter; other cells are row and column of a
         // slot.
         f.drag({-1, -1}, {0, 3});
         ASSERT_TRUE(f.waitForBoard());
         ASSERT_NE(f.board().shooterAt(0, 3), nullptr);
         EXPECT_EQ(f.board().shooterAt(0, 3)->count, 1);
         EXPECT_EQ(f.store->getInt("hasData", 0), 1);  // the turn was saved
     }},
    {"MergeOntoTheSameNumber", 2,
     [](PlayFixture& f) {
         // Taking the board's current power gives the slot the same number as the waiting shooter,
         // so the drop merges: counts 1 and 1 become 2, in a single occupied slot.
         f.board().addShooterTo(f.board().currentPow, 0, 2);
         f.drag({-1, -1}, {0, 2});
         ASSERT_TRUE(f.waitForBoard());
         ASSERT_NE(f.board().shooterAt(0, 2), nullptr);
         EXPECT_EQ(f.board().shooterAt(0, 2)->count, 2);
         EXPECT_EQ(f.shootersInSlots(), 1);
     }},
    {"SwapTwoShooters", 2,
     [](PlayFixture& f) {
         // With the waiting shooter gone, the two shooters placed below are the only ones in play.
         // Their powers differ, 0 with count 1 and 1 with count 2, so the drag swaps them instead
         // of merging, and the counts tell which one stands where.
         dropWaitingShooter(f);
         f.board().addShooterTo(0, 0, 1);
         f.board().addShooterTo(1, 0, 5);
         f.drag({0, 1}, {0, 5});
         ASSERT_TRUE(f.waitForBoard());
         ASSERT_NE(f.board().shooterAt(0, 1), nullptr);
         ASSERT_NE(f.board().shooterAt(0, 5), nullptr);
         EXPECT_EQ(f.board().shooterAt(0, 1)->count, 2);
         EXPECT_EQ(f.board().shooterAt(0, 5)->count, 1);
     }},
    {"BombByStars", 2,
     [](PlayFixture& f) {
         showBoosters(f);
         putRunner(f, 3, 3, 10);
         // The bomb costs 200 stars: 250 leaves 50. The expected 50 also relies on the game
         // starting with no stars.
         f.board().changeStar(250);
         const int bombs = f.board().bombTurn;
         f.press("ButtonBomb");
         EXPECT_EQ(f.board().star, 50);
         EXPECT_EQ(f.board().bombTurn, bombs + 1);
         EXPECT_EQ(f.adClient().showing(), SimulatedAdClient::Kind::None);
     }},
    {"BombByVideo", 2,
     [](PlayFixture& f) {
         showBoosters(f);
         putRunner(f, 3, 3, 10);
         // 150 is short of the 200 a bomb costs, so the same button offers a video, and the stars
         // must stay at 150 after the reward.
         f.board().changeStar(150);
         const int bombs = f.board().bombTurn;
         f.press("ButtonBomb");
         EXPECT_EQ(f.adClient().showing(), SimulatedAdClient::Kind::Rewarded);
         EXPECT_EQ(f.board().bombTurn, bombs);  // nothing before the video is watched
         f.watchToTheEnd();
         EXPECT_EQ(f.board().bombTurn, bombs + 1);
         EXPECT_EQ(f.board().star, 150);
         EXPECT_EQ(f.eventCount("reward4Bomb"), 1);
     }},
    {"InstantShooterByStars", 2,
     [](PlayFixture& f) {
         showBoosters(f);
         dropWaitingShooter(f);
         // Exactly the price: 200 stars are enough and leave 0, so this covers the boundary
         // between paying and watching.
         f.board().changeStar(200);
         f.press("ButtonInstantShooter");
         EXPECT_EQ(f.board().star, 0);
         EXPECT_NE(f.board().preShooter.get(), nullptr);
         EXPECT_EQ(f.board().instantShooterTurn, 1);
     }},
    {"InstantShooterByVideo", 2,
     [](PlayFixture& f) {
         showBoosters(f);
         dropWaitingShooter(f);
         f.board().changeStar(10);
         f.press("ButtonInstantShooter");
         // The press alone gives nothing; the shooter may appear only once the video has been
         // watched.
         EXPECT_EQ(f.board().preShooter.get(), nullptr);
         f.watchToTheEnd();
         EXPECT_NE(f.board().preShooter.get(), nullptr);
         EXPECT_EQ(f.board().star, 10);
         EXPECT_EQ(f.eventCount("reward4InstantShooter"), 1);
     }},
    {"BoosterWithNeitherStarsNorVideo", 2,
     [](PlayFixture& f) {
         showBoosters(f);
         // Both ways of paying are closed before the press: no video can be shown, and 10 stars
         // are too few. The press must then answer with a message and take nothing.
         noVideoLoaded(f);
         f.board().changeStar(10);
         f.press("ButtonBomb");
         EXPECT_EQ(f.lastToast(), "Rewarded video is not available!");
         EXPECT_EQ(f.adClient().showing(), SimulatedAdClient::Kind::None);
         EXPECT_EQ(f.board().star, 10);
     }},
    {"ReviveByVideo", 2,
     [](PlayFixture& f) {
         loseTheGame(f);
         ASSERT_TRUE(f.shown("PopupRevive"));
         // The default is 1, so a missing key fails here: the lost game must really have written
         // 0.
         EXPECT_EQ(f.store->getInt("hasData", 1), 0);
         f.press("ReviveButton");
         f.watchToTheEnd();
         EXPECT_FALSE(f.shown("PopupRevive"));
         ASSERT_TRUE(f.waitForBoard());
         EXPECT_FALSE(f.shown("PopupGameOver"));
         // Reviving clears the four rows nearest the edge, 0 to 3, across the full width. Runners
         // further up are not checked.
         for (int r = 0; r < 4; ++r)
             for (int c = 0; c < BoardManager::MAX_WIDTH; ++c) EXPECT_EQ(f.board().runnerAt(r, c), nullptr);
         EXPECT_EQ(f.store->getInt("hasData", 0), 1);
     }},
    {"NoThanksThenANewGame", 2,
     [](PlayFixture& f) {
         loseTheGame(f);
         f.press("GiveUp");
         EXPECT_TRUE(f.shown("PopupGameOver"));
         EXPECT_FALSE(f.shown("PopupRevive"));
         EXPECT_NE(f.node("Summary").render.text.find("Turns played"), std::string::npos);
         // Read before the press, so the check below proves that one press builds exactly one new
         // scene.
         const int built = f.game->scenesBuilt();
         f.press("NewGame");
         f.frame();
         EXPECT_EQ(f.game->scenesBuilt(), built + 1);
         EXPECT_FALSE(f.shown("PopupGameOver"));
         EXPECT_EQ(f.board().level, 1);
     }},
    {"WonLevelCollectedPlain", 2,
     [](PlayFixture& f) {
         // The argument tells whether the popup offers the video: false gives the plain Collect,
         // true the tripled one.
         f.ui().showWiningPopup(false);
         const int stars = f.board().star;
         f.press("Collect");
         EXPECT_FALSE(f.shown("PopupWining"));
         // The result of the wait is not asserted: if no advertisement comes in time, the
         // Interstitial check below fails.
         f.runUntil([&] { return f.adClient().showing() != SimulatedAdClient::Kind::None; }, 5);
         EXPECT_EQ(f.board().star, stars + 20);
         EXPECT_EQ(f.adClient().showing(), SimulatedAdClient::Kind::Interstitial);
     }},
    {"WonLevelTripledByVideo", 2,
     [](PlayFixture& f) {
         f.ui().showWiningPopup(true);
         const int stars = f.board().star;
         f.press("CollectX3");
         f.watchToTheEnd();
         f.idle(4);
         // Three times the 20 stars of a plain collect.
         EXPECT_EQ(f.board().star, stars + 60);
         EXPECT_EQ(f.eventCount("reward4CollectX3"), 1);
     }},
    {"TripleVideoClosedEarlyPaysNothing", 2,
     [](PlayFixture& f) {
         f.ui().showWiningPopup(true);
         const int stars = f.board().star;
         f.press("CollectX3");
         ASSERT_EQ(f.adClient().showing(), SimulatedAdClient::Kind::Rewarded);
         f.press("Close");
         // Waits as long as the paid flow does, so a reward that arrived late would still be
         // caught.
         f.idle(4);
         EXPECT_EQ(f.adClient().showing(), SimulatedAdClient::Kind::None);
         EXPECT_EQ(f.board().star, stars);
     }},
    {"SettingsOpenedAndClosed", 2,
     [](PlayFixture& f) {
         f.press("SettingsButton");
         ASSERT_TRUE(f.shown("PopupSettings"));
         EXPECT_EQ(f.scene().timeScale, 0.0f);  // the game holds
         // A copy taken before the press; a reference would follow the node and compare the new
         // colour with itself.
         const Color on = f.node("SoundButton").render.color;
         f.press("SoundButton");
         EXPECT_EQ(f.store->getInt("soundOn", 1), 0);
         EXPECT_NE(f.node("SoundButton").render.color.g, on.g);  // OFF looks off
         f.press("ResumeButton");
         EXPECT_FALSE(f.shown("PopupSettings"));
         EXPECT_EQ(f.scene().timeScale, 1.0f);
     }},
    {"EscapeOpensTheSettingsAndAsksOnceBeforeQuitting", 2,
     [](PlayFixture& f) {
         // The same snapshot is passed to several frames, and each of those frames counts as a
         // fresh press of Escape.
         InputSnapshot escape;
         escape.keysDown.push_back(Key::Escape);
         f.frame(escape);
         ASSERT_TRUE(f.shown("PopupSettings"));
         EXPECT_EQ(f.scene().timeScale, 0.0f);
         f.frame(escape);
         EXPECT_FALSE(f.game->quitRequested());
         EXPECT_TRUE(f.shown("AboutText"));
         EXPECT_EQ(f.node("AboutText").render.text, SettingsPopup::QUIT_QUESTION);
         // Resumed, the question is forgotten: the next Escape only opens the settings again.
         f.press("ResumeButton");
         EXPECT_FALSE(f.shown("PopupSettings"));
         f.frame(escape);
         EXPECT_TRUE(f.shown("PopupSettings"));
         EXPECT_FALSE(f.game->quitRequested());
         // Counted from the resume: the first Escape opened the settings, this one asks the
         // question again, and the next one quits.
         f.frame(escape);
         f.frame(escape);
         EXPECT_TRUE(f.game->quitRequested());
     }},
    {"TutorialFirstTurn", 1,
     [](PlayFixture& f) {
         ASSERT_TRUE(f.waitForBoard());
         // The tutorial limits where a shooter may go. An empty list must stop the flow here,
         // because front() on it is undefined.
         ASSERT_FALSE(f.board().canPushSlot.empty());
         // Kept as a copy, since playing the turn may change the list before the slot is checked.
         const GridPos to = f.board().canPushSlot.front();
         f.drag({-1, -1}, to);
         ASSERT_TRUE(f.waitForBoard());
         EXPECT_NE(f.board().shooterAt(to.row, to.col), nullptr);
         EXPECT_EQ(f.store->getInt("hasData", 0), 0);  // tutorial turns are not saved
     }},
    {"AdvertisementScreen", 2,
     [](PlayFixture& f) {
         showBoosters(f);
         const int stars = f.board().star;
         f.press("ButtonStar");
         ASSERT_TRUE(f.shown("PopupAdvertisement"));
         f.idle(1);
         EXPECT_TRUE(f.shown("PopupAdvertisement"));
         f.press("Close");
         EXPECT_FALSE(f.shown("PopupAdvertisement"));
         // Leaves time for a gift to arrive, so the unchanged star count means that closing early
         // pays nothing.
         f.idle(3);
         EXPECT_EQ(f.board().star, stars);
         // The house banner stands in the strip below the boosters.
         EXPECT_TRUE(f.shown("Banner"));
     }},
};

// The parameter is an index into kFlows, not a flow; the test body and the name generator both
// look the row up by it.
class PlayFlow : public PlayFixture, public ::testing::WithParamInterface<int> {};

TEST_P(PlayFlow, PlaysAsAPersonDoes) {
    const Flow& flow = kFlows[GetParam()];
    start(flow.playTime);
    ASSERT_TRUE(waitForBoard());
    flow.play(*this);
}

// The end of the range is exclusive, so it covers every row of the table, and a new row becomes a
// test without a change here.
INSTANTIATE_TEST_SUITE_P(EveryFlow, PlayFlow, ::testing::Range(0, static_cast<int>(std::size(kFlows))),
                         [](const ::testing::TestParamInfo<int>& info) { return kFlows[info.param].name; });

class AdvertisementScreen : public PlayFixture {};

// Opened on one screen and the window resized meanwhile: the close button stays in the top right
// corner of the new screen, and a press there closes the advertisement.
TEST_F(AdvertisementScreen, CloseFollowsAResize) {
    width = 1280;
    height = 720;
    start();
    ASSERT_TRUE(waitForBoard());
    showBoosters(*this);
    const int stars = board().star;
    // Each round opens the advertisement on the shape the previous round left and resizes it while
    // open: 1280x720 turns into 720x1280, that into 1080x2400, and so on.
    const std::pair<int, int> shapes[] = {{720, 1280}, {1080, 2400}, {1280, 720}, {2400, 1080}};
    for (const auto& [w, h] : shapes) {
        press("ButtonStar");
        ASSERT_TRUE(shown("PopupAdvertisement"));
        // The fixture keeps its own size, which has to change together with the game's.
        width = w;
        height = h;
        game->resize(w, h);
        frame();
        const Vec2 at = buttonPoint("Close");
        const Vec2 half = node("Close").get<UiButton>()->touchHalfSize();
        const float corner = 48 * scene().camera().layoutScale();  // it stands 24 layout pixels in
        // Gaps between the button's touch area and the screen's edges, with y counted upwards. On
        // a screen 720 wide, a centre at 680 with a half width of 20 leaves 20 on the right.
        const float right = static_cast<float>(w) - (at.x + half.x), top = static_cast<float>(h) - (at.y + half.y);
        // A negative gap means the button sticks out of the screen; one wider than twice the
        // layout distance means it did not follow the corner.
        EXPECT_TRUE(right >= 0 && top >= 0 && right <= corner && top <= corner)
            << w << "x" << h << ": Close at " << at.x << "," << at.y;
        press("Close");
        EXPECT_FALSE(shown("PopupAdvertisement")) << w << "x" << h;
        idle(3);
    }
    EXPECT_EQ(board().star, stars);  // closed early: no gift
}

class HeaderOverTheBoard : public PlayFixture {};

// A bomb falls onto its runner from above the header: over the header's line it is not drawn, as
// nothing of the board is.
TEST_F(HeaderOverTheBoard, HidesTheBombsFallingFromAboveIt) {
    start();
    ASSERT_TRUE(waitForBoard());
    showBoosters(*this);
    putRunner(*this, 5, 3, 10);
    board().changeStar(250);
    press("ButtonBomb");
    const float line = scene().camera().clipTop;
    // Stays valid through both renderings because no frame runs after the search, so nothing moves
    // and hiding the bomb is the only difference between the two pictures.
    Node* bomb = nullptr;
    ASSERT_TRUE(runUntil(
        [&] {
            for (const auto& c : scene().root().children()) {
                const float y = screenOf(c->position()).y;
                // The shell must be clearly above the line, by 20 pixels, yet still within the
                // screen. Otherwise two equal pictures would prove nothing, as the bomb could not
                // have been seen anyway.
                if (c->name.starts_with("BombShell") && c->activeInHierarchy() && y > line + 20 && y < height) {
                    bomb = c.get();
                    return true;
                }
            }
            return false;
        },
        3));
    OffscreenTarget with(width, height);
    with.render(scene());
    bomb->setActive(false);
    OffscreenTarget without(width, height);
    without.render(scene());
    int changed = 0;
    // Picture rows count down from the top while the line is measured up from the bottom. With a
    // height of 1280 and a line at 1100, rows 0 to 179 are the header.
    for (int y = 0; y < static_cast<int>(static_cast<float>(height) - line); ++y)
        for (int x = 0; x < width; ++x) {
            const Rgba8 a = with.pixel(x, y), b = without.pixel(x, y);
            if (a.r != b.r || a.g != b.g || a.b != b.b) ++changed;
        }
    EXPECT_EQ(changed, 0) << "pixels of a bomb drawn over the header";
}

// Where the runners that broke through stand, and the screen's shape: the revive offer and then the
// game-over popup must leave every one of them in sight, and stay on the screen.
struct Breakthrough {
    const char* name;
    // One runner is placed on row 0 for each column listed.
    std::vector<int> columns;
    double rawType;  // 1: a plain runner; 10: a boss, drawn larger
};
const Breakthrough kBreakthroughs[] = {
    {"LeftColumn", {0}, 1},     {"MiddleColumn", {3}, 1},  {"RightColumn", {6}, 1},
    {"TwoColumns", {1, 5}, 1},  {"EveryColumn", {0, 1, 2, 3, 4, 5, 6}, 1},
    {"BossInTheMiddle", {3}, 10},
};
struct ScreenShape {
    const char* name;
    int width, height;
};
const ScreenShape kShapes[] = {{"Phone", 720, 1280}, {"TallPhone", 1080, 2400}, {"Wide", 1280, 720}};

struct Rect {
    // Starts inside out, so the first point merged in sets both corners, and a rectangle that
    // never got a point overlaps nothing.
    Vec2 lo{1e9f, 1e9f}, hi{-1e9f, -1e9f};
    // Strict comparisons: rectangles that merely share an edge do not overlap.
    bool overlaps(const Rect& o) const { return lo.x < o.hi.x && o.lo.x < hi.x && lo.y < o.hi.y && o.lo.y < hi.y; }
};
// GoogleTest finds these by argument lookup when it prints a parameter; without them it would dump
// the raw bytes of the struct.
void PrintTo(const Breakthrough& b, std::ostream* os) { *os << b.name; }
void PrintTo(const ScreenShape& s, std::ostream* os) { *os << s.width << "x" << s.height; }
std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << "(" << r.lo.x << "," << r.lo.y << ")-(" << r.hi.x << "," << r.hi.y << ")";
}

// Measures popups and runners in the same screen pixels. A popup already lies in screen
// coordinates, so its position is used as it is, while a runner stands in the scene and has to be
// projected.
class PopupBesideTheCulprit : public PlayFixture,
                              public ::testing::WithParamInterface<std::tuple<Breakthrough, ScreenShape>> {
  public:
    // Where the boxes of a piece are drawn on the screen (pixels, y up).
    Rect drawnAt(const Node& n) {
        Rect r;
        if (n.render.shape == Shape::Box && n.activeInHierarchy()) {
            const Vec3 half = n.render.size * n.lossyScale() * 0.5f;
            // The three low bits of i choose the signs, so 0 to 7 visit all eight corners: 5 is
            // binary 101, giving +x, -y, +z. All are projected because any of them may end up
            // outermost on the screen.
            for (int i = 0; i < 8; ++i) {
                const Vec3 corner(i & 1 ? half.x : -half.x, i & 2 ? half.y : -half.y, i & 4 ? half.z : -half.z);
                const Vec2 p = screenOf(n.position() + n.render.drawOffset + corner);
                r.lo = glm::min(r.lo, p);
                r.hi = glm::max(r.hi, p);
            }
        }
        // Children are visited even when the node itself draws no box. One that draws nothing
        // returns the inside-out rectangle, which leaves min and max unchanged.
        for (const auto& c : n.children()) {
            const Rect cr = drawnAt(*c);
            r.lo = glm::min(r.lo, cr.lo);
            r.hi = glm::max(r.hi, cr.hi);
        }
        return r;
    }
    Rect popupAt(const std::string& name) {
        const Node& p = node(name);
        // Depth is dropped and the position is taken as the centre: at (360, 640) with a scaled
        // size of 600 by 400, the popup spans (60, 440) to (660, 840).
        const Vec2 half = Vec2(p.render.size * p.lossyScale()) * 0.5f;
        return {Vec2(p.position()) - half, Vec2(p.position()) + half};
    }
    void expectClear(const std::string& popup, const std::vector<RunningBlock*>& culprits) {
        ASSERT_TRUE(shown(popup));
        // Measured earlier, the popup would still be smaller than its final size and could pass
        // without being clear of the runners.
        idle(0.5f);  // scaled in
        const Rect p = popupAt(popup);
        EXPECT_GE(p.lo.x, 0) << popup << " " << p;
        EXPECT_GE(p.lo.y, 0) << popup << " " << p;
        EXPECT_LE(p.hi.x, static_cast<float>(width)) << popup << " " << p;
        EXPECT_LE(p.hi.y, static_cast<float>(height)) << popup << " " << p;
        for (RunningBlock* r : culprits) {
            const RunnerLook* look = r->node().get<RunnerLook>();
            // Guards the measurement: the runner must still carry its look and be marked as one
            // that ended the game.
            ASSERT_TRUE(look && look->culprit());  // it blinks where it landed
            const Rect m = drawnAt(r->node());
            EXPECT_FALSE(p.overlaps(m)) << popup << " " << p << " covers the runner at " << m;
        }
    }
};

TEST_P(PopupBesideTheCulprit, LeavesTheRunnerInSightAndStaysOnTheScreen) {
    const auto& [breakthrough, shape] = GetParam();
    width = shape.width;
    height = shape.height;
    start();
    ASSERT_TRUE(waitForBoard());
    std::vector<RunningBlock*> culprits;
    for (int c : breakthrough.columns) {
        // The huge value keeps every runner alive through the turn, so all of them break through
        // and none is shot on the way.
        RunningBlock* r = board().generateBlockTo(0, c, 1e6, breakthrough.rawType, false);
        ASSERT_NE(r, nullptr);
        r->generateNormalPath(c, 0);
        culprits.push_back(r);
    }
    drag({-1, -1}, {1, 3});
    ASSERT_TRUE(runUntil([&] { return shown("PopupRevive"); }, 10));
    expectClear("PopupRevive", culprits);
    // Refusing replaces the revive offer with the game-over popup. The same runners are checked
    // again, so they have to outlive the change.
    press("GiveUp");
    expectClear("PopupGameOver", culprits);
    // Turned sideways (or upright) while it is open.
    std::swap(width, height);
    game->resize(width, height);
    // The popup gets a frame to lay itself out for the new shape before it is measured again.
    frame();
    expectClear("PopupGameOver", culprits);
    // What the game came to, beside it.
    EXPECT_EQ(node("Content").render.text, "You reached level 1");
    EXPECT_NE(node("Summary").render.text.find("Best level 1"), std::string::npos);
}

// Six placements times three shapes make 18 tests.
INSTANTIATE_TEST_SUITE_P(EveryPlaceAndShape, PopupBesideTheCulprit,
                         ::testing::Combine(::testing::ValuesIn(kBreakthroughs), ::testing::ValuesIn(kShapes)),
                         [](const auto& info) {
                             // Both names are joined, as in LeftColumnPhone, so each pair has to
                             // give a different result.
                             return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace mv::testing
