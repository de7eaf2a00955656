/*
 * Translates one recorded rasteriser command into the flat FrameCommand form, unpacking its colour
 * and resolving its index into the array for its kind. Nothing is copied from the shapes or
 * images, so the result borrows the rasteriser's storage.
 */
#include "render/frame_commands.h"

namespace mv {

FrameCommand FrameCommands::operator[](size_t i) const {
    const Rasteriser::Command& c = raster_.commands_[i];
    FrameCommand f;
    // The packed colour has alpha in the top byte, then red, green and blue: 0x80FF0000 becomes r
    // = 255, g = 0, b = 0, a = 128.
    f.color = {static_cast<uint8_t>(c.color >> 16), static_cast<uint8_t>(c.color >> 8),
               static_cast<uint8_t>(c.color), static_cast<uint8_t>(c.color >> 24)};
    f.row0 = c.row0;
    f.row1 = c.row1;
    f.hash = c.hash;
    f.boxX0 = c.x0;
    f.boxX1 = c.x1;
    // Fields a kind does not set keep their defaults; a polygon's null `texels` tells readers it
    // has no texture coordinates.
    switch (c.kind) {
        case Rasteriser::Kind::Solid:
        case Rasteriser::Kind::Blend:
            f.kind = FrameCommand::Kind::Polygon;
            f.corners = raster_.corners_.data() + c.data;
            f.count = c.corners;
            break;
        case Rasteriser::Kind::Blit: {
            const Rasteriser::BlitData& b = raster_.blits_[c.data];
            f.kind = FrameCommand::Kind::Blit;
            f.image = b.image;
            f.x0 = b.gx0;
            f.y0 = b.gy0;
            f.x1 = b.gx1;
            f.y1 = b.gy1;
            f.u0 = b.u0;
            f.v0 = b.v0;
            f.u1 = b.u1;
            f.v1 = b.v1;
            f.col0 = b.col0;
            f.col1 = b.col1;
            break;
        }
        case Rasteriser::Kind::Textured: {
            const Rasteriser::TexturedData& d = raster_.textured_[c.data];
            f.kind = FrameCommand::Kind::Textured;
            f.image = d.image;
            f.corners = d.corners;
            f.texels = d.texels;
            f.count = 3;
            break;
        }
    }
    return f;
}

}  // namespace mv
