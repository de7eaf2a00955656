// The recorded frame as triangles for a GPU: drawn back here by a small software stand-in for the GPU
// (pixel centres inside a triangle, texture coordinates interpolated, bilinear or nearest texels,
// blended in order), it must give the rasteriser's own picture.
#include "render/frame_mesh.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/glyphs.h"
#include "platform/preferences.h"
#include "platform/scene.h"
#include "render/renderer.h"
#include "scene/game_scene.h"
#include "setup/render.h"

namespace mv {
namespace {

// What a GPU keeps between frames (the textures) and draws each frame.
struct StandInGpu {
    struct Texture {
        int width, height;  // with the border
        std::vector<uint8_t> texels;
    };
    std::map<uint32_t, Texture> textures;
    std::vector<uint32_t> pixels;  // ARGB
    int width = 0, height = 0;

    void take(const FrameMesh& mesh) {
        for (uint32_t t : mesh.dropped()) EXPECT_EQ(textures.erase(t), 1u) << "dropped texture " << t;
        for (const FrameMesh::Upload& u : mesh.uploads()) {
            // A texture held is uploaded again only with its own image, drawn into since.
            if (auto held = textures.find(u.texture); held != textures.end()) {
                EXPECT_TRUE(held->second.width == u.width && held->second.height == u.height)
                    << "texture " << u.texture << " given another image";
            }
            textures[u.texture] = {
                u.width, u.height,
                std::vector<uint8_t>(u.texels, u.texels + static_cast<size_t>(u.width) * u.height)};
        }
    }

    static double edge(const FrameMesh::Vertex& a, const FrameMesh::Vertex& b, double x, double y) {
        return (static_cast<double>(b.x) - a.x) * (y - a.y) - (static_cast<double>(b.y) - a.y) * (x - a.x);
    }
    // The rasteriser's rule: inside every edge, or on a left edge or a horizontal top edge.
    static bool covers(const FrameMesh::Vertex& a, const FrameMesh::Vertex& b, double e) {
        const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
        return e > 0 || (e == 0 && (dy < 0 || (dy == 0 && dx > 0)));
    }

