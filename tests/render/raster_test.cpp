#include "render/raster.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/random.h"

namespace mv {
namespace {

constexpr uint32_t BLACK = 0xFF000000u;
constexpr uint32_t GUARD = 0x12345678u;

// A W x H target inside a bigger buffer whose margin must stay untouched.
struct Canvas {
    static constexpr int MARGIN = 3;
    int w, h, stride;
    std::vector<uint32_t> buffer;
    Canvas(int width, int height, uint32_t fill = BLACK)
        : w(width),
          h(height),
          stride(width + 2 * MARGIN),
          buffer(static_cast<size_t>(stride) * static_cast<size_t>(height + 2 * MARGIN), GUARD) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) at(x, y) = fill;
    }
    uint32_t& at(int x, int y) { return buffer[static_cast<size_t>((y + MARGIN) * stride + x + MARGIN)]; }
    PixelTarget target() { return PixelTarget{&at(0, 0), w, h, stride * 4}; }
    bool marginIntact() {
        for (int y = -MARGIN; y < h + MARGIN; ++y)
            for (int x = -MARGIN; x < w + MARGIN; ++x)
                if ((x < 0 || y < 0 || x >= w || y >= h) && at(x, y) != GUARD) return false;
        return true;
    }
};

using Poly = std::vector<PointF>;

// The rule written out independently: a pixel is inside when its centre is strictly inside every
// edge, or exactly on an edge that is a left edge or a horizontal top edge.
bool insideByRule(Poly p, double cx, double cy) {
    double area = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const PointF a = p[i], b = p[(i + 1) % p.size()];
        area += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
    }
    if (area == 0) return false;
    if (area < 0) std::reverse(p.begin(), p.end());  // clockwise on screen (y down)
    for (size_t i = 0; i < p.size(); ++i) {
        const PointF a = p[i], b = p[(i + 1) % p.size()];
        const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
        const double e = dx * (cy - a.y) - dy * (cx - a.x);
        if (e < 0) return false;
        if (e == 0 && !(dy < 0 || (dy == 0 && dx > 0))) return false;
    }
    return true;
}

// Points on a rotated ellipse at increasing angles: always a convex polygon.
Poly randomConvex(Random& rnd, int n, float cx, float cy, float r) {
    std::vector<float> angles;
    for (int i = 0; i < n; ++i) angles.push_back(rnd.range(0.0f, 6.2831853f));
    std::sort(angles.begin(), angles.end());
    const float rx = rnd.range(r * 0.3f, r), ry = rnd.range(r * 0.3f, r), tilt = rnd.range(0.0f, 3.14159f);
    Poly p;
    for (float a : angles) {
        const float x = rx * std::cos(a), y = ry * std::sin(a);
        p.push_back(
            {cx + x * std::cos(tilt) - y * std::sin(tilt), cy + x * std::sin(tilt) + y * std::cos(tilt)});
    }
    return p;
}

// Pixels where the canvas differs from what the rule says: `color` inside, black outside.
int mismatches(Canvas& c, const std::function<bool(double, double)>& inside, uint32_t color) {
    int bad = 0;
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) bad += (c.at(x, y) == color) != inside(x + 0.5, y + 0.5);
    return bad;
}

uint8_t channelOf(uint32_t p, int shift) {
    return static_cast<uint8_t>(p >> shift);
}

void fill(Rasteriser& r, const Poly& p, Rgba8 c) {
    r.fillPolygon(p.data(), static_cast<int>(p.size()), c);
}

TEST(Rasteriser, FillsExactlyThePixelsWhoseCentreIsInside) {
    struct Case {
        std::string name;
        Poly poly;
    };
    std::vector<Case> cases = {
        {"whole pixels", {{2, 2}, {9, 2}, {9, 6}, {2, 6}}},
        {"edges through the centres", {{2.5f, 2.5f}, {9.5f, 2.5f}, {9.5f, 6.5f}, {2.5f, 6.5f}}},
        {"diamond on centres", {{8.5f, 1.5f}, {14.5f, 7.5f}, {8.5f, 13.5f}, {2.5f, 7.5f}}},
        {"slope one half", {{1.5f, 1.5f}, {17.5f, 9.5f}, {1.5f, 9.5f}}},
        {"thin sliver", {{0.2f, 5.1f}, {19.7f, 5.6f}, {19.7f, 5.62f}}},
        {"less than a pixel", {{4.6f, 4.6f}, {4.9f, 4.6f}, {4.9f, 4.9f}}},
    };
    Random rnd(7);
    for (int i = 0; i < 40; ++i)
        cases.push_back({"random " + std::to_string(i),
                         randomConvex(rnd, 3 + i % 6, rnd.range(4.0f, 16.0f), rnd.range(4.0f, 12.0f), 9)});
    const Rgba8 white{255, 255, 255, 255};
    for (const Case& c : cases) {
        for (bool reversed : {false, true}) {
            Poly p = c.poly;
            if (reversed) std::reverse(p.begin(), p.end());
            Canvas canvas(20, 16);
            Rasteriser r;
            r.begin(20, 16);
            fill(r, p, white);
            r.render(canvas.target());
            EXPECT_EQ(mismatches(
                          canvas, [&](double x, double y) { return insideByRule(p, x, y); }, 0xFFFFFFFFu),
                      0)
                << c.name << (reversed ? " (other winding)" : "");
        }
    }
}

