// The line under a priced booster ("free with a video", or the stars still missing) is drawn no wider
// than the button's face on every screen shape, at the size it is drawn at (the smallest readable one).
#include <string>

#include <algorithm>
#include <cmath>
#include <utility>

#include "play_fixture.h"
#include "services/ads_manager.h"
#include "render/font.h"
#include "render/text_cache.h"

namespace mv::testing {
namespace {

struct Shape {
    const char* name;
    int width, height;
};
const Shape kShapes[] = {{"SmallPhone", 640, 1136}, {"Phone", 720, 1280},   {"TallPhone", 1080, 2400},
                         {"Phone21", 1080, 2520},   {"Tablet", 1536, 2048}, {"Wide", 1280, 720}};

class BoosterLabels : public PlayFixture, public ::testing::WithParamInterface<Shape> {
  public:
    FontSet fonts;

    // Left and right screen edges of a box as drawn.
    std::pair<float, float> drawnSpan(const Node& box) {
        const Vec3 half = box.render.size * box.lossyScale() * 0.5f;
        float lo = 1e9f, hi = -1e9f;
        for (int i = 0; i < 8; ++i) {
            const Vec3 corner(i & 1 ? half.x : -half.x, i & 2 ? half.y : -half.y, i & 4 ? half.z : -half.z);
            const float x = screenOf(box.position() + corner).x;
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
        return {lo, hi};
    }
    // The width one line of a world text is drawn at: its texture at the ladder size, scaled to the
    // label's height on the screen.
    float drawnWidth(const Node& label) {
        const Camera& cam = scene().camera();
        const Vec3 p = label.position();
        const float units = label.render.fontSize * label.lossyScale().y;
        const float px = std::abs(cam.worldToScreenPoint(p + cam.up() * units).y - cam.worldToScreenPoint(p).y);
        const int size = sizeBucket(px);
        return static_cast<float>(fonts.measureLine(label.render.text, label.render.font, size)) * px /
               static_cast<float>(size);
    }
    void expectWithinFace(const char* button, const std::string& text) {
        Node& b = node(button);
        Node& missing = *b.find("Missing");
        ASSERT_TRUE(missing.activeInHierarchy()) << button;
        ASSERT_EQ(missing.render.text, text) << button;
        const auto [lo, hi] = drawnSpan(*b.find("Face"));
        const float width = drawnWidth(missing);
        ASSERT_GT(width, 0) << "no font";
        EXPECT_LE(width, hi - lo) << GetParam().name << " " << button << ": \"" << text << "\"";
        // Centred under it.
        const float centre = screenOf(missing.position()).x;
        EXPECT_NEAR(centre, (lo + hi) * 0.5f, 2.0f) << button;
    }
};

TEST_P(BoosterLabels, TheLineUnderAButtonIsNoWiderThanItsFace) {
    width = GetParam().width;
    height = GetParam().height;
    start();
    ASSERT_TRUE(waitForBoard());
    ui().showButtonBomb();
    ui().showButtonInstantShooter();
    board().changeStar(50);
    idle(1);
    ASSERT_TRUE(board().ads()->canShowRewarded());
    for (const char* button : {"ButtonBomb", "ButtonInstantShooter"}) expectWithinFace(button, "free with a video");

    adClient().settings.failLoads = true;
    board().ads()->requestRewardedVideo();
    idle(3);
    ASSERT_FALSE(board().ads()->canShowRewarded());
    board().changeStar(0);
    frame();
    for (const char* button : {"ButtonBomb", "ButtonInstantShooter"}) expectWithinFace(button, "need 200 stars");
}

INSTANTIATE_TEST_SUITE_P(EveryShape, BoosterLabels, ::testing::ValuesIn(kShapes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mv::testing
