#include "render/raster.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Painting is one function with everything it calls inlined, built twice on x86-64: for AVX2 (twice
// as wide stores for the fills, the bulk of a frame) and for the baseline; the loader picks one.
// (GCC only: clang wants the clones on the first declaration, in the class.)
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__ELF__)
#define MV_PAINT_CLONES __attribute__((target_clones("avx2", "default")))
#define MV_INLINE inline __attribute__((always_inline))
#else
#define MV_PAINT_CLONES
#define MV_INLINE inline
#endif

namespace mv {

namespace {

// 64-bit mixing (the finaliser of SplitMix64): every input bit moves every output bit.
MV_INLINE uint64_t mix(uint64_t h, uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBull;
    return h ^ (h >> 31);
}

// Added before truncating towards zero so that it rounds down for every coordinate clamped below.
constexpr double FLOOR_BIAS = 1 << 22;

// floor(x) for x above -FLOOR_BIAS.
MV_INLINE int32_t floorInt(double x) {
    return static_cast<int32_t>(x + FLOOR_BIAS) - static_cast<int32_t>(FLOOR_BIAS);
}

// The first pixel of [0, size] whose centre (p + 0.5) lies at or after x: ceil(x - 0.5), clamped.
// Shapes that share an edge evaluate it with the same numbers, so one ends where the other begins.
MV_INLINE int32_t firstCentre(double x, int32_t size) {
    x = std::min(std::max(x, 0.5), size + 0.5);
    // ceil(x - 0.5) = -floor(0.5 - x), the floor done by truncating a positive number.
    return static_cast<int32_t>(FLOOR_BIAS) - static_cast<int32_t>(FLOOR_BIAS + 0.5 - x);
}

double cross(PointF o, PointF a, PointF b) {
    return (static_cast<double>(a.x) - o.x) * (static_cast<double>(b.y) - o.y) -
           (static_cast<double>(a.y) - o.y) * (static_cast<double>(b.x) - o.x);
}

// Convex, and so drawable span by span: every turn the same way, and y turns back only twice.
bool convex(const PointF* p, int n) {
    if (n == 3) return true;
    if (n == 4) {
        // A quad that turns the same way at every corner cannot cross itself or double back.
        bool pos = false, neg = false;
        for (int i = 0; i < 4; ++i) {
            const double c = cross(p[i], p[(i + 1) & 3], p[(i + 2) & 3]);
            pos = pos || c > 0;
            neg = neg || c < 0;
        }
        return !(pos && neg);
    }
    bool pos = false, neg = false;
    int turns = 0, first = 0, last = 0;
    for (int i = 0, j = 1, k = 2; i < n; ++i, j = k, k = k + 1 == n ? 0 : k + 1) {
        const double c = cross(p[i], p[j], p[k]);
        pos = pos || c > 0;
        neg = neg || c < 0;
        const float dy = p[j].y - p[i].y;
        const int dir = dy > 0 ? 1 : (dy < 0 ? -1 : 0);
        if (dir == 0) continue;
        if (first == 0) first = dir;
        if (last != 0 && dir != last) ++turns;
        last = dir;
    }
    if (last != first) ++turns;  // round the corner back to the first edge
    return !(pos && neg) && turns <= 2;
}

// Alpha 0-255 as a weight 0-256, so that 255 is fully opaque.
MV_INLINE uint32_t weight(uint32_t a) {
    return a + (a >> 7);
}

// dst * (1 - a) + src * a for all four channels at once, two channels per 32-bit multiply; `srb` and
// `sag` are the source's red-blue and alpha-green lanes. The source's alpha counts as 255, so the
// result's alpha is a + dstA * (1 - a), as SDL blends. `a` from 0 to 256.
MV_INLINE uint32_t blendPixel(uint32_t d, uint32_t srb, uint32_t sag, uint32_t a) {
    const uint32_t ia = 256 - a;
    const uint32_t rb = (((d & 0xFF00FFu) * ia + srb * a) >> 8) & 0xFF00FFu;
    const uint32_t ag = (((d >> 8) & 0xFF00FFu) * ia + sag * a) & 0xFF00FF00u;
    return rb | ag;
}

#if defined(__GNUC__)
using Bytes32 = uint8_t __attribute__((vector_size(32)));   // eight pixels
using Lanes32 = uint16_t __attribute__((vector_size(64)));  // their channels, 16 bits each
#endif

// `n` pixels blended with one colour at one weight `a` (1 to 255 of 256).
MV_INLINE void blendSpan(uint32_t* row, int32_t n, uint32_t color, uint32_t a) {
    const uint32_t ia = 256 - a;
    int32_t i = 0;
#if defined(__GNUC__)
    // Eight pixels at a time in 16-bit lanes: d * (256 - a) + s * a stays within 16 bits.
    const uint32_t opaque = color | 0xFF000000u;
    Bytes32 source;
    for (int k = 0; k < 8; ++k) std::memcpy(reinterpret_cast<uint8_t*>(&source) + 4 * k, &opaque, 4);
    const Lanes32 sa = __builtin_convertvector(source, Lanes32) * static_cast<uint16_t>(a);
    const auto wia = static_cast<uint16_t>(ia);
    for (; i + 8 <= n; i += 8) {
        Bytes32 d;
        std::memcpy(&d, row + i, sizeof d);
        d = __builtin_convertvector((__builtin_convertvector(d, Lanes32) * wia + sa) >> 8, Bytes32);
        std::memcpy(row + i, &d, sizeof d);
    }
#endif
    const uint32_t srb = (color & 0xFF00FFu) * a, sag = (((color >> 8) & 0xFFu) | 0xFF0000u) * a;
    for (; i < n; ++i) {
        const uint32_t d = row[i];
        row[i] = ((((d & 0xFF00FFu) * ia + srb) >> 8) & 0xFF00FFu) |
                 ((((d >> 8) & 0xFF00FFu) * ia + sag) & 0xFF00FF00u);
    }
}

#if defined(__GNUC__)
using Pixels8 = uint32_t __attribute__((vector_size(32)));
using Pixels4 = uint32_t __attribute__((vector_size(16)));
#endif

// `n` pixels of one colour. Spans are short (a box face is a few dozen pixels wide), so the ends are
// covered by one more store overlapping the last, not by a loop of single pixels.
MV_INLINE void fillSpan(uint32_t* row, ptrdiff_t n, uint32_t color) {
#if defined(__GNUC__)
    if (n >= 8) {
        const Pixels8 v = Pixels8{} + color;
        ptrdiff_t i = 0;
        for (; i + 8 < n; i += 8) std::memcpy(row + i, &v, sizeof v);
        std::memcpy(row + n - 8, &v, sizeof v);
        return;
    }
    if (n >= 4) {
        const Pixels4 v = Pixels4{} + color;
        std::memcpy(row, &v, sizeof v);
        std::memcpy(row + n - 4, &v, sizeof v);
        return;
    }
#endif
    for (ptrdiff_t i = 0; i < n; ++i) row[i] = color;
}

MV_INLINE uint32_t* rowPointer(const PixelTarget& t, int32_t y) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(t.pixels) +
                                       static_cast<ptrdiff_t>(y) * t.pitchBytes);
}

