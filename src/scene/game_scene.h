#pragma once
// The board's scene content: the node tree the game looks up, the templates of every piece and
// effect, the head-up display and the popups, placed in world space with a camera framing the board
// on a portrait screen.

#include "platform/callback.h"
#include "platform/camera.h"
#include "platform/scene.h"

namespace mv {

class BoardManager;

struct GameSceneOptions {
    int screenWidth = 720;
    int screenHeight = 1280;
    // The game-over popup's button: start a new game (the app builds the scene afresh).
    Callback onNewGame;
    bool showFps = false;
    // The title screen (the game's name, a play button, the best level) over the loaded game.
    bool showTitle = false;
    // The device can vibrate: the settings have a switch for it.
    bool vibration = false;
};

// World layout of the board, shared with tools and tests.
namespace layout {
inline constexpr float GROUND_Z0 = 2.0f;           // z of ground row 0
inline constexpr float SLOT_Z[2] = {0.9f, -0.1f};  // z of slot rows 0 and 1
inline constexpr float START_SLOT_Z = -1.4f;
inline constexpr float BUTTON_Z = -3.0f;
inline constexpr float HEADER_Z = 10.0f;
// The header panel's height and its edge nearest to the board, which the board's pieces and
// effects are drawn below.
inline constexpr float HEADER_PANEL_Y = 0.7f;
inline constexpr float HEADER_PANEL_NEAR_Z = HEADER_Z - 1.3f;
inline float columnX(int col) {
    return static_cast<float>(col) - 3.0f;
}
inline float rowZ(int row) {
    return GROUND_Z0 + static_cast<float>(row);
}
// The strip along the bottom edge of the screen that the layout leaves free for the advertising
// banner, in pixels: no button and no piece of the board is placed in it. A phone's adaptive banner
// is about an eighth of the screen's shorter side tall.
inline int bannerStripHeight(int screenWidth, int screenHeight) {
    const int shorter = screenWidth < screenHeight ? screenWidth : screenHeight;
    return shorter / 8;
}
// Pixels kept free along the top edge for the settings gear.
inline constexpr float TOP_RESERVE = 60.0f;
// Points the camera (already turned to look down the board) so that everything of the board, from
// the booster buttons' lower edge to the header's upper edge, stands in the band between the
// banner's strip and the gear's reserve, as large as the band's height and the screen's width allow.
void frameBoard(Camera& cam, int screenWidth, int screenHeight);
}  // namespace layout

// Builds the whole scene into `scene` (which should be empty) and returns the board. The board's
// creation hook (layout, saved game) runs at scene.start().
BoardManager& buildGameScene(Scene& scene, const GameSceneOptions& options = {});

}  // namespace mv
