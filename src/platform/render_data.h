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
    bool animatorEnabled = false;
    bool outlineEnabled = false;
};

}  // namespace mv
