// Popups hold what lies behind them: while a popup, the settings or an advertisement is open, no
// booster, no gear and no piece of the board beneath it takes a press or a drag.
#include <functional>
#include <string>

#include "play_fixture.h"
#include "ui/settings_popup.h"

namespace mv::testing {
namespace {

struct Layer {
    const char* name;
    const char* node;  // what shows while it is open; empty: nothing opened
    std::function<void(PlayFixture&)> open;
};

struct Target {
    const char* name;
    std::function<void(PlayFixture&)> press;
    // What the press changes when it gets through to what it aims at.
    std::function<int(PlayFixture&)> measure;
};

const Layer kLayers[] = {
    {"Nothing", "", [](PlayFixture&) {}},
    {"Revive", "PopupRevive", [](PlayFixture& f) { f.ui().showRevive(); }},
    {"GameOver", "PopupGameOver", [](PlayFixture& f) { f.ui().showGameOver(); }},
    {"WinWithVideo", "PopupWining", [](PlayFixture& f) { f.ui().showWiningPopup(true); }},
    {"WinPlain", "PopupWining", [](PlayFixture& f) { f.ui().showWiningPopup(false); }},
    {"Settings", "PopupSettings", [](PlayFixture& f) { f.press("SettingsButton"); }},
    {"Advertisement", "PopupAdvertisement",
     [](PlayFixture& f) {
         // A star gift's video: the booster buttons behind it are what the advertisement must hold.
         f.press("ButtonStar");
         f.frame();
     }},
};

const Target kTargets[] = {
    {"Bomb", [](PlayFixture& f) { f.press("ButtonBomb"); }, [](PlayFixture& f) { return f.board().star; }},
    {"InstantShooter", [](PlayFixture& f) { f.press("ButtonInstantShooter"); },
     [](PlayFixture& f) { return f.board().star; }},
    // A star gift plays a video, or says that none is there.
    {"StarGift", [](PlayFixture& f) { f.press("ButtonStar"); },
     [](PlayFixture& f) {
         return (f.adClient().showing() == SimulatedAdClient::Kind::Rewarded ? 1 : 0) + 10 * f.toastsShown();
     }},
    {"Gear", [](PlayFixture& f) { f.press("SettingsButton"); },
     [](PlayFixture& f) { return f.shown("PopupSettings") ? 1 : 0; }},
    {"BoardDrag", [](PlayFixture& f) { f.drag({-1, -1}, {0, 3}); },
     [](PlayFixture& f) { return f.board().shooterAt(0, 3) ? 1 : 0; }},
};

class PopupHold : public PlayFixture, public ::testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(PopupHold, NothingBehindAnOpenLayerTakesThePointer) {
    const Layer& layer = kLayers[std::get<0>(GetParam())];
    const Target& target = kTargets[std::get<1>(GetParam())];
    const bool opens = *layer.node != 0;
    if (std::string(layer.name) == "Settings" && std::string(target.name) == "Gear")
        GTEST_SKIP() << "the gear opens the settings: nothing to tell apart";
    start();
    ASSERT_TRUE(waitForBoard());
    board().changeStar(1000);
    ui().showButtonBomb();
    ui().showButtonInstantShooter();
    ui().showButtonStar();
    ASSERT_NE(board().preShooter.get(), nullptr);
    ASSERT_EQ(board().shooterAt(0, 3), nullptr);
    frame();

    layer.open(*this);
    if (opens) {
        ASSERT_TRUE(shown(layer.node)) << layer.name;
    }
    // A layer's own button over the target's spot (the advertisement's Close over the gear) is the
    // layer answering, not the game behind it.
    if (std::string(target.name) == "Gear")
        if (UiButton* b = UiEventSystem::buttonAt(scene(), buttonPoint("SettingsButton"));
            b && b->node().name != "SettingsButton")
            GTEST_SKIP() << layer.name << "'s own " << b->node().name << " covers the gear";
    const int stars = board().star;
    const int before = target.measure(*this);
    target.press(*this);
    frame();

    if (!opens) {
        EXPECT_NE(target.measure(*this), before) << target.name << " does not answer with nothing open";
        return;
    }
    EXPECT_EQ(target.measure(*this), before) << target.name << " answered behind " << layer.name;
    EXPECT_TRUE(shown(layer.node)) << layer.name << " was put away by a press behind it";
    EXPECT_EQ(board().star, stars);
    EXPECT_EQ(board().shooterAt(0, 3), nullptr);
    EXPECT_NE(board().preShooter.get(), nullptr);
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
    return std::string(kLayers[std::get<0>(info.param)].name) + "_" + kTargets[std::get<1>(info.param)].name;
}

INSTANTIATE_TEST_SUITE_P(EveryLayerAndButton, PopupHold,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kLayers))),
                                            ::testing::Range(0, static_cast<int>(std::size(kTargets)))),
                         caseName);

// The layers' own buttons still answer on top: the revive popup's "No thanks" opens the game over,
// and the settings opened over a popup hold that popup's buttons too.
TEST_F(PlayFixture, TheTopmostLayerAloneAnswers) {
    start();
    ASSERT_TRUE(waitForBoard());
    ui().showRevive();
    frame();
    press("GiveUp");
    EXPECT_TRUE(shown("PopupGameOver"));
    EXPECT_FALSE(shown("PopupRevive"));

    // Settings over the game-over popup (Escape on the desktop): "New game" beneath takes no press.
    node("Settings").get<SettingsPopup>()->open();
    frame();
    const int built = game->scenesBuilt();
    press("NewGame");
    idle(0.2f);
    EXPECT_EQ(game->scenesBuilt(), built);
    press("ResumeButton");
    EXPECT_FALSE(shown("PopupSettings"));
    press("NewGame");
    frame();
    EXPECT_EQ(game->scenesBuilt(), built + 1);
}

}  // namespace
}  // namespace mv::testing