TEST(Rasteriser, PolygonsSharingEdgesNeitherOverlapNorLeaveGaps) {
    // A convex polygon cut into triangles around an inner point, and each triangle's pixels blended
    // at half strength: a pixel painted twice would come out lighter, one left out stays black.
    Random rnd(11);
    for (int round = 0; round < 30; ++round) {
        const Poly outer = randomConvex(rnd, 3 + round % 7, 24, 20, 18);
        PointF centre{0, 0};
        for (const PointF& q : outer)
            centre = {centre.x + q.x / static_cast<float>(outer.size()),
                      centre.y + q.y / static_cast<float>(outer.size())};
        Canvas canvas(48, 40);
        Rasteriser r;
        r.begin(48, 40);
        for (size_t i = 0; i < outer.size(); ++i)
            fill(r, {centre, outer[i], outer[(i + 1) % outer.size()]}, Rgba8{255, 255, 255, 128});
        r.render(canvas.target());
        const uint32_t once = canvas.at(static_cast<int>(centre.x), static_cast<int>(centre.y));
        ASSERT_NE(once, BLACK);
        EXPECT_EQ(mismatches(
                      canvas, [&](double x, double y) { return insideByRule(outer, x, y); }, once),
                  0)
            << "round " << round;
    }
    // Two quads sharing an edge: a convex quad cut from a point on one side to a point on the
    // opposite side, as the faces of neighbouring boxes meet.
    for (int round = 0; round < 30; ++round) {
        const Poly q = randomConvex(rnd, 4, 24, 20, 18);
        const auto along = [&](PointF a, PointF b) {
            const float t = rnd.range(0.2f, 0.8f);
            return PointF{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
        };
        const PointF m = along(q[0], q[1]), n = along(q[2], q[3]);
        Canvas canvas(48, 40);
        Rasteriser r;
        r.begin(48, 40);
        fill(r, {q[0], m, n, q[3]}, Rgba8{255, 255, 255, 128});
        fill(r, {m, q[1], q[2], n}, Rgba8{255, 255, 255, 128});
        r.render(canvas.target());
        int once = 0, twice = 0, missing = 0;
        for (int y = 0; y < canvas.h; ++y) {
            for (int x = 0; x < canvas.w; ++x) {
                const uint32_t p = canvas.at(x, y);
                const bool inside = insideByRule(q, x + 0.5, y + 0.5);
                once += inside && channelOf(p, 0) == 128;
                twice += channelOf(p, 0) > 128;
                missing += inside && p == BLACK;
            }
        }
        EXPECT_GT(once, 0) << "round " << round;
        EXPECT_EQ(twice, 0) << "round " << round;
        EXPECT_EQ(missing, 0) << "round " << round;
    }
}

TEST(Rasteriser, ClipsAtEveryEdgeOfTheTarget) {
    struct Case {
        std::string name;
        Poly poly;
    };
    const Case cases[] = {
        {"left", {{-7.3f, 2.2f}, {5.1f, 3.9f}, {-2.0f, 9.7f}}},
        {"right", {{14.2f, 1.1f}, {31.0f, 6.3f}, {12.7f, 10.4f}}},
        {"top", {{3.0f, -9.0f}, {12.5f, -4.0f}, {8.0f, 4.6f}}},
        {"bottom", {{2.0f, 8.0f}, {15.0f, 9.5f}, {6.0f, 25.0f}}},
        {"all round", {{-30, -30}, {50, -30}, {50, 40}, {-30, 40}}},
        {"far beyond", {{-1e7f, -3e6f}, {2e7f, 5.5f}, {-4e6f, 9e6f}}},
        {"off left", {{-9, 1}, {-0.6f, 2}, {-3, 8}}},
        {"off right", {{16.5f, 1}, {30, 2}, {20, 8}}},
        {"off top", {{1, -9}, {12, -0.51f}, {5, -5}}},
        {"off bottom", {{1, 11.5f}, {12, 13}, {5, 30}}},
    };
    for (const Case& c : cases) {
        Canvas canvas(16, 11);
        Rasteriser r;
        r.begin(16, 11);
        fill(r, c.poly, Rgba8{0, 255, 0, 255});
        r.render(canvas.target());
        EXPECT_TRUE(canvas.marginIntact()) << c.name;
        EXPECT_EQ(mismatches(
                      canvas, [&](double x, double y) { return insideByRule(c.poly, x, y); }, 0xFF00FF00u),
                  0)
            << c.name;
    }
    // Corners that are not numbers draw nothing (and do not crash).
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (const Poly& p : {Poly{{1, 1}, {nan, 5}, {8, 8}}, Poly{{1, 1}, {inf, 5}, {8, 8}}}) {
        Canvas canvas(16, 11);
        Rasteriser r;
        r.begin(16, 11);
        fill(r, p, Rgba8{0, 255, 0, 255});
        r.render(canvas.target());
        EXPECT_EQ(mismatches(
                      canvas, [](double, double) { return false; }, 0xFF00FF00u),
                  0);
    }
}

TEST(Rasteriser, ClippedRowsKeepOnlyTheShapesRowsInside) {
    struct Case {
        std::string name;
        Poly poly;
        int top, bottom;
    };
    const Case cases[] = {
        {"top cut", {{1.2f, -3.0f}, {14.0f, 0.5f}, {6.0f, 10.5f}}, 4, 11},
        {"band", {{-2, -2}, {20, -2}, {20, 20}, {-2, 20}}, 3, 7},
        {"non-convex", {{1, 1}, {15, 2}, {8, 4}, {2, 10}}, 0, 5},
        {"wholly above", {{2, 1}, {12, 1.5f}, {7, 3.2f}}, 5, 11},
        {"no clip", {{2, 1}, {12, 1.5f}, {7, 9.2f}}, 0, 11},
    };
    for (const Case& c : cases) {
        for (int frame = 0; frame < 3; ++frame) {  // later frames may start from a kept picture
            Canvas canvas(16, 11);
            Rasteriser r;
            for (int again = 0; again <= frame; ++again) {
                r.begin(16, 11);
                // The same shape unclipped first, then clipped: the clip must not be taken for the other.
                if (frame == 2 && again == 0) r.clipRows(0, 11);
                else r.clipRows(c.top, c.bottom);
                fill(r, c.poly, Rgba8{0, 255, 0, 255});
                r.render(canvas.target(), BLACK);
            }
            const bool convexPoly = c.name != "non-convex";
            const auto inside = [&](double x, double y) {
                if (y < c.top || y >= c.bottom) return false;
                if (convexPoly) return insideByRule(c.poly, x, y);
                return insideByRule({c.poly[0], c.poly[1], c.poly[2]}, x, y) ||
                       insideByRule({c.poly[0], c.poly[2], c.poly[3]}, x, y);
            };
            EXPECT_EQ(mismatches(canvas, inside, 0xFF00FF00u), 0) << c.name << " frame " << frame;
            EXPECT_TRUE(canvas.marginIntact()) << c.name;
        }
    }
    // A blit and a textured triangle are cut at the same rows.
    const std::vector<uint8_t> full(8 * 8, 255);
    const CoverageImage img(full.data(), 8, 8, 8);
    Canvas canvas(16, 11);
    Rasteriser r;
    r.begin(16, 11);
    r.clipRows(4, 8);
    r.blit(1, 0, 7, 11, img, 0, 0, 1, 1, Rgba8{255, 255, 255, 255});
    const PointF tri[3] = {{9, 0}, {16, 0}, {9, 11}};
    const PointF uv[3] = {{0, 0}, {1, 0}, {0, 1}};
    r.texturedTriangle(tri, uv, img, Rgba8{255, 255, 255, 255});
    r.render(canvas.target(), BLACK);
    for (int y = 0; y < 11; ++y) {
        const bool in = y >= 4 && y < 8;
        EXPECT_EQ(canvas.at(3, y) != BLACK, in) << "blit row " << y;
        EXPECT_EQ(canvas.at(10, y) != BLACK, in) << "triangle row " << y;
    }
}

TEST(Rasteriser, TranslucentFillsBlendWithTheBackground) {
    struct Case {
        uint32_t background;
        Rgba8 color;
        uint8_t a, r, g, b;  // expected
    };
    const Case cases[] = {
        {0xFF000000u, {255, 255, 255, 128}, 255, 128, 128, 128},
        {0xFFFFFFFFu, {0, 0, 0, 64}, 255, 191, 191, 191},
        {0xFF204060u, {200, 100, 0, 191}, 255, 158, 91, 24},
        {0x00000000u, {255, 0, 0, 128}, 128, 128, 0, 0},  // a clear background gains the alpha
        {0xFF336699u, {10, 20, 30, 255}, 255, 10, 20, 30},
        {0xFF336699u, {10, 20, 30, 0}, 255, 0x33, 0x66, 0x99},
    };
    for (const Case& c : cases) {
        // Wide enough for the four-pixel path and its remainder.
        Canvas canvas(11, 3, c.background);
        Rasteriser r;
        r.begin(11, 3);
        fill(r, {{0, 0}, {11, 0}, {11, 3}, {0, 3}}, c.color);
        r.render(canvas.target());
        for (int x = 0; x < 11; ++x) {
            const uint32_t p = canvas.at(x, 1);
            EXPECT_NEAR(channelOf(p, 24), c.a, 1) << std::hex << c.background << " x " << std::dec << x;
            EXPECT_NEAR(channelOf(p, 16), c.r, 1) << std::hex << c.background << " x " << std::dec << x;
            EXPECT_NEAR(channelOf(p, 8), c.g, 1) << std::hex << c.background << " x " << std::dec << x;
            EXPECT_NEAR(channelOf(p, 0), c.b, 1) << std::hex << c.background << " x " << std::dec << x;
        }
    }
}

TEST(Rasteriser, RenderClearsFirstWhenAsked) {
    Canvas canvas(9, 70);
    Rasteriser r;
    r.begin(9, 70);
    fill(r, {{2, 2}, {5, 2}, {5, 60}, {2, 60}}, Rgba8{0, 0, 255, 255});
    r.render(canvas.target(), 0xFF102030u);
    EXPECT_TRUE(canvas.marginIntact());
    EXPECT_EQ(canvas.at(3, 30), 0xFF0000FFu);
    EXPECT_EQ(canvas.at(0, 0), 0xFF102030u);
    EXPECT_EQ(canvas.at(8, 69), 0xFF102030u);
}

// A w x h coverage image from rows of values.
CoverageImage coverage(const std::vector<std::vector<uint8_t>>& rows) {
    std::vector<uint32_t> argb;
    for (const auto& row : rows)
        for (uint8_t v : row) argb.push_back((uint32_t{v} << 24) | 0xFFFFFFu);
    const int w = static_cast<int>(rows[0].size());
    return CoverageImage(argb.data(), w, static_cast<int>(rows.size()), w * 4);
}

// The background blended with a tint at coverage `cover`, as the rasteriser must.
uint32_t expectedBlend(uint32_t bg, Rgba8 tint, uint32_t cover) {
    const double a = cover / 255.0 * tint.a / 255.0;
    const auto mix = [&](int shift, double s) {
        return static_cast<uint32_t>(std::lround(channelOf(bg, shift) * (1 - a) + s * a)) << shift;
    };
    return mix(24, 255) | mix(16, tint.r) | mix(8, tint.g) | mix(0, tint.b);
}

void expectPixel(uint32_t got, uint32_t want, const std::string& where) {
    for (int shift : {0, 8, 16, 24})
        EXPECT_NEAR(channelOf(got, shift), channelOf(want, shift), 2)
            << where << ": got " << std::hex << got << " want " << want;
}

// The image sampled bilinearly at (s, t) in texels (texel centres at whole numbers), its edge texels
// repeated beyond it.
double bilinear(const std::vector<std::vector<uint8_t>>& rows, double s, double t) {
    const int w = static_cast<int>(rows[0].size()), h = static_cast<int>(rows.size());
    const auto at = [&](int x, int y) {
        return static_cast<double>(rows[std::clamp(y, 0, h - 1)][std::clamp(x, 0, w - 1)]);
    };
    const int x = static_cast<int>(std::floor(s)), y = static_cast<int>(std::floor(t));
    const double fx = s - x, fy = t - y;
    return (at(x, y) * (1 - fx) + at(x + 1, y) * fx) * (1 - fy) +
           (at(x, y + 1) * (1 - fx) + at(x + 1, y + 1) * fx) * fy;
}

TEST(Rasteriser, BlitTintsScalesAndMirrorsTheCoverage) {
    const std::vector<std::vector<uint8_t>> texels = {{0, 64, 128, 255, 200}, {255, 255, 0, 0, 30}};
    const CoverageImage img = coverage(texels);
    const uint32_t bg = 0xFF204080u;
    struct Case {
        std::string name;
        float x0, y0, x1, y1, u0, v0, u1, v1;
        Rgba8 tint;
        int gx0, gy0, gx1, gy1;  // the pixels it covers, [gx0, gx1) x [gy0, gy1)
    };
    const Case cases[] = {
        {"one to one", 3, 2, 8, 4, 0, 0, 1, 1, {255, 255, 255, 255}, 3, 2, 8, 4},
        {"tinted, half alpha", 3, 2, 8, 4, 0, 0, 1, 1, {200, 100, 50, 128}, 3, 2, 8, 4},
        {"twice as big", 1, 1, 11, 5, 0, 0, 1, 1, {255, 0, 0, 255}, 1, 1, 11, 5},
        {"smaller", 2, 1, 9.5f, 2.5f, 0, 0, 1, 1, {255, 255, 255, 255}, 2, 1, 9, 2},
        {"mirrored", 3, 2, 8, 4, 1, 0, 0, 1, {0, 255, 0, 255}, 3, 2, 8, 4},
        {"upside down", 3, 2, 8, 4, 0, 1, 1, 0, {0, 255, 0, 255}, 3, 2, 8, 4},
        {"the right part", 4, 3, 6, 5, 0.6f, 0, 1, 1, {255, 255, 255, 255}, 4, 3, 6, 5},
        {"corners given the other way round", 8, 4, 3, 2, 1, 1, 0, 0, {255, 255, 255, 255}, 3, 2, 8, 4},
        {"corners snapped down", 3.4f, 1.6f, 8.4f, 3.6f, 0, 0, 1, 1, {255, 255, 255, 255}, 3, 2, 8, 4},
        {"corners snapped up", 3.6f, 2.4f, 8.6f, 4.4f, 0, 0, 1, 1, {255, 255, 255, 255}, 4, 2, 9, 4},
        {"clear tint", 3, 2, 8, 4, 0, 0, 1, 1, {255, 255, 255, 0}, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Canvas canvas(13, 7, bg);
        Rasteriser r;
        r.begin(13, 7);
        r.blit(c.x0, c.y0, c.x1, c.y1, img, c.u0, c.v0, c.u1, c.v1, c.tint);
        r.render(canvas.target());
        EXPECT_TRUE(canvas.marginIntact()) << c.name;
        // Where each covered pixel's centre falls in the image, in texels.
        const bool flipX = c.x1 < c.x0, flipY = c.y1 < c.y0;
        const double u0 = flipX ? c.u1 : c.u0, u1 = flipX ? c.u0 : c.u1;
        const double v0 = flipY ? c.v1 : c.v0, v1 = flipY ? c.v0 : c.v1;
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 13; ++x) {
                uint32_t want = bg;
                if (x >= c.gx0 && x < c.gx1 && y >= c.gy0 && y < c.gy1) {
                    const double s = (u0 + (x - c.gx0 + 0.5) / (c.gx1 - c.gx0) * (u1 - u0)) * 5 - 0.5;
                    const double t = (v0 + (y - c.gy0 + 0.5) / (c.gy1 - c.gy0) * (v1 - v0)) * 2 - 0.5;
                    want =
                        expectedBlend(bg, c.tint, static_cast<uint32_t>(std::lround(bilinear(texels, s, t))));
                }
                expectPixel(canvas.at(x, y), want,
                            c.name + " at " + std::to_string(x) + "," + std::to_string(y));
            }
        }
    }
}