// The box around a polygon's corners and twice its signed area; false for one with no area or with a
// corner that is infinite or not a number.
struct Outline {
    float minX, maxX, minY, maxY;
    double area2;
};
inline bool outlineOf(const PointF* p, int n, Outline& o) {
    o = {p[0].x, p[0].x, p[0].y, p[0].y, 0};
    float nonFinite = 0;  // stays 0 unless a coordinate is infinite or not a number
    for (int i = 0; i < n; ++i) {
        const PointF a = p[i], b = p[i + 1 == n ? 0 : i + 1];
        nonFinite += (a.x - a.x) + (a.y - a.y);
        o.minX = std::min(o.minX, a.x);
        o.maxX = std::max(o.maxX, a.x);
        o.minY = std::min(o.minY, a.y);
        o.maxY = std::max(o.maxY, a.y);
        o.area2 += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
    }
    return o.area2 != 0 && nonFinite == 0;
}

}  // namespace

CoverageImage::CoverageImage(const uint32_t* argb, int width, int height, int pitchBytes) {
    if (!argb) return;
    fill(width, height, [&](int y, uint8_t* dst) {
        const auto* src = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(argb) +
                                                            static_cast<ptrdiff_t>(y) * pitchBytes);
        for (int x = 0; x < width; ++x) dst[x] = static_cast<uint8_t>(src[x] >> 24);
    });
}

CoverageImage::CoverageImage(const uint8_t* alpha, int width, int height, int pitchBytes) {
    if (!alpha) return;
    fill(width, height, [&](int y, uint8_t* dst) {
        std::memcpy(dst, alpha + static_cast<ptrdiff_t>(y) * pitchBytes, static_cast<size_t>(width));
    });
}

void CoverageImage::paste(int x, int y, const uint8_t* alpha, int width, int height, int pitchBytes) {
    if (empty() || !alpha) return;
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + width, width_), y1 = std::min(y + height, height_);
    if (x0 >= x1 || y0 >= y1) return;
    for (int r = y0; r < y1; ++r) {
        auto* dst = const_cast<uint8_t*>(row(r));
        std::memcpy(dst + x0, alpha + static_cast<ptrdiff_t>(r - y) * pitchBytes + (x0 - x),
                    static_cast<size_t>(x1 - x0));
        dst[-1] = dst[0];
        dst[width_] = dst[width_ - 1];
    }
    // The border rows repeat the edge rows.
    if (y0 == 0) std::memcpy(const_cast<uint8_t*>(row(-1)) - 1, row(0) - 1, static_cast<size_t>(stride()));
    if (y1 == height_)
        std::memcpy(const_cast<uint8_t*>(row(height_)) - 1, row(height_ - 1) - 1,
                    static_cast<size_t>(stride()));
    ++revision_;
}

template <class CopyRow>
void CoverageImage::fill(int width, int height, CopyRow copyRow) {
    if (width <= 0 || height <= 0) return;
    width_ = width;
    height_ = height;
    static std::atomic<uint64_t> serials{0};
    serial_ = ++serials;
    texels_.resize(static_cast<size_t>(stride()) * static_cast<size_t>(height_ + 2));
    for (int y = -1; y <= height_; ++y) {
        auto* dst = const_cast<uint8_t*>(row(y));
        copyRow(std::clamp(y, 0, height_ - 1), dst);
        dst[-1] = dst[0];
        dst[width_] = dst[width_ - 1];
    }
}

CoverageImage& CoverageImage::operator=(CoverageImage&& other) noexcept {
    if (this != &other) {
        width_ = std::exchange(other.width_, 0);
        height_ = std::exchange(other.height_, 0);
        serial_ = std::exchange(other.serial_, 0);
        revision_ = std::exchange(other.revision_, 0);
        texels_ = std::move(other.texels_);
        other.texels_.clear();
    }
    return *this;
}

