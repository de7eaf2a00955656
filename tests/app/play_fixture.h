#pragma once
// Plays the game as a person does: the whole scene built by the app's own Game, and every press and
// drag fed through the pointer input the window and the page feed (touch 0, y up), at the on-screen
// positions of the buttons and pieces. Tests on top of it assert what the player sees and keeps.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/game.h"
#include "board/board_manager.h"
#include "pieces/running_block.h"
#include "pieces/shooting_block.h"
#include "platform/preferences.h"
#include "scene/simulated_ad_screen.h"
#include "services/analytic_manager.h"
#include "ui/ui_button.h"
#include "ui/ui_manager.h"

namespace mv::testing {

class PlayFixture : public ::testing::Test {
  public:
    static constexpr float DT = 1.0f / 60.0f;
    std::shared_ptr<MemoryPreferences> store = std::make_shared<MemoryPreferences>();
    std::unique_ptr<Game> game;
    int width = 720, height = 1280;

    // A fresh install's playTime-th game (1: the first, with the tutorial).
    void start(int playTime = 2, uint64_t seed = 1) {
        store->setInt("playTime", playTime - 1);
        store->setInt("finishTutorial", playTime > 1 ? 1 : 0);
        GameOptions o;
        o.seed = seed;
        o.width = width;
        o.height = height;
        game = std::make_unique<Game>(o, store);
        frame();
        // The advertising client starts and loads its first advertisements.
        idle(3.0f);
    }

    Scene& scene() { return game->scene(); }
    BoardManager& board() { return game->board(); }
    UIManager& ui() { return *board().ui.get(); }
    SimulatedAdClient& adClient() {
        auto* screen = scene().find("Board")->findDeep("SimulatedAds")->get<SimulatedAdScreen>();
        return *screen->client;
    }
    // The events handed to the analytics client, and those waiting for its start-up check (on a
    // worker thread) to go out, in order.
    std::vector<std::string> events() {
        std::vector<std::string> out;
        if (AnalyticManager* a = board().ana.get()) {
            for (std::string_view e : a->sentEvents) out.emplace_back(e);
            out.insert(out.end(), a->waitAnalyticsEvent.begin(), a->waitAnalyticsEvent.end());
        }
        return out;
    }
    int eventCount(const std::string& name) {
        const auto e = events();
        return static_cast<int>(std::count(e.begin(), e.end(), name));
    }

    // The toasts on screen now.
    int toastsShown() {
        int n = 0;
        for (const auto& c : scene().root().children())
            if (c->name.starts_with("Toast") && c->activeInHierarchy()) ++n;
        return n;
    }
    std::string lastToast() {
        std::string t;
        for (const auto& c : scene().root().children())
            if (c->name.starts_with("Toast") && c->activeInHierarchy()) t = c->render.text;
        return t;
    }

    void frame(const InputSnapshot& in = {}) { game->frame(DT, in); }
    void idle(float seconds) {
        for (float t = 0; t < seconds; t += DT) frame();
    }
    template <class F>
    bool runUntil(F done, float seconds) {
        for (float t = 0; t < seconds; t += DT) {
            if (done()) return true;
            frame();
        }
        return done();
    }
    // The board is ready for the player's next move.
    bool boardFree() {
        BoardManager& b = board();
        return !b.locking && !b.lockingAlone && !b.isBoardHeld() && !ui().isLayoutPreventTouch() &&
               b.waitNextTurnTime <= 0 && b.waitNextTurnTime2 <= 0;
    }
    bool waitForBoard(float seconds = 10) {
        return runUntil([this] { return boardFree(); }, seconds);
    }

    static InputSnapshot touch(TouchPhase phase, Vec2 at) {
        InputSnapshot in;
        in.touches.push_back(Touch{phase, at, 0});
        return in;
    }
    Vec2 screenOf(Vec3 world) {
        const Vec3 s = scene().camera().worldToScreenPoint(world);
        return {s.x, s.y};
    }
    // The node found by name anywhere in the scene (the first in tree order), or a failed test.
    Node& node(const std::string& name) {
        Node* n = scene().root().findDeep(name);
        EXPECT_NE(n, nullptr) << name;
        return n ? *n : scene().root();
    }
    bool shown(const std::string& name) {
        Node* n = scene().root().findDeep(name);
        return n && n->activeInHierarchy();
    }
    // Where a button shows on the screen, whether or not it can be pressed now.
    Vec2 buttonPoint(const std::string& name) {
        Node& n = node(name);
        UiButton* b = n.get<UiButton>();
        EXPECT_NE(b, nullptr) << name << " is no button";
        return b ? b->screenCenter() : Vec2(0, 0);
    }
    void tap(Vec2 at) {
        frame(touch(TouchPhase::Began, at));
        frame(touch(TouchPhase::Ended, at));
        frame();
    }
    void press(const std::string& button) { tap(buttonPoint(button)); }

    // A finger's drag of `shooter` until it stands over slot (row, col), then lifted.
    void drag(Node& shooter, int row, int col) {
        BoardManager& b = board();
        const Camera& cam = scene().camera();
        Node* cube = shooter.find("TouchCube");
        const Vec2 at = screenOf(cube ? cube->position() : shooter.position());
        const Vec3 down = cam.screenToWorldPoint(Vec3(at, 0));
        const Vec3 slot = b.listSlot[row][col]->position();
        const Vec3 p = shooter.position();
        const Vec3 w = down + cam.right() * ((slot.x - p.x) / cam.right().x) +
                       cam.up() * ((slot.z - p.z - b.touchObjectDeltaFly.z) / cam.up().z);
        const Vec2 release = screenOf(w);
        frame(touch(TouchPhase::Began, at));
        for (int i = 1; i <= 4; ++i) frame(touch(TouchPhase::Moved, at + (release - at) * (i / 4.0f)));
        frame(touch(TouchPhase::Stationary, release));
        frame(touch(TouchPhase::Stationary, release));
        frame(touch(TouchPhase::Ended, release));
    }
    // from (-1, -1): the waiting shooter.
    void drag(GridPos from, GridPos to) {
        Node* n = from.row < 0 ? board().preShooter.get() : &board().shooterAt(from.row, from.col)->node();
        ASSERT_NE(n, nullptr) << "no shooter at " << from.row << "," << from.col;
        drag(*n, to.row, to.col);
    }

    // The advertisement on screen plays to its end (game time stands still meanwhile).
    void watchToTheEnd() {
        runUntil([this] { return adClient().showing() == SimulatedAdClient::Kind::None; }, 10);
        frame();
    }
    int runnersOnGround() {
        int n = 0;
        for (int r = 0; r < BoardManager::MAX_HEIGHT; ++r)
            for (int c = 0; c < BoardManager::MAX_WIDTH; ++c)
                if (board().runnerAt(r, c)) ++n;
        return n;
    }
    int shootersInSlots() {
        int n = 0;
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < BoardManager::MAX_WIDTH; ++c)
                if (board().shooterAt(r, c)) ++n;
        return n;
    }
};

}  // namespace mv::testing