TEST(Rasteriser, KeepsBlittedPicturesOnlyWhileTheyAreDrawn) {
    const CoverageImage img = coverage({{0, 255}, {255, 0}});
    Rasteriser r;
    Canvas canvas(40, 40);
    const auto frame = [&](const CoverageImage* image, float size) {
        r.begin(40, 40);
        if (image) r.blit(2, 2, 2 + size, 2 + size, *image, 0, 0, 1, 1, Rgba8{255, 255, 255, 255});
        r.render(canvas.target(), BLACK);
    };
    frame(&img, 10);
    EXPECT_EQ(r.keptPictures(), 1u);
    EXPECT_EQ(r.keptBytes(), 100u);
    frame(&img, 10);  // the same size again: the same picture
    EXPECT_EQ(r.keptPictures(), 1u);
    frame(&img, 12);  // another size: another picture, the first still kept for a while
    EXPECT_EQ(r.keptPictures(), 2u);
    for (int i = 0; i < 20; ++i) frame(nullptr, 0);
    EXPECT_EQ(r.keptPictures(), 0u);
    EXPECT_EQ(r.keptBytes(), 0u);
    // Too big to keep: drawn all the same.
    const CoverageImage ink = coverage({{255}});
    frame(&ink, 400);
    EXPECT_EQ(r.keptPictures(), 0u);
    EXPECT_EQ(canvas.at(1, 1), BLACK);
    EXPECT_EQ(canvas.at(30, 3), 0xFFFFFFFFu);
}

