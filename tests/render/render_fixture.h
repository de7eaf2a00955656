#pragma once
// Small scenes for the drawing tests, and pixel helpers.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/scene.h"
#include "render/offscreen.h"

namespace mv::test {

inline Node& addBox(Scene& s, const std::string& name, Vec3 pos, Vec3 size, Color c, Node* parent = nullptr) {
    Node& n = s.createNode(name, parent);
    n.setPosition(pos);
    n.render.shape = Shape::Box;
    n.render.size = size;
    n.render.color = c;
    return n;
}

inline Node& addScreenBox(Scene& s, const std::string& name, Vec2 pos, Vec2 size, Color c) {
    Node& n = s.createNode(name);
    n.setPosition({pos.x, pos.y, 0});
    n.render.shape = Shape::Box;
    n.render.screenSpace = true;
    n.render.size = {size.x, size.y, 1};
    n.render.color = c;
    return n;
}

// The board seen from behind the slots: an orthographic camera pitched down at the ground.
inline void frameBoard(Scene& s) {
    Camera& cam = s.camera();
    cam.orthographic = true;
    cam.orthographicSize = 5.5f;
    cam.eulerAngles = {50, 0, 0};
    cam.position = Vec3(0, 0, 2.5f) - cam.forward() * 20.0f;
}

// A grey ground box, a red runner standing on its far half and a blue slot in front of it.
struct BoardScene {
    Scene scene;
    Node* ground;
    Node* runner;
    Node* slot;
    BoardScene() {
        frameBoard(scene);
        ground = &addBox(scene, "Ground", {0, -0.1f, 3}, {7, 0.2f, 7}, {0.5f, 0.5f, 0.5f, 1});
        runner = &addBox(scene, "runner", {1, 0.4f, 5}, {0.8f, 0.8f, 0.8f}, {0.9f, 0.1f, 0.1f, 1});
        slot = &addBox(scene, "slot", {-1, 0.3f, -1.5f}, {0.8f, 0.6f, 0.8f}, {0.1f, 0.2f, 0.9f, 1});
    }
};

struct ImagePoint {
    int x, y;
};

// Where a world point lands in the picture (x right, y down from the top row), through the camera
// as the last drawn frame sized it.
inline ImagePoint imagePoint(const Scene& s, Vec3 world) {
    const Vec3 p = s.camera().worldToScreenPoint(world);
    return {static_cast<int>(p.x), static_cast<int>(static_cast<float>(s.camera().screenHeight) - p.y)};
}

inline bool sameColor(Rgba8 a, Rgba8 b, int tolerance = 2) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

inline std::string tempPath(const std::string& name) {
    return std::string(MV_BINARY_DIR) + "/" + name;
}

}  // namespace mv::test