size_t Rasteriser::PictureHash::operator()(const PictureKey& k) const {
    uint64_t h = k.image * 0x9E3779B97F4A7C15ull;
    for (const float f : {k.u0, k.v0, k.u1, k.v1}) {
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        h = (h ^ bits) * 0x100000001B3ull;
    }
    h = (h ^ static_cast<uint32_t>(k.width)) * 0x100000001B3ull;
    h = (h ^ static_cast<uint32_t>(k.height)) * 0x100000001B3ull;
    return static_cast<size_t>(h ^ (h >> 29));
}

void Rasteriser::begin(int width, int height) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    clipRows(0, height_);
    commands_.clear();
    spans_.clear();
    corners_.clear();
    blits_.clear();
    textured_.clear();
    scratch_.clear();
    // Pictures not drawn for a while go: a glyph that stopped being shown, or a size a tween passed.
    ++frame_;
    for (auto it = kept_.begin(); it != kept_.end();) {
        if (it->second.lastFrame + KEEP_FRAMES < frame_) {
            keptBytes_ -= it->second.cover.size();
            it = kept_.erase(it);
        } else {
            ++it;
        }
    }
}

void Rasteriser::truncate(size_t count) {
    if (count < commands_.size()) commands_.resize(count);
}

void Rasteriser::reorder(const std::vector<Range>& ranges) {
    reordered_.clear();
    for (const Range& r : ranges) {
        const size_t first = std::min<size_t>(r.first, commands_.size());
        const size_t last = std::min<size_t>(first + r.count, commands_.size());
        reordered_.insert(reordered_.end(), commands_.begin() + static_cast<ptrdiff_t>(first),
                          commands_.begin() + static_cast<ptrdiff_t>(last));
    }
    commands_.swap(reordered_);
}

void Rasteriser::clipRows(int top, int bottom) {
    clipTop_ = std::clamp(top, 0, height_);
    clipBottom_ = std::clamp(bottom, clipTop_, height_);
}

void Rasteriser::setBandRows(int rows) {
    bandRows_ = std::max(rows, 0);
}

bool Rasteriser::spanRows(const PointF* p, int n, int32_t& row0, int32_t& row1) const {
    Outline o;
    if (!outlineOf(p, n, o)) return false;
    row0 = std::max(firstCentre(o.minY, height_), clipTop_);
    row1 = std::min(firstCentre(o.maxY, height_), clipBottom_);
    return row0 < row1 && firstCentre(o.minX, width_) < firstCentre(o.maxX, width_);
}

void Rasteriser::prepare(const uint8_t* select, uint8_t selected) {
    for (size_t i = 0; i < commands_.size(); ++i) {
        Command& c = commands_[i];
        if (c.ready || (select && select[i] != selected)) continue;
        int32_t r0 = c.row0, r1 = c.row1;
        // The same corners give the same rows as when they were recorded (within the clip then).
        if (!addSpans(corners_.data() + c.data, c.corners, r0, r1, c.first)) c.row1 = c.row0;
        c.ready = true;
    }
}

MV_PAINT_CLONES bool Rasteriser::addSpans(const PointF* p, int n, int32_t& row0, int32_t& row1,
                                          uint32_t& first) {
    Outline o;
    if (!outlineOf(p, n, o)) return false;
    const int32_t w = width_, h = height_;
    const int32_t lo = row0, hi = row1;
    row0 = std::max(firstCentre(o.minY, h), lo);
    row1 = std::min(firstCentre(o.maxY, h), hi);
    if (row0 >= row1 || firstCentre(o.minX, w) >= firstCentre(o.maxX, w)) return false;

    first = static_cast<uint32_t>(spans_.size());
    spans_.resize(spans_.size() + static_cast<size_t>(row1 - row0));  // zeroed: empty
    Span* spans = spans_.data() + first;                              // row r at spans[r - row0]
    // With y down, a clockwise polygon (positive area here) has its right side on the edges going down.
    const bool downIsRight = o.area2 > 0;
    for (int i = 0; i < n; ++i) {
        const PointF a = p[i], b = p[i + 1 == n ? 0 : i + 1];
        if (a.y == b.y) continue;
        const bool down = b.y > a.y;
        const PointF top = down ? a : b, bottom = down ? b : a;
        const int32_t r0 = std::max(firstCentre(top.y, h), row0), r1 = std::min(firstCentre(bottom.y, h), row1);
        if (r0 >= r1) continue;  // between two pixel centres, or off the target or the clip
        // x at row r's centre is base + r * slope, from the edge's own end points in a fixed order.
        const double slope =
            (static_cast<double>(bottom.x) - top.x) / (static_cast<double>(bottom.y) - top.y);
        const double base = top.x + (0.5 - top.y) * slope;
        const bool fast = std::abs(base) < 16384 && std::abs(slope) < 64;
        const auto walk = [&](auto store) {
            if (fast) {
                // Within a few thousand pixels of the target, single precision is exact to a
                // hundredth of a pixel and twice as fast.
                const auto fb = static_cast<float>(base), fs = static_cast<float>(slope);
                const float right = static_cast<float>(w) + 0.5f;
                for (int32_t r = r0; r < r1; ++r) {
                    const float t = std::min(std::max(fb + static_cast<float>(r) * fs, 0.0f), right) - 0.5f;
                    const auto i = static_cast<int32_t>(t);  // t >= -0.5: truncated, then up unless whole
                    store(r, i + (static_cast<float>(i) < t));
                }
            } else {
                for (int32_t r = r0; r < r1; ++r) store(r, firstCentre(base + r * slope, w));
            }
        };
        if (down == downIsRight) {
            walk([spans, row0](int32_t r, int32_t x) { spans[r - row0].x1 = x; });
        } else {
            walk([spans, row0](int32_t r, int32_t x) { spans[r - row0].x0 = x; });
        }
    }
    return true;
}

