#pragma once
// A recorded frame as triangles for a GPU: every command in painting order, polygons as fans of one
// colour, coverage images as textures. Textures are told apart by the image's serial: an image is
// uploaded the first frame it is shown (and again after a paste into it) and kept while it is shown;
// one not shown for a while is dropped. Draw calls break only where the texture changes.
//
// Triangles cover what the rasteriser covers: pixels whose centres lie inside, polygons cut at the
// rows the clip left, blits on the rectangle snapped to whole pixels and sampled at the same places.
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "render/frame_commands.h"

namespace mv {

class FrameMesh {
  public:
    // How a vertex's fragments are coloured.
    enum Mode : uint8_t {
        SOLID = 0,     // the vertex colour
        FILTERED = 1,  // the colour, its alpha times the image's coverage sampled bilinearly
        NEAREST = 2,   // the same with the nearest texel
    };
    // 24 bytes: position in pixels (y down); texel coordinates of the image without its border
    // (its width and height at `width`, `height`; texel centres at half-texels); RGBA; mode.
    struct Vertex {
        float x, y, s, t;
        uint8_t r, g, b, a;
        uint8_t mode, pad[3];
    };
    struct Batch {
        uint32_t texture;       // 0: none bound (only solid vertices)
        uint32_t first, count;  // vertices, three per triangle
    };
    // An image to upload as texture `texture` this frame (in place of what it held, if anything):
    // (width + 2) x (height + 2) coverage bytes with its one-texel border, rows one after another,
    // from `texels`.
    struct Upload {
        uint32_t texture;
        const uint8_t* texels;
        int width, height;  // with the border
    };

    // Turns what `raster` recorded into this frame's triangles, batches, uploads and drops, and
    // returns about how many pixels it changes against the last frame built (at least 1 when
    // anything changed). 0: the same shapes in the same order at the same size as the last frame,
    // and nothing is built: vertices and batches stay the last frame's, with nothing to upload or
    // drop, and the picture on the screen is already right.
    size_t build(const Rasteriser& raster);

    const std::vector<Vertex>& vertices() const { return vertices_; }
    const std::vector<Batch>& batches() const { return batches_; }
    const std::vector<Upload>& uploads() const { return uploads_; }
    // Textures no longer shown, to be deleted before this frame's uploads (their numbers may be
    // given again among them).
    const std::vector<uint32_t>& dropped() const { return dropped_; }
    size_t texturesKept() const { return kept_.size(); }

    // Frames a texture is kept without being shown.
    static constexpr uint64_t KEEP_FRAMES = 90;

  private:
    uint32_t textureOf(const CoverageImage& image);
    void addPolygon(const FrameCommand& c, uint8_t mode);
    void addBlit(const FrameCommand& c);
    void use(uint32_t texture);
    Vertex vertex(float x, float y, float s, float t, Rgba8 c, uint8_t mode) const;
    // Compares this frame's shapes with the last frame's: 0 when alike, else the pixels of the
    // shapes only one of them has (at least 1).
    size_t compare(const FrameCommands& commands);

    struct Shape {
        uint64_t hash;
        size_t pixels;  // of its box
        bool operator<(const Shape& o) const { return hash < o.hash; }
    };
    std::vector<Shape> shapes_, last_, lastSorted_;
    int width_ = -1, height_ = -1;

    struct Kept {
        uint32_t texture;
        uint64_t lastFrame;
        uint32_t revision;  // of the image when it was uploaded
    };
    std::unordered_map<uint64_t, Kept> kept_;  // by image serial
    std::vector<uint32_t> free_;
    uint32_t nextTexture_ = 1;
    uint64_t frame_ = 0;
    std::vector<Vertex> vertices_;
    std::vector<Batch> batches_;
    std::vector<Upload> uploads_;
    std::vector<uint32_t> dropped_;
    std::vector<Vertex> clipA_, clipB_;
};

}  // namespace mv