TEST(CoverageImage, APasteWritesItsPlaceCutAtTheEdgesAndKeepsTheSerial) {
    // A 4 x 3 blank image; a 2 x 2 patch of 9s pasted at its bottom right corner, half outside.
    const std::vector<uint8_t> blank(12, 0), patch(4, 9);
    CoverageImage img(blank.data(), 4, 3, 4);
    const uint64_t serial = img.serial();
    const uint32_t revision = img.revision();
    img.paste(3, 2, patch.data(), 2, 2, 2);
    EXPECT_EQ(img.serial(), serial);
    EXPECT_EQ(img.revision(), revision + 1);
    for (int y = -1; y <= 3; ++y)
        for (int x = -1; x <= 4; ++x) {
            // The one texel inside, repeated by the border beyond the right and bottom edges.
            const bool inked = std::clamp(x, 0, 3) == 3 && std::clamp(y, 0, 2) == 2;
            EXPECT_EQ(img.at(x, y), inked ? 9 : 0) << x << "," << y;
        }
    // Wholly outside, or into an empty image: nothing written, nothing out of date.
    img.paste(4, 0, patch.data(), 2, 2, 2);
    img.paste(-2, -2, patch.data(), 2, 2, 2);
    EXPECT_EQ(img.revision(), revision + 1);
    CoverageImage none;
    none.paste(0, 0, patch.data(), 2, 2, 2);
    EXPECT_TRUE(none.empty());
}

