#pragma once
// Vector types and the grid position shared by the whole game.
#include <cmath>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace mv {

using Vec2 = glm::vec2;
using Vec3 = glm::vec3;
using Vec4 = glm::vec4;
using Quat = glm::quat;
using Mat4 = glm::mat4;

// (row, column) on the run ground or the shooting slots; (-1, -1) is "no position".
struct GridPos {
    int row = -1;
    int col = -1;
    constexpr bool operator==(const GridPos&) const = default;
    constexpr bool valid() const { return row >= 0 && col >= 0; }
};

inline constexpr GridPos NO_POS{-1, -1};

// Rotation from Euler angles in degrees, applied z first, then x, then y.
Quat quatFromEuler(Vec3 degrees);
// The inverse of quatFromEuler, angles in [0, 360).
Vec3 eulerFromQuat(const Quat& q);

}  // namespace mv
