#pragma once
// The main camera's world-to-screen mapping, precomputed once per drawn frame so that projecting the
// corners of a few hundred boxes does not rebuild the camera rotation for every point. It must agree
// with Camera::worldToScreenPoint (a test pins that).
#include <algorithm>
#include <cmath>

#include <glm/glm.hpp>

#include "platform/camera.h"

namespace mv {

class Projector {
  public:
    explicit Projector(const Camera& cam)
        : position_(cam.position),
          toView_(glm::mat3_cast(glm::inverse(cam.rotation()))),
          orthographic_(cam.orthographic),
          orthoHalfH_(cam.orthographicSize),
          tanHalfFov_(std::tan(glm::radians(cam.fieldOfView) * 0.5f)),
          aspect_(cam.aspect()),
          width_(static_cast<float>(std::max(cam.screenWidth, 1))),
          height_(static_cast<float>(std::max(cam.screenHeight, 1))),
          nearClip_(cam.nearClip),
          forward_(cam.forward()),
          up_(cam.up()),
          right_(cam.right()),
          shake_(cam.drawShake) {}

    // Pixels with y up and the distance along the line of sight, like Camera::worldToScreenPoint.
    Vec3 toScreen(Vec3 world) const { return viewToScreen(toView(world)); }
    // The camera's frame: x right, y up, z the distance along the line of sight. Linear, so the
    // corners of a box follow from its centre and axes.
    Vec3 toView(Vec3 world) const { return toView_ * (world - position_); }
    Vec3 directionToView(Vec3 d) const { return toView_ * d; }
    // A point of the camera's frame in pixels with y up, and its distance.
    Vec3 viewToScreen(Vec3 v) const {
        float halfH = orthoHalfH_;
        if (!orthographic_) {
            const float z = std::abs(v.z) >= 1e-6f ? v.z : (v.z < 0 ? -1e-6f : 1e-6f);
            halfH = z * tanHalfFov_;
        }
        const float halfW = halfH * aspect_;
        const float nx = halfW != 0.0f ? v.x / halfW : 0.0f;
        const float ny = halfH != 0.0f ? v.y / halfH : 0.0f;
        return {(nx + 1.0f) * 0.5f * width_ + shake_.x, (ny + 1.0f) * 0.5f * height_ + shake_.y, v.z};
    }
    // The same point in SDL's drawing coordinates (y down).
    Vec3 toSdl(Vec3 world) const { return viewToSdl(toView(world)); }
    Vec3 viewToSdl(Vec3 v) const {
        Vec3 p = viewToScreen(v);
        p.y = height_ - p.y;
        return p;
    }
    // A point at this distance is behind the near plane and is not drawn.
    bool clipped(float depth) const { return depth < nearClip_; }

    bool orthographic() const { return orthographic_; }
    Vec3 position() const { return position_; }
    Vec3 forward() const { return forward_; }
    Vec3 up() const { return up_; }
    Vec3 right() const { return right_; }
    float width() const { return width_; }
    float height() const { return height_; }

  private:
    Vec3 position_;
    glm::mat3 toView_;
    bool orthographic_;
    float orthoHalfH_;
    float tanHalfFov_;
    float aspect_;
    float width_;
    float height_;
    float nearClip_;
    Vec3 forward_, up_, right_;
    Vec2 shake_;
};

}  // namespace mv
