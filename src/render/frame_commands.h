#pragma once
// What a Rasteriser recorded for a frame, read back command by command in painting order, for
// drawing the frame another way (a GPU). Nothing here changes the recording.
#include <cstddef>
#include <cstdint>

#include "render/pixels.h"
#include "render/raster.h"

namespace mv {

struct FrameCommand {
    enum class Kind : uint8_t {
        Polygon,   // a convex polygon of one colour
        Blit,      // an upright rectangle of a coverage image, tinted
        Textured,  // a triangle textured with a coverage image, nearest texel, tinted
    };
    Kind kind = Kind::Polygon;
    Rgba8 color{};  // the fill or the tint; alpha below 255 blends
    // The rows [row0, row1) the command may cover: what the clip left of it.
    int32_t row0 = 0, row1 = 0;
    // Polygon and Textured: the corners in pixels, y down.
    const PointF* corners = nullptr;
    int count = 0;
    // Textured: the texel coordinates at the corners (the image's width and height at 1, 1).
    const PointF* texels = nullptr;
    // Blit and Textured: the image, alive until the next frame is recorded.
    const CoverageImage* image = nullptr;
    // Blit: the rectangle snapped to whole pixels, the part of the image stretched across it, and
    // the columns [col0, col1) of it on the target (with rows [row0, row1)).
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    int32_t col0 = 0, col1 = 0;
    // Everything that decides its pixels, hashed (equal for the same shape in another frame, unless
    // it is a textured triangle), and the columns [boxX0, boxX1) holding all it covers.
    uint64_t hash = 0;
    int32_t boxX0 = 0, boxX1 = 0;
};

class FrameCommands {
  public:
    explicit FrameCommands(const Rasteriser& raster) : raster_(raster) {}
    int width() const { return raster_.width_; }
    int height() const { return raster_.height_; }
    size_t size() const { return raster_.commands_.size(); }
    FrameCommand operator[](size_t i) const;

  private:
    const Rasteriser& raster_;
};

}  // namespace mv
