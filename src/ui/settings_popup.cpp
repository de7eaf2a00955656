#include "ui/settings_popup.h"

#include <algorithm>
#include <cmath>

#include "platform/log.h"
#include "platform/preferences.h"
#include "platform/scene.h"
#include "ui/ui_button.h"

namespace mv {

SoundOptions SettingsPopup::load(const Preferences& prefs) {
    SoundOptions o;
    o.soundOn = prefs.getInt(KEY_SOUND, 1) != 0;
    o.musicOn = prefs.getInt(KEY_MUSIC, 1) != 0;
    const float v = prefs.getFloat(KEY_VOLUME, o.volume);
    // A damaged value must not leave the game silent or deafening for good.
    o.volume = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : SoundOptions{}.volume;
    return o;
}

void SettingsPopup::store(Preferences& prefs, const SoundOptions& o) {
    prefs.setInt(KEY_SOUND, o.soundOn ? 1 : 0);
    prefs.setInt(KEY_MUSIC, o.musicOn ? 1 : 0);
    prefs.setFloat(KEY_VOLUME, o.volume);
    prefs.flush();
}

std::string SettingsPopup::aboutLine(const std::string& version) {
    return "Merge Volley  version " + version;
}

void SettingsPopup::awake() {
    if (const Preferences* p = scene().preferences) options_ = load(*p);
    if (SoundSink* s = scene().sound) s->setOptions(options_);
    if (aboutText) aboutText->render.text = aboutLine(scene().appVersion);
    if (Node* n = panel.get()) n->setActive(false);
    refresh();
}

void SettingsPopup::update(float) {
    if (!open_) return;
    // Put away from outside (all popups hidden at once): the game goes on.
    if (Node* p = panel.get(); !p || !p->activeSelf()) {
        close();
        return;
    }
    // Nothing may start the game's clock again while the popup is up.
    scene().timeScale = 0.0f;
}

void SettingsPopup::open() {
    if (open_) return;
    open_ = true;
    confirmTutorial_ = false;
    heldTimeScale_ = scene().timeScale;
    scene().timeScale = 0.0f;
    Node* p = panel.get();
    if (p) p->setActive(true);
    if (aboutText) aboutText->setActive(false);
    confirmQuit_ = false;
    refresh();
    logLine("Settings opened");
}

void SettingsPopup::close() {
    if (!open_) return;
    open_ = false;
    confirmTutorial_ = false;
    confirmQuit_ = false;
    if (Node* p = panel.get()) p->setActive(false);
    scene().timeScale = heldTimeScale_ > 0 ? heldTimeScale_ : 1.0f;
}

void SettingsPopup::onEscape() {
    if (!open_) {
        open();
        return;
    }
    if (!confirmQuit_) {
        confirmQuit_ = true;
        if (aboutText) {
            aboutText->render.text = QUIT_QUESTION;
            aboutText->setActive(true);
        }
        return;
    }
    logLine("Quit asked from the settings");
    quitRequested_ = true;
}

void SettingsPopup::toggleSound() {
    options_.soundOn = !options_.soundOn;
    changed();
}

bool SettingsPopup::vibrationOn(const Preferences& prefs) {
    return prefs.getInt(KEY_VIBRATION, 1) != 0;
}

void SettingsPopup::toggleVibration() {
    if (Preferences* p = scene().preferences) {
        p->setInt(KEY_VIBRATION, vibrationOn(*p) ? 0 : 1);
        p->flush();
    }
    refresh();
}

void SettingsPopup::toggleMusic() {
    options_.musicOn = !options_.musicOn;
    changed();
}

void SettingsPopup::changeVolume(float delta) {
    // Whole steps, so that ten taps down always reach silence.
    const float steps = std::round((options_.volume + delta) / VOLUME_STEP);
    options_.volume = std::clamp(steps * VOLUME_STEP, 0.0f, 1.0f);
    changed();
}

void SettingsPopup::toggleAbout() {
    confirmQuit_ = false;
    if (aboutText) aboutText->render.text = aboutLine(scene().appVersion);
    if (aboutText) aboutText->setActive(!aboutText->activeSelf());
}

void SettingsPopup::replayTutorial() {
    if (!confirmTutorial_) {
        confirmTutorial_ = true;
        refresh();
        return;
    }
    confirmTutorial_ = false;
    if (Preferences* p = scene().preferences) {
        // The next game is the first one again: no stored game to resume, the tutorial not yet done.
        // A player who has finished the tutorial or played a game before stays such a player for the
        // telemetry (no first deaths, no first-play events), however often the tutorial is replayed.
        if (p->getInt("finishTutorial", 0) == 1 || p->getInt("playTime", 0) > 1)
            p->setInt(KEY_TUTORIAL_REPLAYED, 1);
        p->setInt("finishTutorial", 0);
        p->setInt("hasData", 0);
        p->flush();
    }
    logLine("Replay tutorial");
    close();
    if (onNewGame) onNewGame();
}

void SettingsPopup::changed() {
    if (Preferences* p = scene().preferences) store(*p, options_);
    if (SoundSink* s = scene().sound) s->setOptions(options_);
    refresh();
}

void SettingsPopup::refresh() {
    auto label = [](NodeRef& n, const std::string& text) {
        if (Node* node = n.get()) node->render.text = text;
    };
    label(soundLabel, options_.soundOn ? "Sound: ON" : "Sound: OFF");
    label(musicLabel, options_.musicOn ? "Music: ON" : "Music: OFF");
    auto face = [this](NodeRef& n, bool on) {
        if (Node* node = n.get())
            if (Node* button = node->parent()) button->render.color = on ? onColor : offColor;
    };
    face(soundLabel, options_.soundOn);
    face(musicLabel, options_.musicOn);
    const bool vibrate = !scene().preferences || vibrationOn(*scene().preferences);
    label(vibrationLabel, vibrate ? "Vibration: ON" : "Vibration: OFF");
    face(vibrationLabel, vibrate);
    label(volumeLabel,
          "Volume " + std::to_string(static_cast<int>(std::lround(options_.volume * 100))) + "%");
    label(tutorialLabel, confirmTutorial_ ? "Tap again: new game" : "Replay tutorial");
    if (Node* fill = volumeFill.get()) {
        // The fill grows from the bar's left end.
        const float w = volumeFillWidth * options_.volume;
        fill->render.size.x = w;
        fill->render.enabled = w > 0.5f;
        const Vec3 p = fill->localPosition();
        fill->setLocalPosition(Vec3(-volumeFillWidth * 0.5f + w * 0.5f, p.y, p.z));
    }
}

}  // namespace mv
