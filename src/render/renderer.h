#pragma once
// Draws a scene through the scene's main camera, onto an SDL_Renderer (the window) or straight into
// the pixels of an ARGB8888 surface with our own rasteriser (offscreen: pictures, tests, benchmarks;
// much faster than SDL's software renderer, and the same picture to the eye).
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
//
// The renderer owns textures of its SDL_Renderer: destroy it before the SDL_Renderer. A surface must
// outlive the renderer that draws into it.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/render_data.h"
#include "render/depth_order.h"
#include "render/glyph_atlas.h"
#include "render/raster.h"
#include "render/sdl_handles.h"
#include "render/text_cache.h"

namespace mv {

class Scene;
class Node;
class Projector;

class SceneRenderer {
  public:
    explicit SceneRenderer(SDL_Renderer* renderer);
    // Draws into an ARGB8888 surface (any other format draws nothing).
    explicit SceneRenderer(SDL_Surface* target);
    ~SceneRenderer();
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    // Sets the main camera's screen size to the output size in pixels, clears the output to
    // `background` and draws the scene. Does not present (a surface holds the picture at once).
    void draw(Scene& scene);

    Color background{0.11f, 0.12f, 0.16f, 1.0f};
    Color outlineColor{1.0f, 0.86f, 0.2f, 1.0f};  // the highlight of `render.outlineEnabled`

    struct Stats {
        size_t pieces = 0;     // nodes drawn
        size_t culled = 0;     // nodes entirely off screen or behind the camera
        size_t drawCalls = 0;  // geometry submissions (to SDL, or rasteriser commands on a surface)
        size_t triangles = 0;
    };
    const Stats& stats() const { return stats_; }
    TextCache& textCache() { return text_; }
    SDL_Renderer* sdlRenderer() const { return renderer_; }  // null when drawing into a surface
    Rasteriser& rasteriser() { return raster_; }

  private:
    struct Prim {
        SDL_Texture* texture;
        bool blend;
        uint32_t firstVertex, vertexCount, firstIndex, indexCount;
    };
    struct Piece {
        uint32_t firstPrim, primCount;  // prims, or rasteriser commands when drawing into a surface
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

    void gather(const Node& node, const Projector& view);
    void addNode(const Node& node, const Projector& view);
    bool addBox(const Node& node, const Projector& view, bool screen);
    bool addSprite(const Node& node, const Projector& view, bool screen);
    bool addText(const Node& node, const Projector& view, bool screen);
    // `text` broken into lines no wider than `maxPx` when drawn `px` tall (kept for the next frames).
    std::string_view wrapped(const std::string& text, int font, float px, float maxPx);
    // An upright rectangle from (x0, y0) to (x1, y1) in SDL pixels, textured (the texture, or its
    // coverage image when drawing into a surface) or solid.
    void addRect(float x0, float y0, float x1, float y1, SDL_Color color, SDL_Texture* tex,
                 const CoverageImage* image, float u0, float v0, float u1, float v1);
    void addOutline(const SDL_FPoint* points, int count, SDL_Color color);
    // A quad as the triangles 0-1-2, 0-2-3; `convex` when it is known to be (the rasteriser then
    // need not check).
    void addQuad(const SDL_FPoint p[4], SDL_Color c, bool convex);
    // The band between two quads, one inside the other (corners in the same order), as four quads.
    void addRing(const SDL_FPoint outer[4], const SDL_FPoint inner[4], SDL_Color c);

    void beginPrim(SDL_Texture* texture, bool blend);
    void endPrim();
    void finishPiece(bool screen, const Node& node, const Bounds& b, const DepthItem* item);
    bool offScreen(const Bounds& b) const;

    void emit(const Piece& piece);
    void flush();
    // What was recorded so far: prims, or rasteriser commands when drawing into a surface.
    uint32_t recorded() const {
        return static_cast<uint32_t>(surface_ ? raster_.commandCount() : prims_.size());
    }

    SDL_Renderer* renderer_ = nullptr;
    SDL_Surface* surface_ = nullptr;
    TtfSession ttf_;
    FontSet fonts_;
    TextCache text_;
    GlyphAtlas glyphs_;
    DepthSorter sorter_;
    Stats stats_;
    float width_ = 0, height_ = 0;
    float outlinePx_ = 4;
    uint32_t seq_ = 0;
    uint32_t pieceFirstPrim_ = 0;

    // Per-frame buffers, reused so that a steady frame does not allocate.
    std::vector<SDL_Vertex> verts_;
    std::vector<int> indices_;
    std::vector<Prim> prims_;
    std::vector<Piece> world_;
    std::vector<DepthItem> depth_;
    std::vector<Piece> screen_;
    std::vector<Overlay> overlay_;  // world pieces painted over all others
    std::vector<uint32_t> order_;
    std::unordered_map<std::string, std::string> wrapped_;
    std::vector<SDL_Vertex> batchVerts_;
    std::vector<int> batchIndices_;
    SDL_Texture* batchTexture_ = nullptr;
    bool batchBlend_ = false;
    Rasteriser raster_;
    std::vector<Rasteriser::Range> paintOrder_;
};

// A colour as 8-bit channels, clamped.
SDL_Color toSdlColor(const Color& c);

}  // namespace mv
