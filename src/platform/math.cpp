#include "platform/math.h"

#include <glm/gtc/matrix_transform.hpp>

namespace mv {

Quat quatFromEuler(Vec3 d) {
    const Vec3 r = glm::radians(d);
    const Quat qx = glm::angleAxis(r.x, Vec3(1, 0, 0));
    const Quat qy = glm::angleAxis(r.y, Vec3(0, 1, 0));
    const Quat qz = glm::angleAxis(r.z, Vec3(0, 0, 1));
    return qy * qx * qz;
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
        y = std::atan2(-m[0][2], m[0][0]);
        z = 0.0f;
    } else {
        x = std::asin(sx);
        y = std::atan2(m[2][0], m[2][2]);
        z = std::atan2(m[0][1], m[1][1]);
    }
    return {wrap360(glm::degrees(x)), wrap360(glm::degrees(y)), wrap360(glm::degrees(z))};
}

}  // namespace mv
