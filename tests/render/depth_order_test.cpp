#include "render/depth_order.h"

#include <algorithm>
#include <numeric>

#include <gtest/gtest.h>

#include "platform/random.h"
#include "render/projector.h"

namespace mv {
namespace {

// The board camera: orthographic, pitched down, looking along +z.
Camera boardCamera(bool ortho) {
    Camera cam;
    cam.orthographic = ortho;
    cam.eulerAngles = {50, 0, 0};
    cam.position = Vec3(0, 0, 3) - cam.forward() * 20.0f;
    return cam;
}

DepthItem item(const Projector& view, Vec3 centre, Vec3 size, int order = 0) {
    DepthItem d;
    d.boundsMin = centre - size * 0.5f;
    d.boundsMax = centre + size * 0.5f;
    d.depth = view.toScreen(centre).z;
    d.order = order;
    // Screen bounds of the eight corners.
    d.screenMinX = d.screenMinY = 1e30f;
    d.screenMaxX = d.screenMaxY = -1e30f;
    for (int i = 0; i < 8; ++i) {
        const Vec3 c{(i & 1) ? d.boundsMax.x : d.boundsMin.x, (i & 2) ? d.boundsMax.y : d.boundsMin.y,
                     (i & 4) ? d.boundsMax.z : d.boundsMin.z};
        const Vec3 p = view.toSdl(c);
        d.screenMinX = std::min(d.screenMinX, p.x);
        d.screenMaxX = std::max(d.screenMaxX, p.x);
        d.screenMinY = std::min(d.screenMinY, p.y);
        d.screenMaxY = std::max(d.screenMaxY, p.y);
    }
    return d;
}

size_t position(const std::vector<uint32_t>& order, uint32_t i) {
    return static_cast<size_t>(std::find(order.begin(), order.end(), i) - order.begin());
}

TEST(DepthOrder, SeparatingPlaneDecidesWhoIsBehind) {
    struct Case {
        const char* name;
        bool ortho;
        Vec3 a, b;  // centres of two unit boxes
        bool aBehind;
    };
    const Case cases[] = {
        {"far row behind near row", true, {0, 0.5f, 5}, {0, 0.5f, 2}, true},
        {"near row in front", true, {0, 0.5f, 2}, {0, 0.5f, 5}, false},
        {"lower box behind (camera looks down)", true, {0, -2, 2}, {0, 0, 2}, true},
        {"perspective: far row behind", false, {0, 0.5f, 5}, {0, 0.5f, 2}, true},
        {"perspective: above is nearer", false, {0, 0.5f, 2}, {0, -1.5f, 2}, false},
    };
    for (const Case& c : cases) {
        Camera cam = boardCamera(c.ortho);
        const Projector view(cam);
        bool decided = false;
        const bool behind = DepthSorter::behindBySeparation(item(view, c.a, {1, 1, 1}),
                                                            item(view, c.b, {1, 1, 1}), view, decided);
        EXPECT_TRUE(decided) << c.name;
        EXPECT_EQ(behind, c.aBehind) << c.name;
    }
    // Interpenetrating boxes are not decided by a plane.
    const Projector view(boardCamera(true));
    bool decided = true;
    DepthSorter::behindBySeparation(item(view, {0, 0, 0}, {2, 2, 2}),
                                    item(view, {0.5f, 0.5f, 0.5f}, {1, 1, 1}), view, decided);
    EXPECT_FALSE(decided);
}

TEST(DepthOrder, GroundGoesBeforeEveryRunnerStandingOnIt) {
    Camera cam = boardCamera(true);
    const Projector view(cam);
    std::vector<DepthItem> items;
    // Runners first in the tree, on every row; the ground's centre is nearer than the far rows'.
    for (int row = 0; row < 7; ++row)
        items.push_back(item(view, {0, 0.4f, static_cast<float>(row)}, {0.8f, 0.8f, 0.8f}));
    items.push_back(item(view, {0, -0.1f, 3}, {7, 0.2f, 7}));
    const auto ground = static_cast<uint32_t>(items.size() - 1);
    ASSERT_LT(items[ground].depth, items[6].depth);
    DepthSorter sorter;
    std::vector<uint32_t> order;
    sorter.sort(items, view, order);
    ASSERT_EQ(order.size(), items.size());
    EXPECT_EQ(order.front(), ground);
    // Runners that overlap on screen keep far before near.
    for (uint32_t row = 1; row < 7; ++row) EXPECT_LT(position(order, row), position(order, row - 1));
}

TEST(DepthOrder, EqualDepthFallsBackToOrderThenTreeOrder) {
    const Projector view(boardCamera(true));
    // Three flat pieces at the same place (interpenetrating, so only depth, order and tree decide).
    std::vector<DepthItem> items = {item(view, {0, 0, 0}, {1, 1, 0}, 5), item(view, {0, 0, 0}, {1, 1, 0}, 1),
                                    item(view, {0, 0, 0}, {1, 1, 0}, 1)};
    DepthSorter sorter;
    std::vector<uint32_t> order;
    sorter.sort(items, view, order);
    EXPECT_EQ(order, (std::vector<uint32_t>{1, 2, 0}));
}

TEST(DepthOrder, NearlyEqualDepthsGoByOrderWithinTheirRun) {
    // Depths a fraction of the touch tolerance apart, in a long chain: neighbours count as equal,
    // the ends do not. Within a run of "equal" depths order decides; the sort must stay consistent
    // (an inconsistent comparison can make std::sort run off the array).
    const Projector view(boardCamera(true));
    std::vector<DepthItem> items;
    for (int i = 0; i < 400; ++i) {
        DepthItem d;  // far apart on screen: nothing but depth, order and tree order decides
        d.screenMinX = d.screenMaxX = static_cast<float>(i);
        d.depth = 20.0f + 6e-5f * static_cast<float>(i % 200);
        d.order = (i * 7) % 5;
        items.push_back(d);
    }
    DepthSorter sorter;
    std::vector<uint32_t> order;
    sorter.sort(items, view, order);
    ASSERT_EQ(order.size(), items.size());
    for (size_t k = 1; k < order.size(); ++k) {
        const DepthItem &a = items[order[k - 1]], &b = items[order[k]];
        // Never a clearly nearer piece before a clearly farther one.
        EXPECT_GE(a.depth, b.depth - 4e-4f) << k;
    }
    // Two pieces at exactly the same depth keep order, then tree order.
    for (size_t k = 1; k < order.size(); ++k) {
        const DepthItem &a = items[order[k - 1]], &b = items[order[k]];
        if (a.depth == b.depth) {
            EXPECT_TRUE(a.order < b.order || (a.order == b.order && order[k - 1] < order[k])) << k;
        }
    }
}

TEST(DepthOrder, AlwaysAPermutationEvenWithContradictions) {
    // Random overlapping boxes make cycles between plane and depth decisions; the result must still
    // hold every piece once.
    const Projector view(boardCamera(false));
    Random rng(7);
    std::vector<DepthItem> items;
    for (int i = 0; i < 300; ++i) {
        const Vec3 c{rng.range(-3.0f, 3.0f), rng.range(-1.0f, 2.0f), rng.range(-2.0f, 8.0f)};
        const Vec3 s{rng.range(0.1f, 4.0f), rng.range(0.1f, 4.0f), rng.range(0.1f, 4.0f)};
        items.push_back(item(view, c, s, rng.range(0, 3)));
    }
    DepthSorter sorter;
    std::vector<uint32_t> order;
    for (int pass = 0; pass < 2; ++pass) {  // the second pass reuses the buffers
        sorter.sort(items, view, order);
        std::vector<uint32_t> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        std::vector<uint32_t> all(items.size());
        std::iota(all.begin(), all.end(), 0u);
        EXPECT_EQ(sorted, all);
    }
    sorter.sort({}, view, order);
    EXPECT_TRUE(order.empty());
}

}  // namespace
}  // namespace mv
