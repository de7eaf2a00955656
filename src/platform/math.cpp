#include "platform/math.h"

#include <glm/gtc/matrix_transform.hpp>

#include "platform/portable_math.h"

namespace mv {

namespace {
// A rotation about one axis (0 = x, 1 = y, 2 = z), with sines that are the same in every build.
Quat axisRotation(float radians, int axis) {
    Quat q;
    q.w = portable::cos(radians * 0.5f);
    q.x = q.y = q.z = 0.0f;
    q[axis] = portable::sin(radians * 0.5f);
    return q;
}
}  // namespace

Quat quatFromEuler(Vec3 d) {
    const Vec3 r = glm::radians(d);
    return axisRotation(r.y, 1) * axisRotation(r.x, 0) * axisRotation(r.z, 2);
}

namespace {
float wrap360(float a) {
    a = std::fmod(a, 360.0f);
    if (a < 0) a += 360.0f;
    if (a >= 360.0f - 1e-4f) a = 0.0f;
    return a;
}
}  // namespace

Vec3 eulerFromQuat(const Quat& qIn) {
    const Quat q = glm::normalize(qIn);
    // Rotation matrix of qy * qx * qz; m[col][row] in glm.
    const glm::mat3 m = glm::mat3_cast(q);
    const float sx = -m[2][1];  // -R(1,2)
    float x, y, z;
    if (sx > 0.99999f || sx < -0.99999f) {
        x = std::copysign(glm::half_pi<float>(), sx);
        y = portable::atan2(-m[0][2], m[0][0]);
        z = 0.0f;
    } else {
        x = portable::asin(sx);
        y = portable::atan2(m[2][0], m[2][2]);
        z = portable::atan2(m[0][1], m[1][1]);
    }
    return {wrap360(glm::degrees(x)), wrap360(glm::degrees(y)), wrap360(glm::degrees(z))};
}

}  // namespace mv
