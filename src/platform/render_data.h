#pragma once
// What a node shows, as plain data. The core never draws; src/render reads this.
#include <string>

#include "platform/math.h"

namespace mv {

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    constexpr bool operator==(const Color&) const = default;
};

// A glyph or picture: an id the renderer maps to an image, and the image's rectangle size.
struct Sprite {
    int id = -1;
    float width = 1;
    float height = 1;
    constexpr bool valid() const { return id >= 0; }
    constexpr bool operator==(const Sprite&) const = default;
};

enum class Shape {
    None,    // nothing drawn (a grouping node, a cell marker)
    Box,     // a solid box of `size` local units, centred on the node
    Sprite,  // `sprite`, drawn `size.y` local units tall, centred on the node, facing the camera
    Text,    // `text`, `fontSize` tall, centred on the node
};

struct RenderData {
    Shape shape = Shape::None;
    bool enabled = true;  // the renderer can be switched off without deactivating the node
    Color color;
    Vec3 size{1, 1, 1};
    Sprite sprite;
    std::string text;
    float fontSize = 0.4f;  // world units, or pixels for screen-space nodes
    int font = 0;
    // A screen-space node's world position is a screen point in pixels (x right, y up).
    bool screenSpace = false;
    int order = 0;  // draw order among screen-space nodes and flat world pieces
    // This node and everything under it are drawn only below the camera's `clipTop` line (the
    // board's pieces and effects, kept off the head-up display).
    bool clipped = false;
    bool animatorEnabled = false;
    bool outlineEnabled = false;

    // The looks below change only the picture, never a collider or a position the game reads.
    // A world piece painted after every other world piece (the farther first among themselves): a
    // number that must stay readable whatever stands in front of it.
    bool overlay = false;
    // Text: lines are broken at spaces to fit this width (units; pixels on screen), and the label
    // shrinks when one word is still wider. 0: no limit.
    float wrapWidth = 0;
    // Box: drawn as a game piece, with bevelled, highlighted top, shaded sides and a contact shadow.
    bool piece = false;
    // Text and sprites: a soft dark shadow under the glyphs, so they read on any colour.
    bool textShadow = false;
    // An extra scale about the node's centre and an offset in world units (pixels on screen), for
    // squash and pop; and a blend towards white (0 to 1), for a flash.
    Vec3 drawScale{1, 1, 1};
    Vec3 drawOffset{0, 0, 0};
    float flash = 0;
};

}  // namespace mv