TEST(Rasteriser, APictureBelongsToItsImageNotToAnAddress) {
    // A label's image is replaced by another at the same place in memory (the label cache reuses its
    // slots): the kept picture of the old one must not be shown for the new one.
    Rasteriser r;
    std::optional<CoverageImage> img;
    const auto draw = [&] {
        Canvas canvas(8, 8);
        r.begin(8, 8);
        r.blit(0, 0, 8, 8, *img, 0, 0, 1, 1, Rgba8{255, 255, 255, 255});
        r.render(canvas.target(), BLACK);
        return canvas.at(4, 4);
    };
    img.emplace(coverage({{255}}));
    EXPECT_EQ(draw(), 0xFFFFFFFFu);
    const CoverageImage* where = &*img;
    img.emplace(coverage({{0}}));
    ASSERT_EQ(&*img, where);
    EXPECT_EQ(draw(), BLACK);
}

TEST(Rasteriser, BlitIsClippedLikeTheSameBlitOnABiggerTarget) {
    // Drawn on a big target, then on small windows of it (the same blit moved by the window's
    // corner): every window must show exactly the big picture's pixels.
    const CoverageImage img = coverage(
        {{10, 60, 110, 160, 210, 255, 0}, {255, 0, 255, 0, 255, 0, 255}, {30, 90, 150, 210, 250, 120, 5}});
    const Rgba8 tint{250, 120, 20, 255};
    Canvas big(40, 30);
    Rasteriser r;
    r.begin(40, 30);
    r.blit(11.3f, 8.6f, 27.9f, 19.2f, img, 0, 0, 1, 1, tint);
    r.render(big.target());
    struct Origin {
        int x, y;
    };
    const Origin windows[] = {{0, 0}, {15, 3}, {5, 12}, {20, 14}, {-10, -10}, {24, 0}, {13, 10}};
    for (const Origin o : windows) {
        Canvas small(8, 7);
        r.begin(8, 7);
        r.blit(11.3f - o.x, 8.6f - o.y, 27.9f - o.x, 19.2f - o.y, img, 0, 0, 1, 1, tint);
        r.render(small.target());
        EXPECT_TRUE(small.marginIntact()) << o.x << "," << o.y;
        int bad = 0;
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 8; ++x) {
                const int bx = x + o.x, by = y + o.y;
                const uint32_t want = bx >= 0 && by >= 0 && bx < 40 && by < 30 ? big.at(bx, by) : BLACK;
                bad += small.at(x, y) != want;
            }
        }
        EXPECT_EQ(bad, 0) << "window at " << o.x << "," << o.y;
    }
}

TEST(Rasteriser, TexturedTrianglesMapTheirTextureAndCoverTheirPixels) {
    // A two-texel image, inked on its left half, on an upright square given as two triangles.
    const CoverageImage halves = coverage({{255, 0}});
    const Rgba8 tint{255, 255, 0, 255};
    {
        Canvas canvas(12, 12);
        Rasteriser r;
        r.begin(12, 12);
        const PointF p[4] = {{2, 2}, {10, 2}, {10, 10}, {2, 10}};
        const PointF uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        const PointF t1[3] = {p[0], p[1], p[2]}, uv1[3] = {uv[0], uv[1], uv[2]};
        const PointF t2[3] = {p[0], p[2], p[3]}, uv2[3] = {uv[0], uv[2], uv[3]};
        r.texturedTriangle(t1, uv1, halves, tint);
        r.texturedTriangle(t2, uv2, halves, tint);
        r.render(canvas.target());
        EXPECT_EQ(
            mismatches(
                canvas, [](double x, double y) { return x > 2 && x < 6 && y > 2 && y < 10; }, 0xFFFFFF00u),
            0);
    }
    // Tilted: an image inked all over covers exactly the pixels a fill of the same quad covers.
    const CoverageImage ink = coverage({{255, 255}, {255, 255}});
    Random rnd(3);
    for (int round = 0; round < 10; ++round) {
        const Poly q = randomConvex(rnd, 4, 15, 15, 13);
        Canvas textured(30, 30), filled(30, 30);
        Rasteriser r;
        r.begin(30, 30);
        const PointF uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        const PointF t1[3] = {q[0], q[1], q[2]}, uv1[3] = {uv[0], uv[1], uv[2]};
        const PointF t2[3] = {q[0], q[2], q[3]}, uv2[3] = {uv[0], uv[2], uv[3]};
        r.texturedTriangle(t1, uv1, ink, tint);
        r.texturedTriangle(t2, uv2, ink, tint);
        r.render(textured.target());
        r.begin(30, 30);
        fill(r, q, tint);
        r.render(filled.target());
        EXPECT_EQ(textured.buffer, filled.buffer) << "round " << round;
    }
}