void Rasteriser::describePolygon(Command& c, const PointF* p, int n) const {
    // The spans are worked out from the corners alone (and the target's size and the rows clipped
    // to), so the corners stand for them.
    uint64_t h =
        mix(mix(static_cast<uint64_t>(c.kind), c.color),
            (static_cast<uint64_t>(static_cast<uint32_t>(width_)) << 32) | static_cast<uint32_t>(height_));
    h = mix(h, (static_cast<uint64_t>(static_cast<uint32_t>(c.row0)) << 32) | static_cast<uint32_t>(c.row1));
    float lo = p[0].x, hi = p[0].x;
    for (int i = 0; i < n; ++i) {
        uint64_t v;
        static_assert(sizeof(PointF) == sizeof v);
        std::memcpy(&v, p + i, sizeof v);
        h = mix(h, v);
        lo = std::min(lo, p[i].x);
        hi = std::max(hi, p[i].x);
    }
    c.hash = h;
    // A pixel is covered when its centre is inside: never left of floor(lo), never right of ceil(hi).
    c.x0 = static_cast<int32_t>(
        std::clamp(std::floor(static_cast<double>(lo)), 0.0, static_cast<double>(width_)));
    c.x1 = static_cast<int32_t>(
        std::clamp(std::ceil(static_cast<double>(hi)) + 1, 0.0, static_cast<double>(width_)));
}

void Rasteriser::fillConvex(const PointF* p, int n, Rgba8 color) {
    Command c{color.a == 255 ? Kind::Solid : Kind::Blend, 0, 0, packArgb(color), 0,
              static_cast<uint32_t>(corners_.size())};
    if (n > 255 || !spanRows(p, n, c.row0, c.row1)) return;
    describePolygon(c, p, n);
    c.corners = static_cast<uint8_t>(n);
    c.ready = false;
    corners_.insert(corners_.end(), p, p + n);
    commands_.push_back(c);
}

void Rasteriser::fillConvexPolygon(const PointF* points, int count, Rgba8 color) {
    if (count >= 3 && color.a != 0) fillConvex(points, count, color);
}

void Rasteriser::fillPolygon(const PointF* points, int count, Rgba8 color) {
    if (count < 3 || color.a == 0) return;
    if (convex(points, count)) {
        fillConvex(points, count, color);
        return;
    }
    for (int i = 1; i + 1 < count; ++i) {
        const PointF tri[3] = {points[0], points[i], points[i + 1]};
        fillConvex(tri, 3, color);
    }
}

