#include "scene/settings_content.h"

#include <string>

#include "scene/palette.h"
#include "ui/juice.h"
#include "ui/screen_layout.h"
#include "ui/settings_popup.h"
#include "ui/ui_button.h"

namespace mv {

namespace {

// Drawn over every other popup: the settings can be opened on top of them.
constexpr int ORDER = 200;

// The position is relative to the parent, so {0, 0} centres a piece on it and moving the parent
// moves the whole group.
Node& rect(Scene& s, Node& parent, const std::string& name, Vec2 pos, Vec2 size, Color c, int order) {
    Node& n = s.createNode(name, &parent);
    n.setLocalPosition(Vec3(pos, 0));
    n.render.shape = Shape::Box;
    n.render.size = Vec3(size, 1);
    n.render.color = c;
    n.render.screenSpace = true;
    n.render.order = order;
    return n;
}

Node& text(Scene& s, Node& parent, const std::string& name, Vec2 pos, const std::string& t, float size,
           Color c, int order) {
    Node& n = s.createNode(name, &parent);
    n.setLocalPosition(Vec3(pos, 0));
    n.render.shape = Shape::Text;
    n.render.text = t;
    n.render.fontSize = size;
    n.render.color = c;
    n.render.screenSpace = true;
    n.render.order = order;
    return n;
}

// A button with a text label; returns the label node.
Node& button(Scene& s, Node& parent, const std::string& name, Vec2 pos, Vec2 size, const std::string& label,
             Color c, Callback onClick) {
    Node& n = rect(s, parent, name, pos, size, c, ORDER + 2);
    Node& t = text(s, n, "Label", {0, 0}, label, 30, palette::TEXT, ORDER + 3);
    auto& b = n.add<UiButton>();
    b.halfSize = size * 0.5f;
    b.onClick = std::move(onClick);
    return t;
}

}  // namespace

SettingsPopup& addSettings(Scene& scene, Node& screenLayer, Node& layoutPopup, Callback onNewGame,
                           bool vibration) {
    // In layout pixels: the gear in the screen's top right corner, the popup in its middle.
    const float W = Camera::LAYOUT_WIDTH;
    const float H = Camera::LAYOUT_HEIGHT;
    ScreenLayout* fit = screenLayer.get<ScreenLayout>();

    Node& root = scene.createNode("Settings", &screenLayer);
    root.render.screenSpace = true;
    auto& settings = root.add<SettingsPopup>();
    settings.onColor = palette::BUTTON_GREEN;
    settings.offColor = palette::BUTTON_GREY;
    settings.onNewGame = std::move(onNewGame);
    SettingsPopup* sp = &settings;

    // The gear: a plate with a cog of eight teeth, a rounded body and a rounded hole, in the top right
    // corner; screen pieces are upright rectangles, so the diagonal teeth are small squares.
    // It stays above the header panel, which begins about 58 pixels below the top edge.
    const Vec2 gearAt(W - 36, H - 30);
    Node& gear = rect(scene, root, "SettingsButton", gearAt, {50, 50}, palette::PANEL, 90);
    const Color cog{0.85f, 0.88f, 0.95f, 1};
    rect(scene, gear, "Body", {0, 0}, {20, 20}, cog, 91);
    rect(scene, gear, "BodyWide", {0, 0}, {26, 16}, cog, 91);
    rect(scene, gear, "BodyTall", {0, 0}, {16, 26}, cog, 91);
    rect(scene, gear, "TeethH", {0, 0}, {36, 8}, cog, 91);
    rect(scene, gear, "TeethV", {0, 0}, {8, 36}, cog, 91);
    for (const Vec2 corner : {Vec2(1, 1), Vec2(-1, 1), Vec2(-1, -1), Vec2(1, -1)})
        rect(scene, gear, "TeethDiagonal", corner * 11.5f, {7, 7}, cog, 91);
    rect(scene, gear, "Hole", {0, 0}, {8, 8}, palette::PANEL, 92);
    rect(scene, gear, "HoleWide", {0, 0}, {10, 6}, palette::PANEL, 92);
    rect(scene, gear, "HoleTall", {0, 0}, {6, 10}, palette::PANEL, 92);
    auto& gearButton = gear.add<UiButton>();
    gearButton.halfSize = {30, 30};  // a little more than it shows; the touch area is a fingertip's
    if (fit) fit->pin(gear, {1, 1}, gearAt - Vec2(W, H));
    gearButton.onClick = [sp] { sp->open(); };

    // The popup: a dimmed backdrop over the whole screen and the panel in the middle.
    const Vec2 centre(W * 0.5f, H * 0.5f);
    Node& popup = scene.createNode("PopupSettings", &layoutPopup);
    popup.setLocalPosition(Vec3(centre, 0));
    popup.render.screenSpace = true;
    if (fit) fit->pin(popup, {0.5f, 0.5f});
    rect(scene, popup, "Backdrop", {0, 0}, {W * 2, H * 2}, {0, 0, 0, 0}, ORDER - 1);
    popup.add<ModalLayer>().height = ModalLayer::SETTINGS;
    auto& motion = popup.add<PopupMotion>();
    motion.dimName = "Backdrop";
    motion.dimAlpha = 0.55f;
    // With the vibration switch the panel is a row taller: the rows above the volume move up, the
    // ones below it down.
    const float up = vibration ? 45.0f : 0.0f, down = vibration ? -45.0f : 0.0f;
    rect(scene, popup, "Panel", {0, 0}, {560, 800 + 2 * up}, palette::PANEL, ORDER);
    text(scene, popup, "Title", {0, 330 + up}, "SETTINGS", 46, palette::STAR, ORDER + 1);

    settings.soundLabel = &button(scene, popup, "SoundButton", {0, 235 + up * 1.4f}, {380, 76}, "",
                                  palette::BUTTON, [sp] { sp->toggleSound(); });
    settings.musicLabel = &button(scene, popup, "MusicButton", {0, 145 + up * 1.4f}, {380, 76}, "",
                                  palette::BUTTON, [sp] { sp->toggleMusic(); });
    if (vibration)
        settings.vibrationLabel = &button(scene, popup, "VibrationButton", {0, 55 + up * 1.4f}, {380, 76}, "",
                                          palette::BUTTON, [sp] { sp->toggleVibration(); });
    settings.volumeLabel = &text(scene, popup, "VolumeLabel", {0, 72 + down * 0.4f}, "", 30, palette::TEXT, ORDER + 1);
    button(scene, popup, "VolumeDown", {-215, 15 + down * 0.4f}, {70, 64}, "-", palette::BUTTON_GREY,
           [sp] { sp->changeVolume(-SettingsPopup::VOLUME_STEP); });
    button(scene, popup, "VolumeUp", {215, 15 + down * 0.4f}, {70, 64}, "+", palette::BUTTON_GREY,
           [sp] { sp->changeVolume(SettingsPopup::VOLUME_STEP); });
    Node& bar = rect(scene, popup, "VolumeBar", {0, 15 + down * 0.4f}, {settings.volumeFillWidth, 26},
                     palette::BAR_BACK, ORDER + 1);
    settings.volumeFill =
        &rect(scene, bar, "Fill", {0, 0}, {settings.volumeFillWidth, 18}, palette::BAR_FILL, ORDER + 2);
    settings.tutorialLabel = &button(scene, popup, "TutorialButton", {0, -80 + down}, {380, 76}, "",
                                     palette::BUTTON_GREY, [sp] { sp->replayTutorial(); });
    button(scene, popup, "AboutButton", {0, -170 + down}, {380, 76}, "About", palette::BUTTON_GREY,
           [sp] { sp->toggleAbout(); });
    button(scene, popup, "ResumeButton", {0, -270 + down}, {380, 86}, "Resume", palette::BUTTON_GREEN,
           [sp] { sp->close(); });
    Node& about = text(scene, popup, "AboutText", {0, -355 + down}, "", 26, palette::TEXT, ORDER + 1);
    about.setActive(false);
    settings.aboutText = &about;

    settings.panel = &popup;
    popup.setActive(false);
    return settings;
}

}  // namespace mv
