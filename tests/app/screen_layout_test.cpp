// The game laid out for phones, tablets and the desktop window from one layout: on every screen each
// text can be read and each button touched at arm's length, the gear stays in the top right corner
// and the popups in the middle, and a resize moves them and the board's touch places along.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/game.h"
#include "board/board_manager.h"
#include "platform/preferences.h"
#include "ui/screen_layout.h"
#include "ui/settings_popup.h"

namespace mv {
namespace {

// A screen in CSS pixels and its pixel ratio.
struct Screen {
    const char* name;
    int cssW, cssH;
    float ratio;
    int pixelW() const { return static_cast<int>(static_cast<float>(cssW) * ratio); }
    int pixelH() const { return static_cast<int>(static_cast<float>(cssH) * ratio); }
};
constexpr Screen SCREENS[] = {
    {"small phone 9:16", 320, 568, 2}, {"phone 9:16", 360, 640, 3},  {"phone 9:19.5", 390, 844, 3},
    {"phone 9:19.5 large", 430, 932, 3}, {"phone 9:21", 360, 840, 3}, {"tablet 3:4", 768, 1024, 2},
    {"desktop window", 720, 1280, 1},
};

InputSnapshot touch(TouchPhase phase, Vec2 at) {
    InputSnapshot in;
    in.touches.push_back({phase, at});
    return in;
}

struct PhoneGame {
    std::shared_ptr<MemoryPreferences> store = std::make_shared<MemoryPreferences>();
    std::unique_ptr<Game> game;
    explicit PhoneGame(const Screen& s, bool title, bool vibration = false) {
        store->setInt("playTime", 1);
        store->setInt("finishTutorial", 1);
        GameOptions o;
        o.width = s.pixelW();
        o.height = s.pixelH();
        o.showTitle = title;
        o.vibration = vibration;
        game = std::make_unique<Game>(o, store);
        for (int i = 0; i < 30; ++i) game->frame(1.0f / 60, {});
    }
    void tap(Vec2 at) {
        game->frame(1.0f / 60, touch(TouchPhase::Began, at));
        game->frame(1.0f / 60, touch(TouchPhase::Ended, at));
        for (int i = 0; i < 40; ++i) game->frame(1.0f / 60, {});
    }
    const LaidOutButton* button(const std::string& name) {
        laid = describeLayout(game->scene());
        for (const LaidOutButton& b : laid.buttons)
            if (b.name == name) return &b;
        return nullptr;
    }
    LaidOut laid;
};

// Every text at least 12 CSS pixels tall on a phone 360 CSS pixels wide (proportionally less on a
// narrower one), the digits of numbers larger; every touch area at least 44 x 44 CSS pixels.
void expectReadableAndTouchable(const Screen& s, const LaidOut& laid, const std::string& when) {
    const float least = 12.0f * std::min(1.0f, static_cast<float>(s.cssW) / 360.0f);
    EXPECT_FALSE(laid.texts.empty()) << when;
    for (const LaidOutText& t : laid.texts) {
        const float css = t.px / s.ratio;
        EXPECT_GE(css, t.number ? least * 1.25f : least)
            << s.name << ", " << when << ": " << t.name << " \"" << t.text << "\"";
    }
    EXPECT_FALSE(laid.buttons.empty()) << when;
    for (const LaidOutButton& b : laid.buttons) {
        EXPECT_GE(2 * b.half.x / s.ratio, 44.0f) << s.name << ", " << when << ": " << b.name;
        EXPECT_GE(2 * b.half.y / s.ratio, 44.0f) << s.name << ", " << when << ": " << b.name;
    }
}

TEST(ScreenLayout, EveryTextIsReadableAndEveryButtonTouchableOnEveryScreen) {
    for (const Screen& s : SCREENS) {
        PhoneGame g(s, true, true);
        expectReadableAndTouchable(s, describeLayout(g.game->scene()), "title");
        const LaidOutButton* play = g.button("TitleScreen/Play");
        ASSERT_NE(play, nullptr) << s.name;
        g.tap(play->centre);
        ASSERT_EQ(g.button("TitleScreen/Play"), nullptr) << s.name << ": PLAY did not close the title";
        expectReadableAndTouchable(s, describeLayout(g.game->scene()), "board");

        const LaidOutButton* gear = g.button("Settings/SettingsButton");
        ASSERT_NE(gear, nullptr) << s.name;
        g.tap(gear->centre);
        auto* settings = g.game->scene().find("ScreenLayer")->find("Settings")->get<SettingsPopup>();
        ASSERT_TRUE(settings->isOpen()) << s.name << ": the gear did not open the settings";
        expectReadableAndTouchable(s, describeLayout(g.game->scene()), "settings");
    }
}

TEST(ScreenLayout, TheGearStaysInTheTopRightCornerAndPopupsInTheMiddle) {
    for (const Screen& s : SCREENS) {
        PhoneGame g(s, false);
        const Scene& scene = g.game->scene();
        const LaidOutButton* gear = g.button("Settings/SettingsButton");
        ASSERT_NE(gear, nullptr) << s.name;
        const float w = static_cast<float>(s.pixelW()), h = static_cast<float>(s.pixelH());
        // Its middle within 60 CSS pixels of both edges, and wholly on the screen.
        EXPECT_LT(w - gear->centre.x, 60 * s.ratio) << s.name;
        EXPECT_LT(h - gear->centre.y, 60 * s.ratio) << s.name;
        EXPECT_GT(gear->centre.x, w * 0.5f) << s.name;
        for (const char* popup : {"PopupGameOver", "PopupRevive", "PopupSettings"}) {
            const Node* p = scene.find("ScreenLayer")->find("LayoutPopup")->find(popup);
            ASSERT_NE(p, nullptr) << popup;
            EXPECT_NEAR(p->position().x, w * 0.5f, 1.0f) << s.name << " " << popup;
            EXPECT_NEAR(p->position().y, h * 0.5f, 1.0f) << s.name << " " << popup;
        }
    }
}

TEST(ScreenLayout, TheVibrationSwitchIsThereWhereTheDeviceVibratesAndIsKept) {
    for (const bool vibration : {false, true}) {
        PhoneGame g(SCREENS[2], false, vibration);
        g.tap(g.button("Settings/SettingsButton")->centre);
        const LaidOutButton* sw = g.button("PopupSettings/VibrationButton");
        ASSERT_EQ(sw != nullptr, vibration);
        if (!vibration) continue;
        // Every row of the taller popup still has a place of its own for the finger.
        for (const char* other : {"MusicButton", "VolumeDown", "TutorialButton"}) {
            const LaidOutButton* o = g.button(std::string("PopupSettings/") + other);
            ASSERT_NE(o, nullptr) << other;
            EXPECT_GT(std::abs(o->centre.y - g.button("PopupSettings/VibrationButton")->centre.y), 70) << other;
        }
        const Node* label = g.game->scene().find("ScreenLayer")->find("LayoutPopup/PopupSettings/VibrationButton/Label");
        EXPECT_EQ(label->render.text, "Vibration: ON");
        g.tap(g.button("PopupSettings/VibrationButton")->centre);
        EXPECT_EQ(label->render.text, "Vibration: OFF");
        EXPECT_FALSE(SettingsPopup::vibrationOn(*g.store));
        g.tap(g.button("PopupSettings/VibrationButton")->centre);
        EXPECT_TRUE(SettingsPopup::vibrationOn(*g.store));
    }
}

TEST(ScreenLayout, AResizeMovesTheGearAndTheBoardsTouchPlaces) {
    PhoneGame g(SCREENS[5], false);  // a tablet turned to a phone's shape
    const Screen& phone = SCREENS[2];
    g.game->resize(phone.pixelW(), phone.pixelH());
    g.game->frame(1.0f / 60, {});
    const LaidOutButton* gear = g.button("Settings/SettingsButton");
    ASSERT_NE(gear, nullptr);
    EXPECT_LT(static_cast<float>(phone.pixelW()) - gear->centre.x, 60 * phone.ratio);
    EXPECT_LT(static_cast<float>(phone.pixelH()) - gear->centre.y, 60 * phone.ratio);

    // The slots' places on the screen follow: each slot's is where the camera shows it now.
    BoardManager& board = g.game->board();
    const Camera& cam = g.game->scene().camera();
    for (size_t r = 0; r < board.listSlot.size(); ++r)
        for (size_t c = 0; c < board.listSlot[r].size(); ++c) {
            const Vec3 now = cam.worldToScreenPoint(board.listSlot[r][c]->position());
            EXPECT_NEAR(board.listSlotPosOnScreen[r][c].x, now.x, 0.5f) << r << "," << c;
            EXPECT_NEAR(board.listSlotPosOnScreen[r][c].y, now.y, 0.5f) << r << "," << c;
        }
}

}  // namespace
}  // namespace mv