TEST(Rasteriser, NonConvexQuadIsDrawnAsItsTwoTriangles) {
    // A dart whose reflex corner is corner 2: the triangles 0-1-2 and 0-2-3 are the quad.
    const Poly dart = {{2, 2}, {20, 10}, {8, 10}, {2, 18}};
    Canvas canvas(24, 20);
    Rasteriser r;
    r.begin(24, 20);
    fill(r, dart, Rgba8{255, 255, 255, 128});  // blended: a pixel drawn twice would show
    r.render(canvas.target());
    const Poly a = {dart[0], dart[1], dart[2]}, b = {dart[0], dart[2], dart[3]};
    const uint32_t once = canvas.at(6, 8);
    ASSERT_NE(once, BLACK);
    EXPECT_EQ(
        mismatches(
            canvas, [&](double x, double y) { return insideByRule(a, x, y) || insideByRule(b, x, y); }, once),
        0);
}

TEST(Rasteriser, BandsDoNotChangeThePicture) {
    const CoverageImage img = coverage({{0, 80, 160, 255}, {255, 160, 80, 0}, {40, 255, 40, 255}});
    Random rnd(21);
    struct Shape {
        Poly poly;
        Rgba8 color;
        bool blit;
    };
    std::vector<Shape> shapes;
    for (int i = 0; i < 60; ++i) {
        const Rgba8 c{static_cast<uint8_t>(rnd.range(0, 256)), static_cast<uint8_t>(rnd.range(0, 256)),
                      static_cast<uint8_t>(rnd.range(0, 256)), static_cast<uint8_t>(i % 3 ? 255 : 140)};
        shapes.push_back({randomConvex(rnd, 3 + i % 5, rnd.range(-5.0f, 75.0f), rnd.range(-5.0f, 105.0f), 30),
                          c, i % 4 == 0});
    }
    std::vector<uint32_t> first;
    for (int band : {0, 1, 7, 32, 200}) {
        Canvas canvas(70, 100);
        Rasteriser r;
        r.setBandRows(band);
        r.begin(70, 100);
        for (const Shape& s : shapes) {
            if (s.blit) {
                r.blit(s.poly[0].x, s.poly[0].y, s.poly[0].x + 17, s.poly[0].y + 23, img, 0, 0, 1, 1,
                       s.color);
            } else {
                fill(r, s.poly, s.color);
            }
        }
        r.render(canvas.target(), 0xFF405060u);
        EXPECT_TRUE(canvas.marginIntact()) << "band " << band;
        if (first.empty()) {
            first = canvas.buffer;
        } else {
            EXPECT_EQ(canvas.buffer, first) << "band " << band;
        }
    }
}

// Frames that share commands with the last start from the kept picture of those: each frame must
// still be exactly the picture its own commands draw, whatever changed since the last (a late
// command, an early one, fewer commands, another clear colour, another image at the same place and
// size). The shapes overlap a lot, so a shared command drawn out of its turn would show.
int area(const std::vector<Rasteriser::Rect>& rects) {
    int a = 0;
    for (const Rasteriser::Rect& r : rects) a += (r.x1 - r.x0) * (r.y1 - r.y0);
    return a;
}

// Every pixel that differs from `before` lies in one of `rects`, which are inside the target, top to
// bottom, apart and at most Rasteriser::MAX_CHANGED.
void expectChangesWithin(const std::vector<uint32_t>& before, Canvas& after,
                         const std::vector<Rasteriser::Rect>& rects) {
    EXPECT_LE(rects.size(), Rasteriser::MAX_CHANGED);
    for (size_t i = 0; i < rects.size(); ++i) {
        const Rasteriser::Rect& r = rects[i];
        EXPECT_TRUE(0 <= r.x0 && r.x0 < r.x1 && r.x1 <= after.w && 0 <= r.y0 && r.y0 < r.y1 &&
                    r.y1 <= after.h)
            << "rectangle " << i;
        if (i > 0) {
            EXPECT_LE(rects[i - 1].y1, r.y0) << "rectangle " << i;
        }
    }
    int outside = 0;
    for (int y = 0; y < after.h; ++y)
        for (int x = 0; x < after.w; ++x) {
            const size_t at = static_cast<size_t>((y + Canvas::MARGIN) * after.stride + x + Canvas::MARGIN);
            if (before[at] == after.buffer[at]) continue;
            const bool inside = std::any_of(rects.begin(), rects.end(), [&](const Rasteriser::Rect& r) {
                return r.x0 <= x && x < r.x1 && r.y0 <= y && y < r.y1;
            });
            outside += !inside;
        }
    EXPECT_EQ(outside, 0) << "pixels changed outside the rectangles said to have changed";
}

