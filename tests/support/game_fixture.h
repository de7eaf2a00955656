#pragma once
// Builds the real scene content headless and advances it with a fixed frame step. Most behaviour
// tests are a few lines on top of this.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "board/board_manager.h"
#include "pieces/running_block.h"
#include "pieces/shooting_block.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/scene.h"
#include "save/playback_data.h"
#include "scene/game_scene.h"
#include "ui/ui_manager.h"

namespace mv::testing {

class GameFixture : public ::testing::Test {
  public:
    static constexpr float DT = 1.0f / 60.0f;
    // The frame step of frame(), frames(), runUntil() and the drags; a test may play at another rate.
    float dt = DT;

    std::shared_ptr<MemoryPreferences> prefs = std::make_shared<MemoryPreferences>();
    std::unique_ptr<Scene> scene;
    BoardManager* board = nullptr;
    UIManager* ui = nullptr;

    // Starts a game with no stored game. playTime 1 is the very first game (with the tutorial);
    // 2 and more are later games. seed fixes the scene's random generator.
    void startGame(int playTime = 2, uint64_t seed = 1);
    // Builds the scene over whatever `prefs` holds (a stored game, a fresh install). `beforeStart` sees
    // the built scene before the creation hooks run (to give the recorder a record, say).
    void startScene(uint64_t seed = 1, const std::function<void(Scene&, BoardManager&)>& beforeStart = {});
    // The same with `record` in the recorder at start-up.
    void startWithRecord(const std::string& record, uint64_t seed = 1);

    // Empties the ground, the slots and the start slot, the rows still to come, the locks and the
    // timers: a quiet board to set up a case on.
    void clearBoard();
    ShootingBlock* putShooter(int power, int row, int col);
    ShootingBlock* putWaitingShooter(int power);
    // A piece on a cell with its straight path down its column (a number for raw > 0).
    RunningBlock* putRunner(int row, int col, double value, double raw);

    void frame(const InputSnapshot& input = {});
    void frames(float seconds);
    // Runs frames until `done` is true or `seconds` of game time have passed; true when done.
    template <class F>
    bool runUntil(F done, float seconds) {
        for (float t = 0; t < seconds; t += dt) {
            if (done()) return true;
            frame();
        }
        return done();
    }

    // Screen points of world positions and slots, as the board's camera sees them.
    Vec2 screenOf(Vec3 world) const;
    Vec2 slotScreen(int row, int col) const;
    // A person's drag: press on the shooter, move over the target slot, release. Returns after the
    // release frame.
    void drag(Node& shooter, int row, int col);
    void drag(GridPos from, GridPos to);  // from (-1, -1): the waiting shooter
    // A press-and-release at one screen point (a tap), one frame each.
    void tap(Vec2 at);

    static InputSnapshot touch(TouchPhase phase, Vec2 at);
    int runnersOnGround() const;
    int shootersInSlots() const;
};

}  // namespace mv::testing
