#include "platform/camera.h"

// Placeholder until the camera mathematics land.
namespace mv {
Quat Camera::rotation() const { return quatFromEuler(eulerAngles); }
Vec3 Camera::forward() const { return rotation() * Vec3(0, 0, 1); }
Vec3 Camera::up() const { return rotation() * Vec3(0, 1, 0); }
Vec3 Camera::right() const { return rotation() * Vec3(1, 0, 0); }
float Camera::aspect() const { return static_cast<float>(screenWidth) / static_cast<float>(screenHeight); }
Vec3 Camera::worldToScreenPoint(Vec3 world) const { return world; }
Vec3 Camera::screenToWorldPoint(Vec3 screen) const { return screen; }
void Camera::screenRay(Vec2 screen, Vec3& origin, Vec3& direction) const {
    origin = Vec3(screen, 0);
    direction = forward();
}
Mat4 Camera::viewMatrix() const { return Mat4(1.0f); }
Mat4 Camera::projectionMatrix() const { return Mat4(1.0f); }
}  // namespace mv