TEST(Rasteriser, AKeptOpeningGivesExactlyThePictureOfTheFramesOwnCommands) {
    const CoverageImage imgA = coverage({{0, 80, 160, 255}, {255, 160, 80, 0}, {40, 255, 40, 255}});
    const CoverageImage imgB = coverage({{255, 0, 255, 0}, {0, 255, 0, 255}, {255, 255, 0, 0}});
    Random rnd(5);
    struct Shape {
        Poly poly;
        Rgba8 color;
        bool blit;
    };
    std::vector<Shape> base;
    for (int i = 0; i < 40; ++i) {
        const Rgba8 c{static_cast<uint8_t>(rnd.range(0, 256)), static_cast<uint8_t>(rnd.range(0, 256)),
                      static_cast<uint8_t>(rnd.range(0, 256)), static_cast<uint8_t>(i % 3 ? 255 : 120)};
        base.push_back({randomConvex(rnd, 3 + i % 4, rnd.range(0.0f, 70.0f), rnd.range(0.0f, 90.0f), 25), c,
                        i % 5 == 0});
    }
    struct Frame {
        std::vector<Shape> shapes;
        uint32_t clear = 0xFF405060u;
        const CoverageImage* image = nullptr;
        size_t reusedAtMost;  // commands that may come from the kept opening
        bool steady;          // opens as the frame before: all of it may come from the opening
    };
    auto moved = [&](size_t i) {
        std::vector<Shape> s = base;
        for (PointF& p : s[i].poly) p.x += 3;
        return s;
    };
    auto recoloured = [&](size_t i) {  // the frame before it, but for one colour
        std::vector<Shape> s = moved(3);
        s[i].color.g ^= 0x40;
        return s;
    };
    std::vector<Shape> fewer(base.begin(), base.begin() + 30);
    const std::vector<Frame> frames = {
        {base, 0xFF405060u, &imgA, 0, false},           {base, 0xFF405060u, &imgA, 40, true},
        {base, 0xFF405060u, &imgA, 40, true},           {moved(38), 0xFF405060u, &imgA, 39, false},
        {moved(38), 0xFF405060u, &imgA, 40, true},      {moved(3), 0xFF405060u, &imgA, 39, false},
        {moved(3), 0xFF405060u, &imgA, 40, true},       {recoloured(37), 0xFF405060u, &imgA, 39, false},
        {recoloured(37), 0xFF405060u, &imgA, 40, true}, {fewer, 0xFF405060u, &imgA, 30, false},
        {fewer, 0xFF102030u, &imgA, 30, false},         {fewer, 0xFF102030u, &imgB, 30, false},
        {fewer, 0xFF102030u, &imgB, 30, true},
    };
    auto record = [](Rasteriser& r, const Frame& f) {
        r.begin(80, 100);
        for (const Shape& s : f.shapes) {
            if (s.blit) {
                r.blit(s.poly[0].x, s.poly[0].y, s.poly[0].x + 19, s.poly[0].y + 13, *f.image, 0, 0, 1, 1,
                       s.color);
            } else {
                fill(r, s.poly, s.color);
            }
        }
    };
    // Into a new target every frame, and into one retained target that keeps its pixels between
    // frames (where only what changed is drawn again).
    // Bands of rows that tiles fit in, that they straddle, and one band for the whole target.
    for (const int band : {16, 7, 0})
        for (const bool retained : {false, true}) {
            SCOPED_TRACE(testing::Message() << "band " << band << (retained ? " retained" : ""));
            Rasteriser kept;
            kept.setBandRows(band);
            size_t reusedSteady = 0;
            Canvas same(80, 100, 0xFFFFFFFFu);
            for (size_t i = 0; i < frames.size(); ++i) {
                const Frame& f = frames[i];
                Canvas own(80, 100, 0xFFFFFFFFu);  // a target holding something else: the frame must cover it
                Canvas& canvas = retained ? same : own;
                PixelTarget t = canvas.target();
                t.retained = retained;
                record(kept, f);
                const std::vector<uint32_t> before = canvas.buffer;
                kept.render(t, f.clear);
                expectChangesWithin(before, canvas, kept.changed());
                if (retained && f.steady) {
                    EXPECT_TRUE(kept.changed().empty()) << "frame " << i;
                } else {
                    EXPECT_FALSE(kept.changed().empty()) << "frame " << i;
                }
                if (!retained) {
                    EXPECT_EQ(kept.changed().size(), 1u);
                    EXPECT_EQ(area(kept.changed()), 80 * 100) << "frame " << i;
                }
                Canvas fresh(80, 100);
                Rasteriser once;
                record(once, f);
                once.render(fresh.target(), f.clear);
                EXPECT_EQ(canvas.buffer, fresh.buffer) << "frame " << i << (retained ? " retained" : "");
                EXPECT_TRUE(canvas.marginIntact()) << "frame " << i;
                EXPECT_LE(kept.reusedCommands(), f.reusedAtMost) << "frame " << i;
                if (f.steady) reusedSteady += kept.reusedCommands();
                // The third frame is the second alike in a row: a retained target needs nothing back.
                if (i == 2) {
                    EXPECT_EQ(kept.restoredPixels(), retained ? 0u : 80u * 100u);
                }
            }
            // Steady frames are drawn from the opening (else the test above proves nothing about it).
            EXPECT_GE(reusedSteady, 40u * 4);
            // Pixels written by someone else, and said so: the next frame is whole again.
            if (retained) {
                for (int y = 0; y < 100; ++y)
                    for (int x = 0; x < 80; ++x) same.at(x, y) = 0xFF00FF00u;
                kept.forgetTarget();
                PixelTarget t = same.target();
                t.retained = true;
                record(kept, frames.back());
                kept.render(t, frames.back().clear);
                Canvas fresh(80, 100);
                Rasteriser once;
                record(once, frames.back());
                once.render(fresh.target(), frames.back().clear);
                EXPECT_EQ(same.buffer, fresh.buffer);
            }
            // Drawing over what the target holds never uses the opening.
            Canvas over(80, 100);
            record(kept, frames.back());
            kept.render(over.target());
            EXPECT_EQ(kept.reusedCommands(), 0u);
        }
}

