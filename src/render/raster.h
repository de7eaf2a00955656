#pragma once
// Our own drawing into 32-bit ARGB pixels, for the offscreen target.
//
// SDL's software renderer spends most of a busy frame on per-triangle set-up and per-pixel calls;
// the board needs only three things, drawn here directly:
//   - convex polygons of one colour (box faces, outlines, panels), opaque or blended;
//   - upright rectangles textured with a coverage image (glyphs, labels), tinted and blended;
//   - any other textured triangle (a label seen at an angle), the slow general case.
// Pixels are covered when their centre lies inside a shape; a centre exactly on an edge belongs to
// the shape on its right or below it (the top-left rule), so shapes that share an edge neither overlap
// nor leave a gap, and a translucent outline made of quads is blended once per pixel.
//
// Shapes are recorded first (their spans are worked out once, clipped to the target) and drawn in
// the order recorded when the frame is rendered, band of rows by band of rows, so that each band
// is cleared, painted over and left while it is still in the cache. A steady frame allocates
// nothing: every buffer keeps its capacity, and blitted pictures are kept while they are shown.
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "render/opening_cache.h"
#include "render/pixels.h"

namespace mv {

// An 8-bit coverage image (the alpha of a white glyph or label). It keeps a one-texel border that
// repeats its edges, so filtered samples next to the edge need no clamping. Every image made from
// pixels has its own serial number, so that what was made from it can be told apart from what was
// made from an image that later lives at the same address.
class CoverageImage {
  public:
    CoverageImage() = default;
    // The alpha channel of `width` x `height` ARGB8888 pixels, rows `pitchBytes` apart.
    CoverageImage(const uint32_t* argb, int width, int height, int pitchBytes);
    // `width` x `height` coverage bytes, rows `pitchBytes` apart.
    CoverageImage(const uint8_t* alpha, int width, int height, int pitchBytes);
    CoverageImage(const CoverageImage&) = default;
    CoverageImage& operator=(const CoverageImage&) = default;
    CoverageImage(CoverageImage&& other) noexcept { *this = std::move(other); }
    CoverageImage& operator=(CoverageImage&& other) noexcept;

    int width() const { return width_; }
    int height() const { return height_; }
    bool empty() const { return width_ <= 0 || height_ <= 0; }
    size_t bytes() const { return texels_.size(); }
    uint64_t serial() const { return serial_; }
    // Row y (-1 to height, the border included); index it from -1 to width.
    const uint8_t* row(int y) const {
        return texels_.data() + static_cast<size_t>(y + 1) * static_cast<size_t>(stride()) + 1;
    }
    uint8_t at(int x, int y) const { return row(y)[x]; }
    // Writes `width` x `height` coverage bytes (rows `pitchBytes` apart) at (x, y), cut at the image's
    // edges, into a part of the image nothing was drawn from yet (an atlas's empty place): what was
    // made from the image stays right and the serial stays; the revision tells copies (a texture)
    // that they are out of date.
    void paste(int x, int y, const uint8_t* alpha, int width, int height, int pitchBytes);
    uint32_t revision() const { return revision_; }

