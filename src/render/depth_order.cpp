#include "render/depth_order.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "render/projector.h"

namespace mv {

namespace {

// Touching bounds (a runner standing on the ground) count as separated.
float touchTolerance(float a, float b) {
    return 1e-4f + 1e-5f * std::max(std::abs(a), std::abs(b));
}

// Centre depth first (farther is painted first), then order, then tree order.
bool paintedBeforeByDepth(const DepthItem& a, uint32_t ia, const DepthItem& b, uint32_t ib) {
    const float tol = touchTolerance(a.depth, b.depth);
    if (a.depth > b.depth + tol) return true;
    if (b.depth > a.depth + tol) return false;
    if (a.order != b.order) return a.order < b.order;
    return ia < ib;
}

}  // namespace

bool DepthSorter::behindBySeparation(const DepthItem& a, const DepthItem& b, const Projector& view,
                                     bool& decided) {
    decided = false;
    const Vec3 fwd = view.forward();
    const Vec3 cam = view.position();
    for (int k = 0; k < 3; ++k) {
        // lowItem lies entirely below the plane, highItem entirely above it.
        const bool aLow = a.boundsMax[k] <= b.boundsMin[k] + touchTolerance(a.boundsMax[k], b.boundsMin[k]);
        const bool bLow = b.boundsMax[k] <= a.boundsMin[k] + touchTolerance(b.boundsMax[k], a.boundsMin[k]);
        if (!aLow && !bLow) continue;
        if (aLow && bLow) continue;  // both flat and touching on this axis: says nothing
        const DepthItem& low = aLow ? a : b;
        const DepthItem& high = aLow ? b : a;
        bool lowIsNearer;
        if (view.orthographic()) {
            // The camera sits at infinity against its forward direction.
            if (std::abs(fwd[k]) < 1e-6f) continue;
            lowIsNearer = fwd[k] > 0;
        } else {
            if (cam[k] <= low.boundsMax[k]) {
                lowIsNearer = true;
            } else if (cam[k] >= high.boundsMin[k]) {
                lowIsNearer = false;
            } else {
                continue;  // the camera stands between them: they cannot cover each other
            }
        }
        decided = true;
        // a is behind b when b is the nearer one.
        return aLow ? !lowIsNearer : lowIsNearer;
    }
    return false;
}

void DepthSorter::sort(const std::vector<DepthItem>& items, const Projector& view,
                       std::vector<uint32_t>& out) {
    const auto n = static_cast<uint32_t>(items.size());
    out.clear();
    if (n == 0) return;

    byDepth_.resize(n);
    for (uint32_t i = 0; i < n; ++i) byDepth_[i] = i;
    std::sort(byDepth_.begin(), byDepth_.end(),
              [&](uint32_t a, uint32_t b) { return paintedBeforeByDepth(items[a], a, items[b], b); });
    rank_.resize(n);
    for (uint32_t r = 0; r < n; ++r) rank_[byDepth_[r]] = r;

    // Constraints between pieces that overlap on screen, found with a sweep along x over compact
    // copies of their screen bounds.
    byMinX_.assign(byDepth_.begin(), byDepth_.end());
    std::sort(byMinX_.begin(), byMinX_.end(),
              [&](uint32_t a, uint32_t b) { return items[a].screenMinX < items[b].screenMinX; });
    sweep_.resize(n);
    for (uint32_t s = 0; s < n; ++s) {
        const DepthItem& d = items[byMinX_[s]];
        sweep_[s] = {d.screenMinX, d.screenMaxX, d.screenMinY, d.screenMaxY};
    }
    edges_.clear();
    bool againstDepth = false;  // a constraint that the plain depth order breaks
    for (uint32_t s = 0; s < n; ++s) {
        const ScreenBounds a = sweep_[s];
        for (uint32_t t = s + 1; t < n; ++t) {
            const ScreenBounds& b = sweep_[t];
            if (b.minX >= a.maxX) break;
            if (!(a.minX < b.maxX && a.minY < b.maxY && b.minY < a.maxY)) continue;
            const uint32_t i = byMinX_[s], j = byMinX_[t];
            bool decided = false;
            bool aBehind = behindBySeparation(items[i], items[j], view, decided);
            if (!decided) aBehind = rank_[i] < rank_[j];
            const uint32_t from = aBehind ? i : j, to = aBehind ? j : i;
            edges_.emplace_back(from, to);
            againstDepth = againstDepth || rank_[from] > rank_[to];
        }
    }

    // When every constraint agrees with the depth order, that order is the answer (it is what the
    // topological sort below would give).
    if (!againstDepth) {
        out.assign(byDepth_.begin(), byDepth_.end());
        return;
    }

    // Kahn's algorithm; among the pieces that are free to go, the one first in depth order goes first.
    edgeStart_.assign(n + 1, 0);
    indegree_.assign(n, 0);
    for (const auto& [from, to] : edges_) {
        ++edgeStart_[from + 1];
        ++indegree_[to];
    }
    for (uint32_t i = 0; i < n; ++i) edgeStart_[i + 1] += edgeStart_[i];
    edgeTargets_.resize(edges_.size());
    {
        // Fill using indegree-independent cursors borrowed from byMinX_ (no longer needed).
        byMinX_.assign(edgeStart_.begin(), edgeStart_.end() - 1);
        for (const auto& [from, to] : edges_) edgeTargets_[byMinX_[from]++] = to;
    }

    ready_.clear();
    emitted_.assign(n, 0);
    const auto later = std::greater<uint32_t>();
    for (uint32_t i = 0; i < n; ++i)
        if (indegree_[i] == 0) ready_.push_back(rank_[i]);
    std::make_heap(ready_.begin(), ready_.end(), later);
    uint32_t cycleScan = 0;  // every rank below it is emitted
    while (out.size() < n) {
        uint32_t item;
        if (!ready_.empty()) {
            std::pop_heap(ready_.begin(), ready_.end(), later);
            item = byDepth_[ready_.back()];
            ready_.pop_back();
            if (emitted_[item]) continue;
        } else {
            // A cycle: break it at the remaining piece that comes first in depth order.
            while (emitted_[byDepth_[cycleScan]]) ++cycleScan;
            item = byDepth_[cycleScan];
        }
        emitted_[item] = 1;
        out.push_back(item);
        for (uint32_t e = edgeStart_[item]; e < edgeStart_[item + 1]; ++e) {
            const uint32_t to = edgeTargets_[e];
            if (emitted_[to]) continue;
            if (--indegree_[to] == 0) {
                ready_.push_back(rank_[to]);
                std::push_heap(ready_.begin(), ready_.end(), later);
            }
        }
    }
}

}  // namespace mv