// A command that changes early in the frame leaves the later ones kept, unless it lies under some of
// them: those must then be drawn over it again, in their turn.
TEST(Rasteriser, AnEarlyChangeKeepsTheRestUnlessItLiesUnderThem) {
    struct Case {
        const char* name;
        float movingY;                       // the first square's top; it moves 2 pixels right every frame
        size_t reusedAtLeast, reusedAtMost;  // of the 20 squares drawn after it
    };
    const Case cases[] = {{"apart", 50, 20, 20}, {"under some", 16, 12, 19}};
    for (const Case& c : cases) {
        Rasteriser r;
        size_t reused = 0;
        for (int f = 0; f < 4; ++f) {
            const auto record = [&](Rasteriser& into) {
                into.begin(80, 60);
                const float x = 40.0f + 2.0f * static_cast<float>(f);
                fill(into, {{x, c.movingY}, {x + 6, c.movingY}, {x + 6, c.movingY + 6}, {x, c.movingY + 6}},
                     {255, 255, 255, 255});
                for (int k = 0; k < 20; ++k) {
                    const float x0 = 5.0f + 7.0f * static_cast<float>(k % 10), y0 = k < 10 ? 10.0f : 34.0f;
                    fill(into,
                         {{x0, y0},
                          {x0 + 6, y0},
                          {x0 + 6, y0 + (k < 10 ? 20 : 6)},
                          {x0, y0 + (k < 10 ? 20 : 6)}},
                         {static_cast<uint8_t>(12 * k), 90, 200, static_cast<uint8_t>(k % 3 ? 255 : 150)});
                }
            };
            Canvas kept(80, 60), fresh(80, 60);
            record(r);
            r.render(kept.target(), BLACK);
            Rasteriser once;
            record(once);
            once.render(fresh.target(), BLACK);
            EXPECT_EQ(kept.buffer, fresh.buffer) << c.name << " frame " << f;
            reused = r.reusedCommands();
        }
        EXPECT_GE(reused, c.reusedAtLeast) << c.name;
        EXPECT_LE(reused, c.reusedAtMost) << c.name;
    }
}

// On a retained target, a frame that moves a few small shapes among many still ones says it changed
// only around them (in at most MAX_CHANGED rectangles), and a frame like the last changes nothing.
TEST(Rasteriser, ARetainedTargetChangesOnlyWhereTheFrameDiffers) {
    struct Case {
        const char* name;
        // Rows of tiles (16 pixels) where a 6 x 6 square moves 2 pixels right (lower ones further right).
        std::vector<int> moving;
        int areaAtMost;  // of the rectangles, in pixels
    };
    const Case cases[] = {
        {"nothing moves", {}, 0},
        {"one square", {5}, 32 * 32},
        {"two squares far apart", {1, 17}, 2 * 32 * 32 + 4 * 16},
        // More bands than rectangles: the nearest ones are joined.
        {"a square in every other row", {0, 2, 4, 6, 8, 10, 12, 14, 16, 18}, 19 * 16 * 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rasteriser r;
        Canvas canvas(240, 320);
        const auto record = [&](Rasteriser& into, int frame) {
            into.begin(240, 320);
            for (int k = 0; k < 60; ++k) {  // a still background of overlapping shapes
                const float x = 4.0f * static_cast<float>(k % 12) * 5, y = 5.0f * static_cast<float>(k);
                fill(into, {{x, y}, {x + 30, y + 2}, {x + 26, y + 20}, {x + 2, y + 18}},
                     {static_cast<uint8_t>(4 * k), 120, 90, static_cast<uint8_t>(k % 4 ? 255 : 140)});
            }
            for (const int row : c.moving) {
                const float x = 20.0f + 9.0f * static_cast<float>(row) + 2.0f * static_cast<float>(frame);
                const float y = 16.0f * static_cast<float>(row) + 5;
                fill(into, {{x, y}, {x + 6, y}, {x + 6, y + 6}, {x, y + 6}}, {255, 255, 255, 255});
            }
        };
        for (int frame = 0; frame < 4; ++frame) {
            record(r, frame);
            PixelTarget t = canvas.target();
            t.retained = true;
            const std::vector<uint32_t> before = canvas.buffer;
            r.render(t, BLACK);
            expectChangesWithin(before, canvas, r.changed());
            Canvas fresh(240, 320);
            Rasteriser once;
            record(once, frame);
            once.render(fresh.target(), BLACK);
            EXPECT_EQ(canvas.buffer, fresh.buffer) << "frame " << frame;
            if (frame == 0) {
                EXPECT_EQ(area(r.changed()), 240 * 320);  // the first frame is drawn whole
            } else if (frame >= 2) {  // the opening of what stands still is kept from the second frame on
                EXPECT_LE(area(r.changed()), c.areaAtMost) << "frame " << frame;
                EXPECT_EQ(r.changed().empty(), c.moving.empty()) << "frame " << frame;
            }
        }
        // The same frame again: nothing to draw, and the target is left alone.
        record(r, 3);
        canvas.at(0, 0) = 0xFFABCDEFu;  // (so that a drawing would show)
        PixelTarget t = canvas.target();
        t.retained = true;
        r.render(t, BLACK);
        EXPECT_TRUE(r.changed().empty());
        EXPECT_EQ(canvas.at(0, 0), 0xFFABCDEFu);
        // Unless someone else wrote it and said so: by forgetTarget(), or by a target not retained.
        r.forgetTarget();
        record(r, 3);
        r.render(t, BLACK);
        EXPECT_EQ(area(r.changed()), 240 * 320);
        EXPECT_NE(canvas.at(0, 0), 0xFFABCDEFu);
        canvas.at(0, 0) = 0xFFABCDEFu;
        t.retained = false;
        record(r, 3);
        r.render(t, BLACK);
        EXPECT_EQ(area(r.changed()), 240 * 320);
        EXPECT_NE(canvas.at(0, 0), 0xFFABCDEFu);
    }
}

}  // namespace
}  // namespace mv