  private:
    template <class CopyRow>
    void fill(int width, int height, CopyRow copyRow);
    int stride() const { return width_ + 2; }
    int width_ = 0, height_ = 0;
    uint64_t serial_ = 0;
    uint32_t revision_ = 0;
    std::vector<uint8_t> texels_;
};

// Where the rasteriser draws: ARGB8888 pixels (alpha in the top byte), rows `pitchBytes` apart (a
// whole number of pixels).
struct PixelTarget {
    uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int pitchBytes = 0;
    // The pixels still hold what the rasteriser last drew into them, untouched since (a buffer of
    // our own; not a texture locked for writing). Only what changed is then drawn again; whoever
    // writes into such pixels otherwise must tell the rasteriser (forgetTarget()).
    bool retained = false;
};

// A colour as one ARGB8888 pixel.
inline uint32_t packArgb(Rgba8 c) {
    return (uint32_t{c.a} << 24) | (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | uint32_t{c.b};
}

class Rasteriser {
  public:
    // Starts recording a frame for a width x height target; drops what the last frame recorded.
    void begin(int width, int height);

    // A polygon, either winding, in pixels with y down. Opaque colours are stored, translucent ones
    // blended. A polygon that is not convex is split as a fan from its first corner (what the
    // triangles 0-1-2, 0-2-3, ... of a quad mean).
    void fillPolygon(const PointF* points, int count, Rgba8 color);
    // The same for a polygon the caller knows to be convex (a face of a box seen from in front),
    // without the check; one that is not may come out wrong, but within its bounding box.
    void fillConvexPolygon(const PointF* points, int count, Rgba8 color);

    // The upright rectangle (x0, y0)-(x1, y1) showing the part (u0, v0)-(u1, v1) of `image`
    // (texture coordinates from 0 to 1), filtered bilinearly; the colour tints it and its alpha
    // scales the coverage. The rectangle is snapped to whole pixels (each edge to the pixel edge
    // nearest to it), and its picture at that size is kept for the next frames, so a glyph drawn at
    // the same size again costs one pass over its pixels. The image must outlive render().
    void blit(float x0, float y0, float x1, float y1, const CoverageImage& image, float u0, float v0,
              float u1, float v1, Rgba8 tint);

    // A textured triangle in any position: texture coordinates interpolated across it, nearest texel.
    void texturedTriangle(const PointF points[3], const PointF uv[3], const CoverageImage& image, Rgba8 tint);

    // Draws what was recorded, in order, over the target's pixels; the target must have the size
    // given to begin(). The second form clears to `clear` first (in the same pass over each band),
    // and starts from the picture of the commands the last frames shared where it can
    // (render/opening_cache.h). Commands are told apart by a hash of everything that decides their
    // pixels (kind, colour, a polygon's corners and the target's size; a blit's picture and place),
    // so the result is the picture the commands draw, pixel for pixel.
    void render(const PixelTarget& target);
    void render(const PixelTarget& target, uint32_t clear);

    size_t commandCount() const { return commands_.size(); }
    // Forgets the commands recorded after the first `count`.
    void truncate(size_t count);
    // Keeps only the commands in `ranges` (first command, count), in the order of the ranges: shapes
    // may be recorded in any order and put in painting order afterwards.
    struct Range {
        uint32_t first, count;
    };
    void reorder(const std::vector<Range>& ranges);
    // Blitted pictures kept from earlier frames (those not drawn for a few frames are dropped).
    size_t keptPictures() const { return kept_.size(); }
    size_t keptBytes() const { return keptBytes_; }
    // Pixels the recorded commands cover (counted on demand, for measurements): stored, blended
    // with one colour, and textured.
    struct Coverage {
        size_t solid = 0, blended = 0, textured = 0, spans = 0;
    };
    Coverage coverage();
    // Shapes recorded from now on cover only the rows [top, bottom) (until the next begin()).
    void clipRows(int top, int bottom);
    void setBandRows(int rows);  // rows per band, for measurements; 0 draws the target in one band
    // Commands of the last render() taken from the kept opening (see render()), not drawn again.
    size_t reusedCommands() const { return reused_; }
    // Pixels of the last render() written from the kept picture (all of them unless the target was
    // retained), for measurements.
    size_t restoredPixels() const { return restored_; }
    // Kept pictures made so far (each one costs a frame's drawing of its commands), for measurements.
    size_t openingsMade() const { return cache_.made(); }
    // The retained target was written by someone else: the next frame draws all of it.
    void forgetTarget() { cache_.forgetTarget(); }
    // The recorded commands are drawn another way (render/frame_commands.h reads them): a blit then
    // keeps no picture of its own at pixel size, and render() must not be called.
    void setRecordOnly(bool on) { recordOnly_ = on; }
    bool recordOnly() const { return recordOnly_; }

    // A rectangle of the target: columns [x0, x1) of rows [y0, y1).
    struct Rect {
        int32_t x0, y0, x1, y1;
    };
    // Where the last render() may have changed the target's pixels, as at most MAX_CHANGED
    // rectangles, top to bottom and apart (one for the whole target when it was drawn whole). None
    // when the frame's commands are those of the frame a retained target still shows: it was left as
    // it is. Whoever shows the target elsewhere (a texture) need copy only these.
    const std::vector<Rect>& changed() const { return changed_; }
    static constexpr size_t MAX_CHANGED = 8;

  private:
    friend class FrameCommands;
    enum class Kind : uint8_t { Solid, Blend, Blit, Textured };
    struct Span {
        int32_t x0, x1;  // pixels [x0, x1) of one row
    };
    struct Command {
        Kind kind;
        int32_t row0, row1;  // rows [row0, row1)
        uint32_t color;      // ARGB
        uint32_t first;      // Solid, Blend, Textured: the span of row0 (once worked out)
        uint32_t data;       // Blit: its entry in blits_; Textured: in textured_; Solid, Blend: its
                             // first corner in corners_
        // Everything that decides the command's pixels, hashed (a polygon's corners and colour; a
        // blit's picture and place), and columns [x0, x1) holding all it covers.
        uint64_t hash = 0;
        int32_t x0 = 0, x1 = 0;
        // A polygon's spans are worked out only when it is drawn: most of a frame comes from the
        // kept picture.
        uint8_t corners = 0;
        bool ready = true;
    };
    // A blit's coverage at pixel size, one byte per pixel: a picture kept across frames, or one
    // made in scratch_ this frame when it is too big to keep.
    struct BlitData {
        const uint8_t* kept;  // the pixel (col0, row0); null: at scratch_[scratch]
        size_t scratch;
        int32_t stride;
        int32_t col0, col1;  // pixels [col0, col1) of every row
        uint64_t picture;    // the kept picture's serial (0 for one made this frame)
        size_t offset;       // of `kept` in the kept picture
        // What it shows: the part (u0, v0)-(u1, v1) of `image` over the rectangle snapped to pixels.
        const CoverageImage* image;
        float u0, v0, u1, v1;
        int32_t gx0, gy0, gx1, gy1;
    };
    struct TexturedData {
        const CoverageImage* image;
        double ua, ub, uc, va, vb, vc;  // texel = a * x + b * y + c at a pixel centre (x + .5, y + .5)
        PointF corners[3], texels[3];   // the triangle in pixels and in texels
    };
    struct PictureKey {
        uint64_t image;
        float u0, v0, u1, v1;
        int32_t width, height;
        bool operator==(const PictureKey& o) const {
            return image == o.image && u0 == o.u0 && v0 == o.v0 && u1 == o.u1 && v1 == o.v1 &&
                   width == o.width && height == o.height;
        }
    };
    struct PictureHash {
        size_t operator()(const PictureKey& k) const;
    };
    struct Picture {
        std::vector<uint8_t> cover;  // width x height
        uint64_t lastFrame;
        uint64_t serial;  // never reused: a picture's pixels never change
    };

    // Works out the clipped spans of a convex polygon, within the rows [row0, row1) given; false when
    // it covers no pixel centre.
    bool addSpans(const PointF* p, int n, int32_t& row0, int32_t& row1, uint32_t& first);
    // The rows a convex polygon covers; false when it covers no pixel centre's row and column.
    bool spanRows(const PointF* p, int n, int32_t& row0, int32_t& row1) const;
    // Works out the spans of the commands with select[i] == selected (all, without `select`).
    void prepare(const uint8_t* select, uint8_t selected);
    void fillConvex(const PointF* p, int n, Rgba8 color);
    void texturedConvex(const PointF p[3], const PointF uv[3], const CoverageImage& image, Rgba8 tint);
    void resample(const CoverageImage& image, float u0, float v0, float u1, float v1, int32_t gw, int32_t gh,
                  int32_t i0, int32_t j0, int32_t w, int32_t h, uint8_t* out);
    // Draws the commands (those with select[i] == selected, or all without `select`) over each band,
    // which is first cleared to `clear` or copied from `base` (rows of `width_` pixels), when given.
    // With `base`, only the tiles marked in `restore` (all, when null) are copied.
    // With `bands`, only the bands marked there are drawn.
    void renderBands(const PixelTarget& target, const uint32_t* clear, const uint8_t* select,
                     uint8_t selected, const uint32_t* base, const uint8_t* restore,
                     const uint8_t* bands = nullptr);
    // Tells the cache the hash and box of every command.
    void describeCommands();
    // The hash and columns of a polygon's command.
    void describePolygon(Command& c, const PointF* p, int n) const;
    void drawRows(const Command& c, const PixelTarget& t, int32_t r0, int32_t r1) const;
    void drawBlit(const Command& c, const PixelTarget& t, int32_t r0, int32_t r1) const;
    void drawTextured(const Command& c, const PixelTarget& t, int32_t r0, int32_t r1) const;
    // changed_ from the tiles written (as the cache lays them out); null: the whole target.
    void noteChanged(const uint8_t* tiles);

    int width_ = 0, height_ = 0;
    int32_t clipTop_ = 0, clipBottom_ = 0;
    int bandRows_ = 64;
    std::vector<Command> commands_;
    std::vector<Command> reordered_;
    std::vector<Span> spans_;
    std::vector<PointF> corners_;
    std::vector<BlitData> blits_;
    std::vector<TexturedData> textured_;
    static constexpr int64_t KEEP_LIMIT = 256 * 256;  // pixels of a picture worth keeping
    static constexpr uint64_t KEEP_FRAMES = 8;        // frames a picture is kept without being drawn
    static constexpr size_t KEEP_BYTES = 8u << 20;    // all kept pictures together, at most
    std::vector<uint8_t> scratch_;
    std::vector<uint32_t> taps_;  // per pixel column of a picture being made: texel << 8 | weight
    std::unordered_map<PictureKey, Picture, PictureHash> kept_;
    size_t keptBytes_ = 0;
    uint64_t frame_ = 0;
    std::vector<uint32_t> binStart_;  // per band: its commands in binItems_
    std::vector<uint32_t> binItems_;
    uint64_t pictureSerial_ = 0;

    OpeningCache cache_;
    std::vector<Rect> changed_;
    size_t reused_ = 0;
    size_t restored_ = 0;
    bool recordOnly_ = false;
};

}  // namespace mv