    double sample(const Texture& tex, uint8_t mode, double s, double t) const {
        const auto at = [&](int x, int y) {
            x = std::clamp(x, 0, tex.width - 1);
            y = std::clamp(y, 0, tex.height - 1);
            return tex.texels[static_cast<size_t>(y) * tex.width + x] / 255.0;
        };
        if (mode == FrameMesh::NEAREST) {
            const int x = std::clamp(static_cast<int>(std::floor(s)), 0, tex.width - 3) + 1;
            const int y = std::clamp(static_cast<int>(std::floor(t)), 0, tex.height - 3) + 1;
            return at(x, y);
        }
        // Texel centres of the bordered image at whole numbers.
        const double x = std::clamp(s + 0.5, 0.0, tex.width - 1.0),
                     y = std::clamp(t + 0.5, 0.0, tex.height - 1.0);
        const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
        const double fx = x - x0, fy = y - y0;
        return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
               (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
    }

    void draw(const FrameMesh& mesh, int w, int h, uint32_t clear) {
        take(mesh);
        width = w;
        height = h;
        pixels.assign(static_cast<size_t>(w) * h, clear);
        const std::vector<FrameMesh::Vertex>& v = mesh.vertices();
        for (const FrameMesh::Batch& b : mesh.batches()) {
            ASSERT_EQ(b.count % 3, 0u);
            const Texture* tex = nullptr;
            if (b.texture) {
                ASSERT_EQ(textures.count(b.texture), 1u) << "texture " << b.texture << " never uploaded";
                tex = &textures[b.texture];
            }
            for (uint32_t i = b.first; i < b.first + b.count; i += 3) {
                FrameMesh::Vertex p[3] = {v[i], v[i + 1], v[i + 2]};
                double area = edge(p[0], p[1], p[2].x, p[2].y);
                if (area == 0) continue;
                if (area < 0) std::swap(p[1], p[2]), area = -area;
                const float minX = std::min({p[0].x, p[1].x, p[2].x}),
                            maxX = std::max({p[0].x, p[1].x, p[2].x});
                const float minY = std::min({p[0].y, p[1].y, p[2].y}),
                            maxY = std::max({p[0].y, p[1].y, p[2].y});
                for (int y = std::max(0, static_cast<int>(minY) - 1);
                     y < std::min(h, static_cast<int>(maxY) + 1); ++y)
                    for (int x = std::max(0, static_cast<int>(minX) - 1);
                         x < std::min(w, static_cast<int>(maxX) + 1); ++x) {
                        const double cx = x + 0.5, cy = y + 0.5;
                        const double e0 = edge(p[1], p[2], cx, cy), e1 = edge(p[2], p[0], cx, cy),
                                     e2 = edge(p[0], p[1], cx, cy);
                        if (!covers(p[1], p[2], e0) || !covers(p[2], p[0], e1) || !covers(p[0], p[1], e2))
                            continue;
                        const double k0 = e0 / area, k1 = e1 / area, k2 = e2 / area;
                        double alpha = p[0].a / 255.0;
                        if (p[0].mode != FrameMesh::SOLID) {
                            EXPECT_NE(tex, nullptr) << "a textured triangle in a batch without a texture";
                            if (!tex) return;
                            alpha *= sample(*tex, p[0].mode, k0 * p[0].s + k1 * p[1].s + k2 * p[2].s,
                                            k0 * p[0].t + k1 * p[1].t + k2 * p[2].t);
                        }
                        uint32_t& d = pixels[static_cast<size_t>(y) * w + x];
                        const auto mixed = [&](int shift, uint8_t src) {
                            const double dst = (d >> shift) & 0xFF;
                            return static_cast<uint32_t>(std::lround(dst + (src - dst) * alpha)) << shift;
                        };
                        d = 0xFF000000u | mixed(16, p[0].r) | mixed(8, p[0].g) | mixed(0, p[0].b);
                    }
            }
        }
    }
};

// The share of pixels whose channels differ by at most `levels`, and the largest difference.
struct Agreement {
    double within = 0;
    int worst = 0;
};
Agreement agreement(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int levels) {
    Agreement g;
    size_t close = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        int d = 0;
        for (int shift : {0, 8, 16})
            d = std::max(d, std::abs(static_cast<int>((a[i] >> shift) & 0xFF) -
                                     static_cast<int>((b[i] >> shift) & 0xFF)));
        g.worst = std::max(g.worst, d);
        close += d <= levels;
    }
    g.within = a.empty() ? 0 : static_cast<double>(close) / static_cast<double>(a.size());
    return g;
}

// The rasteriser's picture of what it recorded, and the stand-in GPU's picture of the mesh.
struct BothPictures {
    std::vector<uint32_t> raster, gpu;
};
BothPictures drawBoth(Rasteriser& r, FrameMesh& mesh, StandInGpu& gpu, int w, int h, uint32_t clear) {
    mesh.build(r);
    gpu.draw(mesh, w, h, clear);
    BothPictures p{std::vector<uint32_t>(static_cast<size_t>(w) * h), gpu.pixels};
    r.render(PixelTarget{p.raster.data(), w, h, w * 4}, clear);
    return p;
}

TEST(FrameMesh, ScenesLookAsTheRasteriserDrawsThem) {
    struct Case {
        std::string name;
        int width, height;
        bool game;  // the game's own scene, or the benchmark's busy board
    };
    const Case cases[] = {{"busy board", 720, 1280, false},
                          {"busy board, odd size", 391, 845, false},
                          {"game", 540, 1170, true}};
    for (const Case& c : cases) {
        MemoryPreferences prefs;
        Scene scene;
        if (c.game) {
            prefs.setInt("finishTutorial", 1);
            prefs.setInt("playTime", 2);
            scene.preferences = &prefs;
            GameSceneOptions o;
            o.screenWidth = c.width;
            o.screenHeight = c.height;
            buildGameScene(scene, o);
            scene.start();
            for (int i = 0; i < 90; ++i) scene.frame(1.0f / 60);
        } else {
            buildRenderBenchScene(scene);
        }
        SceneRenderer renderer;
        FrameMesh mesh;
        StandInGpu gpu;
        renderer.record(scene, c.width, c.height);
        const BothPictures p =
            drawBoth(renderer.rasteriser(), mesh, gpu, c.width, c.height, renderer.clearColor());
        EXPECT_GT(mesh.uploads().size(), 0u) << c.name;
        // Rounding of blends and of bilinear weights differs by a level or two; a shape at the
        // wrong place, in the wrong order or sampled from the wrong texels by far more.
        const Agreement g = agreement(p.raster, p.gpu, 3);
        EXPECT_GE(g.within, 0.999) << c.name << " (worst difference " << g.worst << ")";
        // Fewer draw calls than textures shown would mean batches mixing images.
        EXPECT_GE(mesh.batches().size(), mesh.texturesKept()) << c.name;
    }
}

TEST(FrameMesh, AGlyphFirstShownInALaterFrameReachesTheTexture) {
    // The glyphs of one size share an atlas that is drawn into as they are first shown: a digit
    // shown for the first time after its atlas was uploaded is uploaded again, into the same texture.
    Scene scene;
    Node& digit = scene.createNode("Digit");
    digit.setPosition({60, 60, 0});
    digit.render.shape = Shape::Sprite;
    digit.render.screenSpace = true;
    digit.render.size = {80, 80, 1};
    digit.render.color = {1, 1, 1, 1};
    SceneRenderer renderer;
    FrameMesh mesh;
    StandInGpu gpu;
    uint32_t texture = 0;
    for (const int id : {glyphs::DIGIT_0 + 1, glyphs::DIGIT_0 + 8}) {
        SCOPED_TRACE(id);
        digit.render.sprite = glyphs::sprite(id);
        renderer.record(scene, 120, 120);
        const BothPictures p = drawBoth(renderer.rasteriser(), mesh, gpu, 120, 120, renderer.clearColor());
        ASSERT_EQ(mesh.uploads().size(), 1u);
        if (texture) {
            EXPECT_EQ(mesh.uploads()[0].texture, texture);
        }
        texture = mesh.uploads()[0].texture;
        const Agreement g = agreement(p.raster, p.gpu, 3);
        EXPECT_GE(g.within, 0.999) << "worst difference " << g.worst;
    }
    // Shown again: nothing to upload.
    renderer.record(scene, 120, 120);
    mesh.build(renderer.rasteriser());
    EXPECT_TRUE(mesh.uploads().empty());
}

// A white 4 x 4 image with a black left half, so that where a blit samples shows.
CoverageImage halves() {
    std::vector<uint8_t> t(16);
    for (int i = 0; i < 16; ++i) t[i] = (i % 4) < 2 ? 0 : 255;
    return CoverageImage(t.data(), 4, 4, 4);
}

TEST(FrameMesh, ClipsBlendsAndTexturesAsTheRasteriser) {
    const CoverageImage img = halves();
    const int w = 48, h = 40;
    const uint32_t clear = 0xFF203040u;
    Rasteriser r;
    r.begin(w, h);
    const PointF tri[3] = {{2.3f, 1.2f}, {30.7f, 4.1f}, {9.5f, 37.9f}};
    r.fillPolygon(tri, 3, Rgba8{200, 40, 30, 255});
    r.clipRows(10, 26);  // what follows is cut at rows 10 and 26
    const PointF quad[4] = {{5.2f, 3.3f}, {44.6f, 7.7f}, {40.1f, 36.4f}, {8.8f, 33.0f}};
    r.fillPolygon(quad, 4, Rgba8{30, 220, 90, 128});
    r.blit(-6.4f, 2.6f, 20.3f, 30.2f, img, 0.1f, 0.0f, 0.9f, 1.0f, Rgba8{250, 250, 120, 200});
    const PointF t2[3] = {{24.0f, 0.5f}, {47.5f, 20.0f}, {26.0f, 39.0f}};
    const PointF uv[3] = {{0, 0}, {1, 0.2f}, {0.1f, 1}};
    r.texturedTriangle(t2, uv, img, Rgba8{90, 90, 255, 230});
    r.clipRows(0, h);
    // A concave polygon, split into triangles when recorded, blended once per pixel.
    const PointF arrow[5] = {{30, 28}, {46, 30}, {34, 33}, {46, 38}, {28, 39}};
    r.fillPolygon(arrow, 5, Rgba8{255, 255, 255, 100});
    FrameMesh mesh;
    StandInGpu gpu;
    const BothPictures p = drawBoth(r, mesh, gpu, w, h, clear);
    const Agreement g = agreement(p.raster, p.gpu, 2);
    EXPECT_EQ(g.within, 1.0) << "worst difference " << g.worst;
    // Nothing of the clipped shapes above row 10 or from row 26 on, beyond the unclipped triangle.
    for (int x = 0; x < w; ++x) {
        EXPECT_EQ(p.gpu[static_cast<size_t>(9) * w + x], p.raster[static_cast<size_t>(9) * w + x]) << x;
        EXPECT_EQ(p.gpu[static_cast<size_t>(26) * w + x], p.raster[static_cast<size_t>(26) * w + x]) << x;
    }
}

TEST(FrameMesh, ImagesAreUploadedOnceAndDroppedWhenNoLongerShown) {
    const CoverageImage a = halves(), b = halves();
    // Each frame's solid squares a shade of their own, so that no frame is the last one again.
    uint8_t shade = 0;
    const auto frame = [&shade](Rasteriser& r, std::initializer_list<const CoverageImage*> images) {
        r.begin(32, 32);
        float x = 0;
        ++shade;
        for (const CoverageImage* i : images) {
            const PointF q[4] = {{x, 0}, {x + 3, 0}, {x + 3, 3}, {x, 3}};
            r.fillPolygon(q, 4, Rgba8{10, 20, shade, 255});
            r.blit(x, 4, x + 4, 8, *i, 0, 0, 1, 1, Rgba8{255, 255, 255, 255});
            x += 5;
        }
    };
    Rasteriser r;
    FrameMesh mesh;
    // One image among solid shapes: one draw call; each change of image starts another.
    frame(r, {&a, &a, &a});
    mesh.build(r);
    ASSERT_EQ(mesh.uploads().size(), 1u);
    EXPECT_EQ(mesh.uploads()[0].width, 6);  // with its border
    EXPECT_EQ(mesh.uploads()[0].height, 6);
    EXPECT_EQ(mesh.batches().size(), 1u);
    EXPECT_EQ(mesh.batches()[0].count, 3u * 6u * 2u);
    const uint32_t textureA = mesh.uploads()[0].texture;

    frame(r, {&a, &b, &a});
    mesh.build(r);
    ASSERT_EQ(mesh.uploads().size(), 1u);  // b only: a is kept
    EXPECT_NE(mesh.uploads()[0].texture, textureA);
    ASSERT_EQ(mesh.batches().size(), 3u);
    EXPECT_EQ(mesh.batches()[0].texture, textureA);
    EXPECT_EQ(mesh.batches()[2].texture, textureA);
    EXPECT_EQ(mesh.texturesKept(), 2u);

    // b not shown for a while is dropped, and its number serves the next new image.
    const uint32_t textureB = mesh.uploads()[0].texture;
    for (uint64_t i = 0; i < FrameMesh::KEEP_FRAMES; ++i) {
        frame(r, {&a});
        mesh.build(r);
        EXPECT_TRUE(mesh.uploads().empty());
        EXPECT_TRUE(mesh.dropped().empty());
    }
    frame(r, {&a});
    mesh.build(r);
    ASSERT_EQ(mesh.dropped().size(), 1u);
    EXPECT_EQ(mesh.dropped()[0], textureB);
    const CoverageImage c = halves();
    frame(r, {&c});
    mesh.build(r);
    ASSERT_EQ(mesh.uploads().size(), 1u);
    EXPECT_EQ(mesh.uploads()[0].texture, textureB);
    EXPECT_EQ(mesh.texturesKept(), 2u);
}

TEST(FrameMesh, TellsHowMuchChangedAndNothingForTheSameFrame) {
    // The busy board recorded again unchanged: nothing to draw, the last frame's triangles kept.
    Scene scene;
    buildRenderBenchScene(scene);
    SceneRenderer renderer;
    renderer.rasteriser().setRecordOnly(true);
    FrameMesh mesh;
    renderer.record(scene, 360, 640);
    EXPECT_EQ(mesh.build(renderer.rasteriser()), 360u * 640u);  // the first frame: all of it
    const size_t vertices = mesh.vertices().size();
    renderer.record(scene, 360, 640);
    EXPECT_EQ(mesh.build(renderer.rasteriser()), 0u);
    EXPECT_EQ(mesh.vertices().size(), vertices);
    EXPECT_TRUE(mesh.uploads().empty());
    renderer.record(scene, 360, 641);
    EXPECT_EQ(mesh.build(renderer.rasteriser()), 360u * 641u);

    // Two 10 x 10 squares; one moves: its box where it was and where it is now (11 columns each,
    // as a box holds all the pixels a shape may cover).
    const auto squares = [](Rasteriser& r, float ax, float bx) {
        r.begin(64, 32);
        const PointF a[4] = {{ax, 2}, {ax + 10, 2}, {ax + 10, 12}, {ax, 12}};
        const PointF b[4] = {{bx, 16}, {bx + 10, 16}, {bx + 10, 26}, {bx, 26}};
        r.fillPolygon(a, 4, Rgba8{200, 0, 0, 255});
        r.fillPolygon(b, 4, Rgba8{0, 0, 200, 255});
    };
    Rasteriser r;
    FrameMesh squaresMesh;
    squares(r, 2, 30);
    squaresMesh.build(r);
    squares(r, 20, 30);
    EXPECT_EQ(squaresMesh.build(r), 2u * 11u * 10u);
    squares(r, 20, 30);
    EXPECT_EQ(squaresMesh.build(r), 0u);
    // The same shapes painted in another order are drawn again.
    r.begin(64, 32);
    const PointF b[4] = {{30, 16}, {40, 16}, {40, 26}, {30, 26}};
    const PointF a[4] = {{20, 2}, {30, 2}, {30, 12}, {20, 12}};
    r.fillPolygon(b, 4, Rgba8{0, 0, 200, 255});
    r.fillPolygon(a, 4, Rgba8{200, 0, 0, 255});
    EXPECT_GE(squaresMesh.build(r), 1u);
}

TEST(FrameMesh, RecordOnlyKeepsNoPicturesAndDrawsTheSame) {
    Scene scene;
    buildRenderBenchScene(scene);
    SceneRenderer plain, gpuOnly;
    gpuOnly.rasteriser().setRecordOnly(true);
    plain.record(scene, 360, 640);
    FrameMesh a;
    a.build(plain.rasteriser());
    gpuOnly.record(scene, 360, 640);
    FrameMesh b;
    b.build(gpuOnly.rasteriser());
    EXPECT_EQ(gpuOnly.rasteriser().keptPictures(), 0u);
    EXPECT_GT(plain.rasteriser().keptPictures(), 0u);
    ASSERT_EQ(a.vertices().size(), b.vertices().size());
    for (size_t i = 0; i < a.vertices().size(); ++i) {
        const FrameMesh::Vertex &x = a.vertices()[i], &y = b.vertices()[i];
        ASSERT_TRUE(x.x == y.x && x.y == y.y && x.s == y.s && x.t == y.t && x.a == y.a) << "vertex " << i;
    }
    // And it never draws into a target.
    std::vector<uint32_t> px(360 * 640, 0x01020304u);
    gpuOnly.rasteriser().render(PixelTarget{px.data(), 360, 640, 360 * 4}, 0xFF000000u);
    EXPECT_TRUE(std::all_of(px.begin(), px.end(), [](uint32_t v) { return v == 0x01020304u; }));
}

}  // namespace
}  // namespace mv
