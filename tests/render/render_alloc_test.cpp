// A steady frame of the same scene must not allocate: the renderer reuses its buffers and caches.
#include <vector>

#include <gtest/gtest.h>

#include "platform/scene.h"
#include "render/offscreen.h"
#include "render/raster.h"
#include "setup/render.h"
#include "support/allocation_hooks.h"

namespace mv {
namespace {

TEST(RenderAllocations, SteadyFrameAllocatesNothing) {
    Scene scene;
    buildRenderBenchScene(scene);
    OffscreenTarget target(360, 640);
    target.render(scene);  // fills the caches and sizes the buffers
    target.render(scene);
    allocations::count = 0;
    allocations::counting = true;
    for (int i = 0; i < 5; ++i) target.render(scene);
    allocations::counting = false;
    EXPECT_EQ(allocations::count.load(), 0);
    EXPECT_GT(target.sceneRenderer().stats().pieces, 200u);
}

TEST(RenderAllocations, SteadyRasteriserFrameAllocatesNothing) {
    // Every kind of shape, some clipped, drawn twice to size the buffers; the next frames of the same
    // shapes must not allocate.
    std::vector<uint32_t> argb(12 * 9);
    for (size_t i = 0; i < argb.size(); ++i) argb[i] = static_cast<uint32_t>(i * 37 % 256) << 24;
    const CoverageImage img(argb.data(), 12, 9, 12 * 4);
    std::vector<uint32_t> pixels(200 * 150);
    const PixelTarget target{pixels.data(), 200, 150, 200 * 4};
    Rasteriser r;
    const auto frame = [&] {
        r.begin(200, 150);
        for (int i = 0; i < 30; ++i) {
            const float x = static_cast<float>(i * 9 - 20), y = static_cast<float>(i * 5 - 10);
            const PointF quad[4] = {{x, y}, {x + 40, y + 3}, {x + 35, y + 30}, {x - 4, y + 25}};
            r.fillPolygon(quad, 4, Rgba8{200, 100, 50, static_cast<uint8_t>(i % 2 ? 255 : 120)});
            r.blit(x, y, x + 24, y + 18, img, 0, 0, 1, 1, Rgba8{255, 255, 255, 255});
            const PointF tri[3] = {{x, y}, {x + 20, y + 5}, {x + 3, y + 22}};
            const PointF uv[3] = {{0, 0}, {1, 0}, {0, 1}};
            r.texturedTriangle(tri, uv, img, Rgba8{0, 255, 0, 200});
        }
        r.blit(-100, -100, 700, 500, img, 0, 0, 1, 1, Rgba8{255, 0, 0, 60});  // too big to keep
        r.render(target, 0xFF000000u);
    };
    frame();
    frame();
    allocations::count = 0;
    allocations::counting = true;
    for (int i = 0; i < 5; ++i) frame();
    allocations::counting = false;
    EXPECT_EQ(allocations::count.load(), 0);
    EXPECT_GT(r.commandCount(), 60u);
}

}  // namespace
}  // namespace mv