void Rasteriser::blit(float x0, float y0, float x1, float y1, const CoverageImage& image, float u0, float v0,
                      float u1, float v1, Rgba8 tint) {
    if (tint.a == 0 || image.empty()) return;
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
    if (x1 < x0) std::swap(x0, x1), std::swap(u0, u1);
    if (y1 < y0) std::swap(y0, y1), std::swap(v0, v1);
    // The whole rectangle in pixels (the pixels whose centres it holds), and the part on the target.
    const auto edge = [](float v) {
        return static_cast<int32_t>(std::ceil(std::clamp(static_cast<double>(v), -1e8, 1e8) - 0.5));
    };
    const int32_t gx0 = edge(x0), gx1 = edge(x1), gy0 = edge(y0), gy1 = edge(y1);
    const int32_t cx0 = std::max(gx0, 0), cx1 = std::min(gx1, width_);
    const int32_t cy0 = std::max(gy0, clipTop_), cy1 = std::min(gy1, clipBottom_);
    if (cx0 >= cx1 || cy0 >= cy1) return;
    const int64_t gw = gx1 - gx0, gh = gy1 - gy0;

    BlitData b{nullptr, 0, 0, cx0, cx1, 0, 0, &image, u0, v0, u1, v1, gx0, gy0, gx1, gy1};
    if (recordOnly_) {
        b.stride = cx1 - cx0;
    } else if (gw * gh <= KEEP_LIMIT && keptBytes_ + static_cast<size_t>(gw * gh) <= KEEP_BYTES) {
        const PictureKey key{image.serial(),          u0, v0, u1, v1, static_cast<int32_t>(gw),
                             static_cast<int32_t>(gh)};
        auto it = kept_.find(key);
        if (it == kept_.end()) {
            Picture picture{std::vector<uint8_t>(static_cast<size_t>(gw * gh)), frame_, ++pictureSerial_};
            resample(image, u0, v0, u1, v1, static_cast<int32_t>(gw), static_cast<int32_t>(gh), 0, 0,
                     static_cast<int32_t>(gw), static_cast<int32_t>(gh), picture.cover.data());
            keptBytes_ += picture.cover.size();
            it = kept_.emplace(key, std::move(picture)).first;
        }
        it->second.lastFrame = frame_;
        b.stride = static_cast<int32_t>(gw);
        b.offset = static_cast<size_t>(cy0 - gy0) * static_cast<size_t>(gw) + static_cast<size_t>(cx0 - gx0);
        b.kept = it->second.cover.data() + b.offset;
        b.picture = it->second.serial;
    } else {
        // Too big to keep (a label blown up across the screen), or too many kept already: only its
        // visible part, this frame.
        b.stride = cx1 - cx0;
        b.scratch = scratch_.size();
        scratch_.resize(scratch_.size() + static_cast<size_t>(cx1 - cx0) * static_cast<size_t>(cy1 - cy0));
        resample(image, u0, v0, u1, v1, static_cast<int32_t>(gw), static_cast<int32_t>(gh), cx0 - gx0,
                 cy0 - gy0, cx1 - cx0, cy1 - cy0, scratch_.data() + b.scratch);
    }
    Command c{Kind::Blit, cy0, cy1, packArgb(tint), 0, static_cast<uint32_t>(blits_.size())};
    uint64_t h = mix(mix(static_cast<uint64_t>(c.kind), c.color),
                     (static_cast<uint64_t>(static_cast<uint32_t>(cy0)) << 32) | static_cast<uint32_t>(cy1));
    if (recordOnly_) {
        // No picture of its own: the image and where its part lands stand for its pixels.
        h = mix(h, image.serial());
        for (const float f : {u0, v0, u1, v1}) {
            uint32_t bits;
            std::memcpy(&bits, &f, sizeof bits);
            h = mix(h, bits);
        }
        h = mix(h, (static_cast<uint64_t>(static_cast<uint32_t>(gx0)) << 32) | static_cast<uint32_t>(gy0));
        h = mix(h, (static_cast<uint64_t>(static_cast<uint32_t>(gx1)) << 32) | static_cast<uint32_t>(gy1));
    } else {
        // A picture made this frame only is never the same as another frame's.
        h = mix(h, b.kept ? b.picture : ~frame_);
    }
    h = mix(h, b.offset);
    h = mix(h, (static_cast<uint64_t>(static_cast<uint32_t>(b.stride)) << 32) ^
                   (static_cast<uint64_t>(static_cast<uint32_t>(b.col0)) << 16) ^
                   static_cast<uint32_t>(b.col1));
    c.hash = h;
    c.x0 = b.col0;
    c.x1 = b.col1;
    commands_.push_back(c);
    blits_.push_back(b);
}

void Rasteriser::resample(const CoverageImage& image, float u0, float v0, float u1, float v1, int32_t gw,
                          int32_t gh, int32_t i0, int32_t j0, int32_t w, int32_t h, uint8_t* out) {
    // Pixel (i, j) of the gw x gh grid samples the image at its centre, in texels with texel
    // centres at whole numbers, clamped to the border texels either side (-1 and the size).
    const double tw = image.width(), th = image.height();
    const double du = (static_cast<double>(u1) - u0) * tw / gw, dv = (static_cast<double>(v1) - v0) * th / gh;
    taps_.resize(static_cast<size_t>(w));
    for (int32_t i = 0; i < w; ++i) {
        const double s = std::clamp(u0 * tw + (i0 + i + 0.5) * du - 0.5, -1.0, tw - 1.0 / 512);
        const int32_t k = floorInt(s);
        taps_[static_cast<size_t>(i)] =
            (static_cast<uint32_t>(k + 1) << 8) | static_cast<uint32_t>((s - k) * 256);
    }
    for (int32_t j = 0; j < h; ++j) {
        const double t = std::clamp(v0 * th + (j0 + j + 0.5) * dv - 0.5, -1.0, th - 1.0 / 512);
        const int32_t k = floorInt(t);
        const auto wy = static_cast<uint32_t>((t - k) * 256);
        const uint8_t* above = image.row(k) - 1;  // indexed from the border texel
        const uint8_t* below = image.row(k + 1) - 1;
        uint8_t* dst = out + static_cast<size_t>(j) * static_cast<size_t>(w);
        for (int32_t i = 0; i < w; ++i) {
            const uint32_t e = taps_[static_cast<size_t>(i)], x = e >> 8, wx = e & 0xFFu;
            const uint32_t top = above[x] * (256 - wx) + above[x + 1] * wx;
            const uint32_t bottom = below[x] * (256 - wx) + below[x + 1] * wx;
            dst[i] = static_cast<uint8_t>((top * (256 - wy) + bottom * wy + (1u << 15)) >> 16);
        }
    }
}

void Rasteriser::texturedTriangle(const PointF points[3], const PointF uv[3], const CoverageImage& image,
                                  Rgba8 tint) {
    if (tint.a == 0 || image.empty()) return;
    texturedConvex(points, uv, image, tint);
}

