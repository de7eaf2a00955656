#pragma once
// One running game: the scene built from the scene content, the preferences store, the routing of
// the pointer to buttons first, and the rebuild of the scene when a new game is asked for.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "board/board_listener.h"
#include "platform/input.h"
#include "platform/preferences.h"
#include "platform/scene.h"
#include "services/ad_client.h"
#include "ui/ui_button.h"

namespace mv {

class BoardManager;
class SettingsPopup;
class JsonDatabase;

struct GameOptions {
    uint64_t seed = 1;
    int width = 720;
    int height = 1280;
    // When no game is stored, the new game is the playTime-th (1: the first game, with its tutorial).
    int playTime = 0;  // 0: leave the store's own count alone
    bool showFps = false;
    bool showTitle = false;  // the title screen at start (not after a new game, not for the bot)
    bool vibration = false;  // the device can vibrate: the settings have its switch
    // Where the services keep their files; empty: nothing is kept on disk.
    std::string dataDir;
    // Where first-death records go; none: the embedded tree file in dataDir. Shared by every scene
    // the game builds, so one client (one outbox worker) serves the whole run.
    std::shared_ptr<JsonDatabase> database;
    std::optional<AdUnitIds> adUnits;  // none: the game's own
    // A record to replay instead of playing (the designer's deaths tool).
    std::string replayRecord;
    // Where the game's sounds go (it outlives the game); none: silent.
    SoundSink* sound = nullptr;
};

// The game counts its cleared levels and game overs as the board's listener.
class Game final : private BoardListener {
  public:
    Game(GameOptions options, std::shared_ptr<Preferences> store);

    Scene& scene() { return *scene_; }
    BoardManager& board() { return *board_; }
    Preferences& store() { return *store_; }

    // One frame: the pointer goes to the buttons first, the rest to the scene.
    void frame(float dt, const InputSnapshot& input);
    // Asked by the game-over popup: the scene is built afresh before the next frame, as a new start of
    // the app would.
    void requestNewGame() { newGameRequested_ = true; }
    // The screen changed its size (pixels): the camera, the screen layer and the slots' places on the
    // screen follow now, and a scene built later is built for it.
    void resize(int width, int height);
    int width() const { return options_.width; }
    int height() const { return options_.height; }

    // The player asked to quit (Escape twice on the desktop).
    bool quitRequested() const;

    int levelsCleared() const { return levelsCleared_; }
    int gameOvers() const { return gameOvers_; }
    uint64_t frames() const { return frames_; }
    double gameSeconds() const { return gameSeconds_; }
    int scenesBuilt() const { return scenesBuilt_; }

  private:
    void build();
    SettingsPopup* settingsPopup() const;
    void onLevelCleared() override { ++levelsCleared_; }
    void onGameOver() override { ++gameOvers_; }

    GameOptions options_;
    std::shared_ptr<Preferences> store_;
    std::unique_ptr<Scene> scene_;
    BoardManager* board_ = nullptr;
    UiEventSystem events_;
    InputSnapshot routed_;  // the input the scene sees this frame; kept so its lists keep their room
    bool newGameRequested_ = false;
    int levelsCleared_ = 0;
    int gameOvers_ = 0;
    uint64_t frames_ = 0;
    double gameSeconds_ = 0;
    int scenesBuilt_ = 0;
};

}  // namespace mv
