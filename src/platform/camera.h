#pragma once
// The main camera: orthographic or perspective, looking along its forward direction.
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

    Quat rotation() const;
    Vec3 forward() const;
    Vec3 up() const;
    Vec3 right() const;
    float aspect() const;

    Vec3 worldToScreenPoint(Vec3 world) const;
    Vec3 screenToWorldPoint(Vec3 screen) const;
    // The ray through a screen point, from the near plane along the line of sight.
    void screenRay(Vec2 screen, Vec3& origin, Vec3& direction) const;

    Mat4 viewMatrix() const;
    Mat4 projectionMatrix() const;
};

}  // namespace mv
