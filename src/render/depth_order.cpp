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

}  // namespace

namespace {

// See DepthSorter::behindBySeparation; inlined into the sweep, which calls it for every pair of
// pieces that overlap on screen.
inline bool separatedBehind(const DepthItem& a, const DepthItem& b, bool orthographic, Vec3 fwd, Vec3 cam,
                            bool& decided) {
    decided = false;
    for (int k = 0; k < 3; ++k) {
        // lowItem lies entirely below the plane, highItem entirely above it.
        const bool aLow = a.boundsMax[k] <= b.boundsMin[k] + touchTolerance(a.boundsMax[k], b.boundsMin[k]);
        const bool bLow = b.boundsMax[k] <= a.boundsMin[k] + touchTolerance(b.boundsMax[k], a.boundsMin[k]);
        if (aLow == bLow) continue;  // overlapping, or both flat and touching on this axis: says nothing
        const DepthItem& low = aLow ? a : b;
        const DepthItem& high = aLow ? b : a;
        bool lowIsNearer;
        if (orthographic) {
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

}  // namespace

bool DepthSorter::behindBySeparation(const DepthItem& a, const DepthItem& b, const Projector& view,
                                     bool& decided) {
    return separatedBehind(a, b, view.orthographic(), view.forward(), view.position(), decided);
}

void DepthSorter::sort(const std::vector<DepthItem>& items, const Projector& view,
                       std::vector<uint32_t>& out) {
    const auto n = static_cast<uint32_t>(items.size());
    out.clear();
    if (n == 0) return;

    // Plain depth order: farther first; pieces at about the same depth (a run of them, each within
    // the touch tolerance of the run's first) by order, then tree order. Sorting by exact depth
    // first keeps the comparison consistent, which std::sort needs to stay within the array.
    keys_.resize(n);
    for (uint32_t i = 0; i < n; ++i) keys_[i] = {items[i].depth, items[i].order, i};
    std::sort(keys_.begin(), keys_.end(), [](const Key& a, const Key& b) {
        return a.value != b.value ? a.value > b.value : a.index < b.index;
    });
    const auto byOrder = [](const Key& a, const Key& b) {
        return a.order != b.order ? a.order < b.order : a.index < b.index;
    };
    for (uint32_t start = 0; start < n;) {
        uint32_t end = start + 1;
        while (end < n &&
               keys_[start].value - keys_[end].value <= touchTolerance(keys_[start].value, keys_[end].value))
            ++end;
        if (end - start > 1) std::sort(keys_.begin() + start, keys_.begin() + end, byOrder);
        start = end;
    }
    byDepth_.resize(n);
    for (uint32_t r = 0; r < n; ++r) byDepth_[r] = keys_[r].index;
    rank_.resize(n);
    for (uint32_t r = 0; r < n; ++r) rank_[byDepth_[r]] = r;

    // Constraints between pieces that overlap on screen, found with a sweep along x over compact
    // copies of their screen bounds.
    for (uint32_t i = 0; i < n; ++i) keys_[i] = {items[i].screenMinX, 0, i};
    std::sort(keys_.begin(), keys_.end(), [](const Key& a, const Key& b) {
        return a.value != b.value ? a.value < b.value : a.index < b.index;
    });
    byMinX_.resize(n);
    sweep_.resize(n);
    for (uint32_t s = 0; s < n; ++s) {
        byMinX_[s] = keys_[s].index;
        const DepthItem& d = items[byMinX_[s]];
        sweep_[s] = {d.screenMinX, d.screenMaxX, d.screenMinY, d.screenMaxY};
    }
    edges_.clear();
    const bool orthographic = view.orthographic();
    const Vec3 fwd = view.forward(), cam = view.position();
    bool againstDepth = false;  // a constraint that the plain depth order breaks
    const ScreenBounds* bounds = sweep_.data();
    for (uint32_t s = 0; s < n; ++s) {
        const ScreenBounds a = bounds[s];
        for (uint32_t t = s + 1; t < n; ++t) {
            const ScreenBounds b = bounds[t];
            if (b.minX >= a.maxX) break;
            // One branch for the three tests: most candidates miss, unpredictably.
            if (!((a.minX < b.maxX) & (a.minY < b.maxY) & (b.minY < a.maxY))) continue;
            const uint32_t i = byMinX_[s], j = byMinX_[t];
            bool decided = false;
            bool aBehind = separatedBehind(items[i], items[j], orthographic, fwd, cam, decided);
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
