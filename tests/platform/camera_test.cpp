/*
 * Checks a camera's conversions between world and screen space against geometry worked out
 * separately, in both projections. A table of straight, tilted and rolled set-ups is turned into
 * cameras by one helper, and several tests run every row and compare within a tolerance, naming
 * the row on failure. Screen points are pixels from the bottom left of a 720 by 1280 screen, with
 * z holding the depth along the forward axis. Other tests cover changes of angle, the default axes
 * and set-ups that would otherwise divide by zero.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "platform/camera.h"

namespace mv {
namespace {

// The tolerance is absolute and applies to each component alone, so for screen points one value
// bounds both pixels and depth.
void expectNear(Vec3 a, Vec3 b, float tol, const std::string& what) {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

struct CameraCase {
    const char* name;
    bool orthographic;
    Vec3 position;
    Vec3 euler;
};

// The board's camera looks down from behind the slots; the others are plain or odd set-ups.
const CameraCase kCameras[] = {
    {"ortho straight", true, {0, 0, -10}, {0, 0, 0}}, {"ortho board", true, {3, 12, -6}, {55, 0, 0}},
    {"ortho rolled", true, {1, 2, 3}, {20, 130, 40}}, {"persp straight", false, {0, 0, -10}, {0, 0, 0}},
    {"persp board", false, {3, 12, -6}, {55, 0, 0}},  {"persp rolled", false, {1, 2, 3}, {20, 130, 40}},
};

// Sets the size and the field of view for both projections. Expected half heights elsewhere rest
// on these numbers: 7.5 for orthographic, and half of 50 degrees, 25, for perspective.
Camera make(const CameraCase& c) {
    Camera cam;
    cam.orthographic = c.orthographic;
    cam.position = c.position;
    cam.eulerAngles = c.euler;
    cam.orthographicSize = 7.5f;
    cam.fieldOfView = 50.0f;
    return cam;
}

// The camera remembers its turn: every change of its angles (a shake, a zero of the other sign, a copy
// that is turned on its own) is seen by the next question.
TEST(Camera, ATurnedCameraIsSeenAtOnce) {
    // Compares bit patterns because == on floats treats 0.0 and -0.0 as equal and would hide a
    // rotation kept from the other sign.
    auto bits = [](const Quat& q) {
        return std::array<uint32_t, 4>{std::bit_cast<uint32_t>(q.w), std::bit_cast<uint32_t>(q.x),
                                       std::bit_cast<uint32_t>(q.y), std::bit_cast<uint32_t>(q.z)};
    };
    // Neighbouring entries such as {55, 0, 0} and {55, 0, -0.0f} are equal under ==, so a float
    // comparison would miss the change. The last entry must stay {55, 0, 0}, as the final check on
    // cam expects it.
    const Vec3 angles[] = {{0, 0, 0}, {55, 0, 0}, {55, 0, -0.0f}, {-0.0f, 0, 0}, {20, 130, 40}, {55, 0, 0}};
    Camera cam;
    for (const Vec3& a : angles) {
        cam.eulerAngles = a;
        EXPECT_EQ(bits(cam.rotation()), bits(quatFromEuler(a))) << a.x << " " << a.y << " " << a.z;
        const Vec3 seen = cam.worldToScreenPoint({1, 2, 3});
        // A new camera has no earlier angles to remember, so an exact match shows that nothing
        // stale reached the projection either.
        Camera fresh;
        fresh.eulerAngles = a;
        EXPECT_EQ(seen, fresh.worldToScreenPoint({1, 2, 3}));
    }
    // The copy is made after cam has answered questions, so it may start with a remembered turn;
    // changing its angles must affect neither answer wrongly.
    Camera copy = cam;
    copy.eulerAngles = {10, 0, 0};
    EXPECT_EQ(bits(copy.rotation()), bits(quatFromEuler({10, 0, 0})));
    EXPECT_EQ(bits(cam.rotation()), bits(quatFromEuler({55, 0, 0})));
}

TEST(Camera, WorldToScreenToWorldRoundTrip) {
    const Vec3 points[] = {{0, 0, 0}, {3, 0, 3}, {-2, 5, 8}, {6, 0.5f, 1}};
    for (const CameraCase& c : kCameras) {
        const Camera cam = make(c);
        for (Vec3 p : points) {
            const Vec3 s = cam.worldToScreenPoint(p);
            expectNear(cam.screenToWorldPoint(s), p, 1e-3f, c.name);
        }
        // The same trip from the other end, starting off centre at depth 4. The tolerance is wider
        // because x and y are now pixels, not world units.
        const Vec3 screen{100, 900, 4};
        expectNear(cam.worldToScreenPoint(cam.screenToWorldPoint(screen)), screen, 1e-2f, c.name);
    }
}

TEST(Camera, ScreenCentreLiesOnTheForwardAxis) {
    for (const CameraCase& c : kCameras) {
        const Camera cam = make(c);
        // Going 6 units along the forward axis must give z = 6, so depth counts from the camera's
        // position and not from its near plane.
        const Vec3 s = cam.worldToScreenPoint(cam.position + cam.forward() * 6.0f);
        expectNear(s, {360, 640, 6}, 1e-2f, c.name);
        expectNear(cam.screenToWorldPoint({360, 640, 6}), cam.position + cam.forward() * 6.0f, 1e-4f, c.name);
    }
}

TEST(Camera, ScreenXRunsRightAndYRunsUpFromTheBottomLeft) {
    for (const CameraCase& c : kCameras) {
        const Camera cam = make(c);
        const Vec3 ahead = cam.position + cam.forward() * 10.0f;
        // Half the visible height: the ortho size, or the distance times tan(fov / 2).
        const float half = c.orthographic ? 7.5f : 10.0f * std::tan(glm::radians(25.0f));
        // At depth 10 the perspective half height is 10 * tan(25 degrees), about 4.66. Moving up
        // by it reaches the top edge, 1280, and z stays 10 because depth ignores sideways offsets.
        expectNear(cam.worldToScreenPoint(ahead + cam.up() * half), {360, 1280, 10}, 0.05f, c.name);
        expectNear(cam.worldToScreenPoint(ahead - cam.up() * half), {360, 0, 10}, 0.05f, c.name);
        // Half the width is half the height times the aspect, 720 / 1280 = 0.5625; for
        // orthographic that is 7.5 * 0.5625, about 4.22 units.
        expectNear(cam.worldToScreenPoint(ahead + cam.right() * half * cam.aspect()), {720, 640, 10}, 0.05f,
                   c.name);
        expectNear(cam.worldToScreenPoint(ahead - cam.right() * half * cam.aspect() - cam.up() * half),
                   {0, 0, 10}, 0.05f, c.name);
    }
}

TEST(Camera, DefaultAxesAreLeftHanded) {
    Camera cam;
    expectNear(cam.forward(), {0, 0, 1}, 1e-6f, "forward");
    expectNear(cam.up(), {0, 1, 0}, 1e-6f, "up");
    expectNear(cam.right(), {1, 0, 0}, 1e-6f, "right");
    // A world point to the right and above the camera lands right of and above the centre.
    const Vec3 s = cam.worldToScreenPoint({1, 1, 0});
    EXPECT_GT(s.x, 360.0f);
    EXPECT_GT(s.y, 640.0f);
    // With forward along +z, a depth of 10 for a point at z = 0 means the default camera stands at
    // z = -10.
    EXPECT_FLOAT_EQ(s.z, 10.0f);
    // Tilted down a quarter turn the camera looks along -y.
    cam.eulerAngles = {90, 0, 0};
    expectNear(cam.forward(), {0, -1, 0}, 1e-6f, "looking down");
    expectNear(cam.up(), {0, 0, 1}, 1e-6f, "up when looking down");
}

TEST(Camera, PerspectiveShrinksWithDistanceOrthographicDoesNot) {
    Camera persp;
    persp.orthographic = false;
    Camera ortho;
    // The two points lie at depths 5 and 20, both in front of the default camera.
    const float nearX = persp.worldToScreenPoint({1, 0, -5}).x;
    const float farX = persp.worldToScreenPoint({1, 0, 10}).x;
    EXPECT_GT(nearX, farX);
    EXPECT_GT(farX, 360.0f);
    EXPECT_FLOAT_EQ(ortho.worldToScreenPoint({1, 0, -5}).x, ortho.worldToScreenPoint({1, 0, 10}).x);
}

TEST(Camera, MatricesProjectLikeWorldToScreenPoint) {
    for (const CameraCase& c : kCameras) {
        const Camera cam = make(c);
        const Mat4 vp = cam.projectionMatrix() * cam.viewMatrix();
        // Offsets are along the camera's own axes, so rel.z is the depth in every set-up and each
        // point stays in front however the camera is turned.
        for (Vec3 rel : {Vec3{0, 0, 4}, Vec3{3, 1, 5}, Vec3{-2, -3, 90}}) {
            const Vec3 p = cam.position + cam.right() * rel.x + cam.up() * rel.y + cam.forward() * rel.z;
            const Vec4 clip = vp * Vec4(p, 1.0f);
            // The divide by w makes the perspective; the result runs from -1 to 1 across the
            // screen, so x = 0 maps to (0 + 1) * 0.5 * 720 = 360.
            const Vec3 ndc = Vec3(clip) / clip.w;
            const Vec3 s = cam.worldToScreenPoint(p);
            EXPECT_NEAR((ndc.x + 1) * 0.5f * 720, s.x, 0.05f) << c.name;
            EXPECT_NEAR((ndc.y + 1) * 0.5f * 1280, s.y, 0.05f) << c.name;
            EXPECT_NEAR((cam.viewMatrix() * Vec4(p, 1.0f)).z, s.z, 1e-3f) << c.name;
            // Depth after the divide must lie in 0 to 1, not in the -1 to 1 range that OpenGL uses
            // by default.
            EXPECT_GE(ndc.z, 0.0f) << c.name;
            EXPECT_LE(ndc.z, 1.0f) << c.name;
        }
    }
}

TEST(Camera, ScreenRayPassesThroughEverythingShownAtThatPoint) {
    for (const CameraCase& c : kCameras) {
        const Camera cam = make(c);
        Vec3 origin, dir;
        cam.screenRay({200, 300}, origin, dir);
        // With a unit direction, t below is a distance in world units.
        EXPECT_NEAR(glm::length(dir), 1.0f, 1e-5f) << c.name;
        for (float t : {0.0f, 3.0f, 20.0f}) {
            const Vec3 s = cam.worldToScreenPoint(origin + dir * t);
            EXPECT_NEAR(s.x, 200.0f, 0.05f) << c.name;
            EXPECT_NEAR(s.y, 300.0f, 0.05f) << c.name;
        }
        // The ray starts on the near plane, not at the camera's position.
        EXPECT_NEAR(cam.worldToScreenPoint(origin).z, cam.nearClip, 1e-4f) << c.name;
    }
}

TEST(Camera, DegenerateSetUpsStayFinite) {
    Camera cam;
    cam.orthographic = false;
    // The offset has no part along forward, so the depth is 0 and a plain perspective divide would
    // give infinity.
    const Vec3 inPlane = cam.worldToScreenPoint(cam.position + Vec3(1, 1, 0));
    EXPECT_TRUE(std::isfinite(inPlane.x) && std::isfinite(inPlane.y));
    // With both sizes at 0 the aspect would be 0 / 0; the camera must answer 1 instead, and
    // projection must stay finite.
    cam.screenWidth = 0;
    cam.screenHeight = 0;
    EXPECT_FLOAT_EQ(cam.aspect(), 1.0f);
    const Vec3 s = cam.worldToScreenPoint({1, 2, 3});
    EXPECT_TRUE(std::isfinite(s.x) && std::isfinite(s.y));
}

}  // namespace
}  // namespace mv
