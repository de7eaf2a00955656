#pragma once
// The settings popup behind the gear button: sound and music on or off, the volume, replaying the
// tutorial, and the game's version. While it is open the game holds still: its clock stops (as it
// does under a full-screen advertisement), and with it every timer, animation and sound; its panel is
// a ModalLayer, so nothing beneath it takes the pointer.
#include <string>
#include <vector>

#include "platform/behaviour.h"
#include "platform/callback.h"
#include "platform/sound.h"

namespace mv {

class Preferences;
class UiButton;

class SettingsPopup : public BehaviourT<SettingsPopup> {
  public:
    // Keys in the preferences store.
    static constexpr const char* KEY_SOUND = "soundOn";
    static constexpr const char* KEY_MUSIC = "musicOn";
    static constexpr const char* KEY_VOLUME = "volume";
    // 1 once a player who had played before asked for the tutorial again: the game that replays it is
    // not their first game for the telemetry.
    static constexpr const char* KEY_TUTORIAL_REPLAYED = "tutorialReplayed";
    // Short vibrations on a merge, a bomb and a game over, where the device can vibrate.
    static constexpr const char* KEY_VIBRATION = "vibrationOn";
    static constexpr float VOLUME_STEP = 0.1f;

    NodeRef panel;  // the popup, a child of the popup layout
    NodeRef soundLabel, musicLabel, volumeLabel, volumeFill, tutorialLabel, aboutText;
    NodeRef vibrationLabel;  // none where the device cannot vibrate
    float volumeFillWidth = 300;  // pixels of the full volume bar
    // The sound and music buttons' faces: a switch that is on looks on.
    Color onColor{0.25f, 0.7f, 0.35f, 1}, offColor{0.35f, 0.36f, 0.42f, 1};
    // Starts a new game with the tutorial (the app builds the scene afresh).
    Callback onNewGame;

    void awake() override;
    void update(float dt) override;

    void open();
    void close();
    bool isOpen() const { return open_; }
    void toggleSound();
    void toggleMusic();
    void toggleVibration();
    static bool vibrationOn(const Preferences& prefs);
    void changeVolume(float delta);
    void toggleAbout();
    // The first tap asks for confirmation (the current game ends); the second starts the tutorial.
    void replayTutorial();
    // Escape on the desktop: opens the settings (which hold the game); pressed in them, it asks once
    // whether to quit, and pressed again it asks the app to quit.
    void onEscape();
    bool quitRequested() const { return quitRequested_; }
    static constexpr const char* QUIT_QUESTION = "Press Escape again to quit";
    const SoundOptions& options() const { return options_; }

    static SoundOptions load(const Preferences& prefs);
    static void store(Preferences& prefs, const SoundOptions& options);
    static std::string aboutLine(const std::string& version);

  private:
    void changed();
    void refresh();

    SoundOptions options_;
    bool open_ = false;
    bool confirmTutorial_ = false;
    bool confirmQuit_ = false;
    bool quitRequested_ = false;
    float heldTimeScale_ = 1.0f;
};

}  // namespace mv
