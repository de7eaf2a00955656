#pragma once
// Painter's order for the world's pieces (boxes, sprites, labels): farthest first.
//
// Sorting by the depth of each piece's centre alone fails on this board: the ground is one large box,
// and a runner standing on its far rows has a centre deeper than the ground's, so the ground would be
// painted over it. Pieces whose world bounds are separated along an axis are therefore ordered by
// that separating plane (the piece on the camera's side of it is nearer), which is exact for convex
// pieces that do not interpenetrate. Pieces whose bounds overlap fall back to centre depth, then
// `order`, then tree order. Only pairs that overlap on screen constrain each other; the result is a
// topological order of those constraints that stays as close to the plain depth sort as it can
// (a cycle, which only interpenetrating pieces can make, is broken in depth order).
#include <cstdint>
#include <vector>

#include "platform/math.h"

namespace mv {

class Projector;

struct DepthItem {
    Vec3 boundsMin{0, 0, 0};  // world-space bounds of the piece
    Vec3 boundsMax{0, 0, 0};
    float depth = 0;  // distance of the piece's centre along the line of sight
    int order = 0;    // render.order: breaks ties between pieces at the same depth
    float screenMinX = 0, screenMinY = 0, screenMaxX = 0, screenMaxY = 0;  // projected bounds, pixels
};

class DepthSorter {
  public:
    // Writes the indices of `items` in drawing order (farthest first) to `out`. Items are given in
    // tree order, which is the last tie-break. Reuses its buffers: no allocation once warmed up.
    void sort(const std::vector<DepthItem>& items, const Projector& view, std::vector<uint32_t>& out);

    // True when `a` must be painted before `b` (a is behind b) judged only by a plane that separates
    // their bounds; false when no such plane decides it. Exposed for tests.
    static bool behindBySeparation(const DepthItem& a, const DepthItem& b, const Projector& view,
                                   bool& decided);

  private:
    struct Key {
        float value;  // depth, or the left screen edge
        int order;
        uint32_t index;
    };
    std::vector<Key> keys_;          // sort keys, kept together
    std::vector<uint32_t> byDepth_;  // plain depth order
    std::vector<uint32_t> rank_;     // item -> position in byDepth_
    struct ScreenBounds {
        float minX, maxX, minY, maxY;
    };
    std::vector<uint32_t> byMinX_;                      // sweep order for the screen overlap test
    std::vector<ScreenBounds> sweep_;                   // the items' screen bounds in that order
    std::vector<std::pair<uint32_t, uint32_t>> edges_;  // (behind, in front)
    std::vector<uint32_t> edgeStart_;
    std::vector<uint32_t> edgeTargets_;
    std::vector<uint32_t> indegree_;
    std::vector<uint32_t> ready_;  // min-heap of ranks
    std::vector<uint8_t> emitted_;
};

}  // namespace mv