void Rasteriser::texturedConvex(const PointF p[3], const PointF uv[3], const CoverageImage& image,
                                Rgba8 tint) {
    const double x1 = static_cast<double>(p[1].x) - p[0].x, y1 = static_cast<double>(p[1].y) - p[0].y;
    const double x2 = static_cast<double>(p[2].x) - p[0].x, y2 = static_cast<double>(p[2].y) - p[0].y;
    const double det = x1 * y2 - x2 * y1;
    if (!(std::abs(det) > 1e-9)) return;  // no area (or not a number)
    TexturedData d{&image, 0, 0, 0, 0, 0, 0, {p[0], p[1], p[2]}, {}};
    for (int i = 0; i < 3; ++i)
        d.texels[i] = {uv[i].x * static_cast<float>(image.width()),
                       uv[i].y * static_cast<float>(image.height())};
    // The plane t = a * x + b * y + c through the three corners' texel coordinates.
    const auto plane = [&](double t0, double t1, double t2, double& a, double& b, double& c) {
        a = ((t1 - t0) * y2 - (t2 - t0) * y1) / det;
        b = (x1 * (t2 - t0) - x2 * (t1 - t0)) / det;
        c = t0 - a * p[0].x - b * p[0].y;
    };
    const double w = image.width(), h = image.height();
    plane(uv[0].x * w, uv[1].x * w, uv[2].x * w, d.ua, d.ub, d.uc);
    plane(uv[0].y * h, uv[1].y * h, uv[2].y * h, d.va, d.vb, d.vc);
    Command c{Kind::Textured, 0, 0, packArgb(tint), 0, static_cast<uint32_t>(textured_.size())};
    c.row0 = clipTop_;
    c.row1 = clipBottom_;
    if (!addSpans(p, 3, c.row0, c.row1, c.first)) return;
    describePolygon(c, p, 3);
    c.hash = mix(c.hash, ~frame_);  // rare (a label at an angle): never kept
    textured_.push_back(d);
    commands_.push_back(c);
}

Rasteriser::Coverage Rasteriser::coverage() {
    prepare(nullptr, 0);
    Coverage k;
    k.spans = spans_.size();
    for (const Command& c : commands_) {
        size_t n = 0;
        if (c.kind == Kind::Blit) {
            const BlitData& b = blits_[c.data];
            n = static_cast<size_t>(b.col1 - b.col0) * static_cast<size_t>(c.row1 - c.row0);
        } else {
            for (int32_t r = c.row0; r < c.row1; ++r) {
                const Span& s = spans_[c.first + static_cast<uint32_t>(r - c.row0)];
                n += static_cast<size_t>(std::max(s.x1 - s.x0, 0));
            }
        }
        (c.kind == Kind::Solid ? k.solid : c.kind == Kind::Blend ? k.blended : k.textured) += n;
    }
    return k;
}

void Rasteriser::render(const PixelTarget& target) {
    if (recordOnly_) return;
    reused_ = 0;
    restored_ = 0;
    cache_.forgetTarget();
    prepare(nullptr, 0);
    renderBands(target, nullptr, nullptr, 0, nullptr, nullptr);
    noteChanged(nullptr);
}

void Rasteriser::noteChanged(const uint8_t* tiles) {
    changed_.clear();
    if (width_ <= 0 || height_ <= 0) return;
    if (!tiles) {
        changed_.push_back({0, 0, width_, height_});
        return;
    }
    // Each run of rows of tiles holding a written tile is one rectangle, as wide as its written tiles.
    constexpr int32_t TILE = OpeningCache::TILE;
    const int32_t tilesX = cache_.tilesX(), tilesY = (height_ + TILE - 1) / TILE;
    for (int32_t ty = 0; ty < tilesY; ++ty) {
        const uint8_t* t = tiles + static_cast<size_t>(ty) * static_cast<size_t>(tilesX);
        int32_t lo = tilesX, hi = -1;
        for (int32_t tx = 0; tx < tilesX; ++tx)
            if (t[tx]) {
                lo = std::min(lo, tx);
                hi = tx;
            }
        if (hi < 0) continue;
        const Rect r{lo * TILE, ty * TILE, std::min((hi + 1) * TILE, width_),
                     std::min((ty + 1) * TILE, height_)};
        if (!changed_.empty() && changed_.back().y1 == r.y0) {
            Rect& last = changed_.back();
            last = {std::min(last.x0, r.x0), last.y0, std::max(last.x1, r.x1), r.y1};
        } else {
            changed_.push_back(r);
        }
    }
    // Too many: the two nearest ones become one, until few enough are left.
    while (changed_.size() > MAX_CHANGED) {
        size_t best = 0;
        for (size_t i = 1; i + 1 < changed_.size(); ++i)
            if (changed_[i + 1].y0 - changed_[i].y1 < changed_[best + 1].y0 - changed_[best].y1) best = i;
        Rect& a = changed_[best];
        const Rect& b = changed_[best + 1];
        a = {std::min(a.x0, b.x0), a.y0, std::max(a.x1, b.x1), b.y1};
        changed_.erase(changed_.begin() + static_cast<ptrdiff_t>(best) + 1);
    }
}

void Rasteriser::describeCommands() {
    cache_.beginFrame(commands_.size(), width_, height_);
    OpeningCache::Box* boxes = cache_.boxes();
    for (size_t i = 0; i < commands_.size(); ++i) {
        const Command& c = commands_[i];
        boxes[i] = {c.hash, c.row0, c.row1, c.x0, c.x1};
    }
}

