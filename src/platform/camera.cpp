/*
 * Converts between world positions, screen pixels and clip space for a camera. The cached rotation
 * feeds the direction vectors, both point conversions and the view matrix, while the aspect turns
 * half heights into half widths. The public fields are read on each call, so changing them needs
 * no update step.
 */
#include "platform/camera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "platform/portable_math.h"

namespace mv {

namespace {
// Keeps the perspective divide finite for points in the camera's own plane.
constexpr float kMinDepth = 1e-6f;

// Keeps the sign, so a point just behind the camera still comes out mirrored: -1e-7 becomes -1e-6,
// while exactly 0 becomes +1e-6.
float safeDepth(float z) {
    if (std::abs(z) >= kMinDepth) return z;
    return z < 0 ? -kMinDepth : kMinDepth;
}
}  // namespace

Quat Camera::rotation() const {
    // Worked out again only when the angles change (to the bit: -0 turns differently from +0).
    if (!turnKnown_ || std::memcmp(&turnFrom_, &eulerAngles, sizeof eulerAngles) != 0) {
        turn_ = quatFromEuler(eulerAngles);
        turnFrom_ = eulerAngles;
        turnKnown_ = true;
    }
    return turn_;
}
Vec3 Camera::forward() const {
    return rotation() * Vec3(0, 0, 1);
}
Vec3 Camera::up() const {
    return rotation() * Vec3(0, 1, 0);
}
Vec3 Camera::right() const {
    return rotation() * Vec3(1, 0, 0);
}

float Camera::aspect() const {
    if (screenWidth <= 0 || screenHeight <= 0) return 1.0f;
    return static_cast<float>(screenWidth) / static_cast<float>(screenHeight);
}

// The smaller ratio wins so that the whole layout fits: 1440 x 1280 gives min(2, 1) = 1.
float Camera::layoutScale() const {
    const float w = static_cast<float>(std::max(screenWidth, 1));
    const float h = static_cast<float>(std::max(screenHeight, 1));
    return std::min(w / LAYOUT_WIDTH, h / LAYOUT_HEIGHT);
}

// Divides the view-space offset by the half extents at its depth, then maps -1..1 to pixels. With
// the default camera, (0, 5, 0) has ny = 5 / 5 = 1 and lands at (360, 1280, 10).
Vec3 Camera::worldToScreenPoint(Vec3 world) const {
    const Vec3 v = glm::inverse(rotation()) * (world - position);
    const float halfH =
        orthographic ? orthographicSize : safeDepth(v.z) * portable::tan(glm::radians(fieldOfView) * 0.5f);
    const float halfW = halfH * aspect();
    const float w = static_cast<float>(std::max(screenWidth, 1));
    const float h = static_cast<float>(std::max(screenHeight, 1));
    // A zero-sized view (size 0 or field of view 0) maps everything to the centre.
    const float nx = halfW != 0.0f ? v.x / halfW : 0.0f;
    const float ny = halfH != 0.0f ? v.y / halfH : 0.0f;
    // The z returned is the real depth, not the one safeDepth adjusted.
    return {(nx + 1.0f) * 0.5f * w, (ny + 1.0f) * 0.5f * h, v.z};
}

// Runs worldToScreenPoint's steps backwards. In perspective the extents grow with screen.z, so at
// z = 0 every pixel gives the camera's own position.
Vec3 Camera::screenToWorldPoint(Vec3 screen) const {
    const float w = static_cast<float>(std::max(screenWidth, 1));
    const float h = static_cast<float>(std::max(screenHeight, 1));
    const float nx = screen.x / w * 2.0f - 1.0f;
    const float ny = screen.y / h * 2.0f - 1.0f;
    const float halfH =
        orthographic ? orthographicSize : screen.z * portable::tan(glm::radians(fieldOfView) * 0.5f);
    const float halfW = halfH * aspect();
    const Vec3 v{nx * halfW, ny * halfH, screen.z};
    return position + rotation() * v;
}

void Camera::screenRay(Vec2 screen, Vec3& origin, Vec3& direction) const {
    origin = screenToWorldPoint(Vec3(screen, nearClip));
    if (orthographic) {
        direction = forward();
        return;
    }
    const Vec3 d = origin - position;
    const float len = glm::length(d);
    // With a near distance of 0 in perspective the origin is the camera itself, leaving no length
    // to divide by.
    direction = len > 0.0f ? d / len : forward();
}

Mat4 Camera::viewMatrix() const {
    const Mat4 camToWorld = glm::translate(Mat4(1.0f), position) * glm::mat4_cast(rotation());
    return glm::inverse(camToWorld);
}

Mat4 Camera::projectionMatrix() const {
    const float a = aspect();
    if (orthographic) {
        const float h = orthographicSize;
        return glm::orthoLH_ZO(-h * a, h * a, -h, h, nearClip, farClip);
    }
    return glm::perspectiveLH_ZO(glm::radians(fieldOfView), a, nearClip, farClip);
}

}  // namespace mv
