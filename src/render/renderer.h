#pragma once
// Draws a scene through the scene's main camera straight into ARGB8888 pixels with our own rasteriser:
// the desktop window and the browser canvas show those pixels, offscreen pictures keep them.
//
// Every node that is active in the hierarchy, has its renderer enabled and a shape is drawn:
//   Box    - the box's faces that face the camera, top faces lighter and sides darker;
//   Sprite - the glyph or picture of `render.sprite`, `size.y` units tall (width from the sprite's
//            aspect), facing the camera, tinted by the colour; a sprite without an image is a plain
//            rectangle of `size`;
//   Text   - `render.text` in the node's font, `fontSize` units tall, centred, '\n' between lines.
// World pieces are painted farthest first (see depth_order.h); screen-space pieces, whose world
// position is a pixel with y up and whose sizes are pixels, follow over them in `order`, then tree
// order. Sizes follow the node's world scale. Colours with alpha are blended.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/render_data.h"
#include "render/depth_order.h"
#include "render/font.h"
#include "render/glyph_atlas.h"
#include "render/raster.h"
#include "render/text_cache.h"

namespace mv {

class Scene;
class Node;
class Projector;

// A colour as 8-bit channels, clamped.
Rgba8 toRgba8(const Color& c);

class SceneRenderer {
  public:
    explicit SceneRenderer(FontFiles fonts = {});
    ~SceneRenderer();
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    // Sets the main camera's screen size to the target's size in pixels, clears the target to
    // `background` and draws the scene into it.
    void draw(Scene& scene, const PixelTarget& target);
    // The same for a width x height picture drawn another way: sets the camera's screen size and
    // records the frame's shapes in painting order into rasteriser() without drawing them; the
    // picture is cleared to clearColor() first.
    void record(Scene& scene, int width, int height);
    uint32_t clearColor() const { return packArgb(toRgba8(background)); }
    // Opens both fonts and draws a character of each, so that the first label of a font costs its
    // frame no file read (and, in a browser, which compiles code on its first use, no compiling).
    void prepareFonts();

    Color background{0.11f, 0.12f, 0.16f, 1.0f};
    Color outlineColor{1.0f, 0.86f, 0.2f, 1.0f};  // the highlight of `render.outlineEnabled`

    struct Stats {
        size_t pieces = 0;     // nodes drawn
        size_t culled = 0;     // nodes entirely off screen or behind the camera
        size_t drawCalls = 0;  // rasteriser commands
        size_t triangles = 0;
    };
    const Stats& stats() const { return stats_; }
    Rasteriser& rasteriser() { return raster_; }

  private:
    struct Piece {
        uint32_t firstPrim, primCount;  // rasteriser commands
        int order;
        uint32_t seq;
    };
    struct Overlay {
        Piece piece;
        float depth;
    };
    struct Bounds {
        float minX, minY, maxX, maxY;
    };

    // Records the subtree under `node`; `clipped`: it lies under a node drawn only below the clip line.
    void gather(const Node& node, const Projector& view, bool clipped);
    void addNode(const Node& node, const Projector& view);
    bool addBox(const Node& node, const Projector& view, bool screen);
    bool addSprite(const Node& node, const Projector& view, bool screen);
    bool addText(const Node& node, const Projector& view, bool screen);
    // `text` broken into lines no wider than `maxPx` when drawn `px` tall (kept for the next frames).
    std::string_view wrapped(const std::string& text, int font, float px, float maxPx);
    // An upright rectangle from (x0, y0) to (x1, y1) in pixels (y down), textured with `image` or
    // solid when it is null.
    void addRect(float x0, float y0, float x1, float y1, Rgba8 color, const CoverageImage* image, float u0,
                 float v0, float u1, float v1);
    void addOutline(const PointF* points, int count, Rgba8 color);
    // A quad as the triangles 0-1-2, 0-2-3; `convex` when it is known to be (the rasteriser then
    // need not check).
    void addQuad(const PointF p[4], Rgba8 c, bool convex);
    // The band between two quads, one inside the other (corners in the same order), as four quads.
    void addRing(const PointF outer[4], const PointF inner[4], Rgba8 c);

    void finishPiece(bool screen, const Node& node, const Bounds& b, const DepthItem* item);
    bool offScreen(const Bounds& b) const;

    uint32_t recorded() const { return static_cast<uint32_t>(raster_.commandCount()); }

    FontSet fonts_;
    TextCache text_;
    GlyphAtlas glyphs_;
    DepthSorter sorter_;
    Stats stats_;
    float width_ = 0, height_ = 0;
    float outlinePx_ = 4;
    uint32_t seq_ = 0;
    int clipRow_ = 0;
    uint32_t pieceFirstPrim_ = 0;

    // Per-frame buffers, reused so that a steady frame does not allocate.
    std::vector<Piece> world_;
    std::vector<DepthItem> depth_;
    std::vector<Piece> screen_;
    std::vector<Overlay> overlay_;  // world pieces painted over all others
    std::vector<uint32_t> order_;
    std::unordered_map<std::string, std::string> wrapped_;
    Rasteriser raster_;
    std::vector<Rasteriser::Range> paintOrder_;
};

}  // namespace mv