void Rasteriser::render(const PixelTarget& target, uint32_t clear) {
    if (recordOnly_) return;
    reused_ = 0;
    restored_ = 0;
    describeCommands();
    if (cache_.stillShown(clear, target.pixels, target.pitchBytes, target.retained)) {
        changed_.clear();
        reused_ = commands_.size();
        return;
    }
    const size_t kept = cache_.chooseKept(clear);
    const uint8_t* use = kept > 0 ? cache_.keptMask() : nullptr;
    bool rebuilt = false;
    const size_t could = cache_.chooseShared(kept);
    bool repaired = false;
    if (OpeningCache::worthRemaking(kept, could)) {
        const uint8_t* shared = cache_.sharedMask();
        prepare(shared, 1);
        repaired = cache_.startRemake();
        const PixelTarget own{cache_.picture(), width_, height_, width_ * 4};
        renderBands(own, &clear, shared, 1, nullptr, nullptr,
                    repaired ? cache_.bandsToRedraw(bandRows_) : nullptr);
        cache_.finishRemake(could, clear);
        use = shared;
        rebuilt = !repaired;
    }
    cache_.rememberFrame();
    if (!use) {
        cache_.forgetTarget();
        prepare(nullptr, 0);
        renderBands(target, &clear, nullptr, 0, nullptr, nullptr);
        noteChanged(nullptr);
        cache_.shown(clear, target.pixels, target.pitchBytes, target.retained);
        return;
    }
    reused_ = cache_.count();
    const uint8_t* restore =
        cache_.tilesToRestore(use, target.pixels, target.pitchBytes, target.retained, rebuilt, repaired);
    prepare(use, 0);
    renderBands(target, nullptr, use, 0, cache_.picture(), restore);
    // The tiles copied back are all that was written: what this frame and the last drew over the
    // opening, and where the opening itself changed.
    noteChanged(restore);
    cache_.endFrame(target.pixels, target.pitchBytes, target.retained);
    cache_.shown(clear, target.pixels, target.pitchBytes, target.retained);
}

MV_PAINT_CLONES void Rasteriser::renderBands(const PixelTarget& target, const uint32_t* clear,
                                             const uint8_t* select, uint8_t selected, const uint32_t* base,
                                             const uint8_t* restore, const uint8_t* bandsToDraw) {
    if (!target.pixels || target.width < width_ || target.height < height_ || height_ == 0) return;
    const int32_t band = bandRows_ > 0 ? bandRows_ : height_;
    const auto bands = static_cast<size_t>((height_ + band - 1) / band);
    // The tiles of `restore`, as the cache lays them out.
    constexpr int32_t TILE = OpeningCache::TILE;
    const int32_t tilesX = cache_.tilesX();

    // Each band's commands in the order recorded: a counting sort by band.
    binStart_.assign(bands + 1, 0);
    const auto drawn = [&](size_t i) { return !select || select[i] == selected; };
    for (size_t i = 0; i < commands_.size(); ++i) {
        if (!drawn(i) || commands_[i].row1 <= commands_[i].row0) continue;
        const Command& c = commands_[i];
        for (int32_t b = c.row0 / band; b <= (c.row1 - 1) / band; ++b)
            ++binStart_[static_cast<size_t>(b) + 1];
    }
    for (size_t b = 0; b < bands; ++b) binStart_[b + 1] += binStart_[b];
    binItems_.resize(binStart_[bands]);
    // binStart_[b] serves as band b's cursor while filling, which leaves it at band b + 1's start.
    for (uint32_t i = 0; i < commands_.size(); ++i) {
        if (!drawn(i) || commands_[i].row1 <= commands_[i].row0) continue;
        const Command& c = commands_[i];
        for (int32_t b = c.row0 / band; b <= (c.row1 - 1) / band; ++b)
            binItems_[binStart_[static_cast<size_t>(b)]++] = i;
    }
    for (size_t b = bands; b > 0; --b) binStart_[b] = binStart_[b - 1];
    binStart_[0] = 0;

    for (size_t b = 0; b < bands; ++b) {
        if (bandsToDraw && !bandsToDraw[b]) continue;
        const int32_t r0 = static_cast<int32_t>(b) * band, r1 = std::min(r0 + band, height_);
        if (base && restore) {
            // Runs of marked tiles along each row.
            for (int32_t y = r0; y < r1; ++y) {
                const uint8_t* t = restore + static_cast<size_t>(y / TILE) * static_cast<size_t>(tilesX);
                if (!std::memchr(t, 1, static_cast<size_t>(tilesX))) {  // a clean row of tiles
                    y = std::min(r1, (y / TILE + 1) * TILE) - 1;
                    continue;
                }
                const uint32_t* from = base + static_cast<size_t>(y) * static_cast<size_t>(width_);
                uint32_t* to = rowPointer(target, y);
                for (int32_t tx = 0; tx < tilesX;) {
                    if (!t[tx]) {
                        ++tx;
                        continue;
                    }
                    int32_t end = tx + 1;
                    while (end < tilesX && t[end]) ++end;
                    const int32_t x0 = tx * TILE, x1 = std::min(end * TILE, width_);
                    std::memcpy(to + x0, from + x0, static_cast<size_t>(x1 - x0) * 4);
                    restored_ += static_cast<size_t>(x1 - x0);
                    tx = end;
                }
            }
        } else if (base) {
            const auto rowBytes = static_cast<size_t>(width_) * 4;
            const uint32_t* from = base + static_cast<size_t>(r0) * static_cast<size_t>(width_);
            restored_ += static_cast<size_t>(width_) * static_cast<size_t>(r1 - r0);
            if (target.pitchBytes == width_ * 4) {
                std::memcpy(rowPointer(target, r0), from, rowBytes * static_cast<size_t>(r1 - r0));
            } else {
                for (int32_t y = r0; y < r1; ++y, from += width_)
                    std::memcpy(rowPointer(target, y), from, rowBytes);
            }
        } else if (clear) {
            if (target.pitchBytes == width_ * 4) {
                fillSpan(rowPointer(target, r0), static_cast<ptrdiff_t>(width_) * (r1 - r0), *clear);
            } else {
                for (int32_t y = r0; y < r1; ++y) fillSpan(rowPointer(target, y), width_, *clear);
            }
        }
        for (uint32_t k = binStart_[b]; k < binStart_[b + 1]; ++k) {
            const Command& c = commands_[binItems_[k]];
            drawRows(c, target, std::max(c.row0, r0), std::min(c.row1, r1));
        }
    }
}

