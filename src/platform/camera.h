#pragma once
// The main camera: orthographic or perspective, looking along its forward direction.
// Axes are left-handed as in the scene: x to the right, y up, z forward. A camera with Euler angles
// (0, 0, 0) looks along +z and sees +x to the right and +y upwards on screen.
// Screen points are pixels with x to the right and y upwards from the bottom-left corner;
// a screen point's z is the distance from the camera along its forward direction.
#include "platform/math.h"

namespace mv {

class Camera {
  public:
    bool orthographic = true;
    float orthographicSize = 5.0f;  // half the visible height, in world units
    float fieldOfView = 60.0f;      // vertical, degrees (perspective)
    float nearClip = 0.1f;
    float farClip = 1000.0f;
    Vec3 position{0, 0, -10};
    Vec3 eulerAngles{0, 0, 0};  // degrees, same convention as nodes
    int screenWidth = 720;
    int screenHeight = 1280;
    // Pixels the drawn picture is moved by (a camera shake). Only drawing uses it: touches and the game
    // see the camera standing still.
    Vec2 drawShake{0, 0};
    // A screen height (pixels up from the bottom edge): nodes marked `render.clipped` are not drawn
    // above it.
    float clipTop = 1e9f;

    Quat rotation() const;
    Vec3 forward() const;  // rotation * (0, 0, 1)
    Vec3 up() const;       // rotation * (0, 1, 0)
    Vec3 right() const;    // rotation * (1, 0, 0)
    float aspect() const;  // width / height; 1 for a screen without size

    // The game lays out its screen pieces in layout pixels, for a portrait screen of 720 x 1280; a
    // screen of any other size shows that layout scaled by layoutScale() (the largest scale at which
    // 720 x 1280 fits), with the room left over at the sides or at the top and bottom.
    static constexpr float LAYOUT_WIDTH = 720.0f;
    static constexpr float LAYOUT_HEIGHT = 1280.0f;
    float layoutScale() const;

    // A point in the camera's plane (z = 0) has no perspective projection; it is treated as lying a
    // hair in front of the camera, so the result is far off screen but finite. A point behind the
    // camera comes out mirrored with a negative z.
    Vec3 worldToScreenPoint(Vec3 world) const;
    Vec3 screenToWorldPoint(Vec3 screen) const;
    // The ray through a screen point, from the near plane along the line of sight; direction has
    // length 1.
    void screenRay(Vec2 screen, Vec3& origin, Vec3& direction) const;

    // World to view space: the camera at the origin, x right, y up, z forward (left-handed).
    Mat4 viewMatrix() const;
    // View space to clip space: after the divide by w, x and y run from -1 (left, bottom) to 1 (right,
    // top) and depth from 0 at the near plane to 1 at the far plane. Pixels are
    // ((ndc.xy + 1) / 2) * screen size, which is what worldToScreenPoint returns.
    Mat4 projectionMatrix() const;

  private:
    // The turn of the last eulerAngles asked about (a hit's label asks for every hit).
    mutable bool turnKnown_ = false;
    mutable Vec3 turnFrom_{0, 0, 0};
    mutable Quat turn_{1, 0, 0, 0};
};

}  // namespace mv