MV_INLINE void Rasteriser::drawRows(const Command& c, const PixelTarget& t, int32_t r0, int32_t r1) const {
    switch (c.kind) {
        case Kind::Solid: {
            const Span* s = spans_.data() + c.first + (r0 - c.row0);
            uint32_t* row = rowPointer(t, r0);
            const ptrdiff_t pitch = t.pitchBytes / 4;
            for (int32_t y = r0; y < r1; ++y, ++s, row += pitch)
                fillSpan(row + s->x0, s->x1 - s->x0, c.color);
            break;
        }
        case Kind::Blend: {
            const Span* s = spans_.data() + c.first + (r0 - c.row0);
            const uint32_t a = weight(c.color >> 24);
            for (int32_t y = r0; y < r1; ++y, ++s)
                if (s->x1 > s->x0) blendSpan(rowPointer(t, y) + s->x0, s->x1 - s->x0, c.color, a);
            break;
        }
        case Kind::Blit:
            drawBlit(c, t, r0, r1);
            break;
        case Kind::Textured:
            drawTextured(c, t, r0, r1);
            break;
    }
}

MV_INLINE void Rasteriser::drawBlit(const Command& c, const PixelTarget& t, int32_t r0, int32_t r1) const {
    const BlitData& b = blits_[c.data];
    const uint8_t* cover = b.kept ? b.kept : scratch_.data() + b.scratch;
    const int32_t n = b.col1 - b.col0;
    const uint32_t ta = weight(c.color >> 24);
    const uint32_t srb = c.color & 0xFF00FFu, sag = ((c.color >> 8) & 0xFFu) | 0xFF0000u;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i src = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(c.color | 0xFF000000u)), zero);
    const __m128i full = _mm_set1_epi16(256);
    const __m128i tint = _mm_set1_epi16(static_cast<short>(ta));
    const uint32_t opaque = c.color | 0xFF000000u;
#endif
    for (int32_t y = r0; y < r1; ++y) {
        const uint8_t* in = cover + static_cast<ptrdiff_t>(y - c.row0) * b.stride;
        uint32_t* row = rowPointer(t, y) + b.col0;
        int32_t x = 0;
#if defined(__SSE2__)
        for (; x + 4 <= n; x += 4) {
            uint32_t four;
            std::memcpy(&four, in + x, sizeof four);
            if (four == 0) continue;  // clear: nothing to blend
            if (four == 0xFFFFFFFFu && ta == 256) {
                // Inked through with an opaque tint: the tint itself.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x),
                                 _mm_set1_epi32(static_cast<int>(opaque)));
                continue;
            }
            // Four coverages times the tint's alpha, as weights 0-256 spread over each pixel's channels.
            __m128i a = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(four)), zero);
            if (ta < 256) a = _mm_srli_epi16(_mm_mullo_epi16(a, tint), 8);
            a = _mm_add_epi16(a, _mm_srli_epi16(a, 7));
            a = _mm_unpacklo_epi16(a, a);
            const __m128i alo = _mm_unpacklo_epi32(a, a), ahi = _mm_unpackhi_epi32(a, a);
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
            const __m128i blo =
                _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(full, alo)),
                              _mm_mullo_epi16(src, alo));
            const __m128i bhi =
                _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_sub_epi16(full, ahi)),
                              _mm_mullo_epi16(src, ahi));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x),
                             _mm_packus_epi16(_mm_srli_epi16(blo, 8), _mm_srli_epi16(bhi, 8)));
        }
#endif
        for (; x < n; ++x)
            if (in[x]) row[x] = blendPixel(row[x], srb, sag, weight((in[x] * ta) >> 8));
    }
}

MV_INLINE void Rasteriser::drawTextured(const Command& c, const PixelTarget& t, int32_t r0,
                                        int32_t r1) const {
    const TexturedData& d = textured_[c.data];
    const CoverageImage& img = *d.image;
    const double w = img.width(), h = img.height();
    const uint32_t ta = weight(c.color >> 24);
    const uint32_t srb = c.color & 0xFF00FFu, sag = ((c.color >> 8) & 0xFFu) | 0xFF0000u;
    const Span* s = spans_.data() + c.first + (r0 - c.row0);
    for (int32_t y = r0; y < r1; ++y, ++s) {
        uint32_t* row = rowPointer(t, y);
        const double yc = y + 0.5;
        for (int32_t x = s->x0; x < s->x1; ++x) {
            const double xc = x + 0.5;
            const int32_t tx =
                std::clamp(floorInt(std::clamp(d.ua * xc + d.ub * yc + d.uc, -1.0, w)), 0, img.width() - 1);
            const int32_t ty =
                std::clamp(floorInt(std::clamp(d.va * xc + d.vb * yc + d.vc, -1.0, h)), 0, img.height() - 1);
            const uint32_t cover = img.at(tx, ty);
            if (cover) row[x] = blendPixel(row[x], srb, sag, weight((cover * ta) >> 8));
        }
    }
}

}  // namespace mv
