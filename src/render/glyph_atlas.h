#pragma once
// Images for the sprite ids of platform/glyphs.h. Character glyphs are rendered from the bold face into
// a cell the size of the sprite's rectangle (digits share one baseline and one width); the pictures
// (star, key, hand, plus) are drawn as anti-aliased vector shapes. Images are white, tinted when
// drawn. All images of one pixel size share one atlas texture, so a row of digits is one draw call;
// an atlas is laid out once per ladder size (sizeBucket) on first use and kept as a coverage image for
// our own rasteriser. Each image is drawn into its place the first time it is asked for: a new size
// costs the few images shown at it, not all of them at once.
#include <array>
#include <map>

#include "render/font.h"
#include "render/raster.h"
#include "render/text_cache.h"

namespace mv {

// The image of a sprite id, `width` x `height` pixels of coverage; empty for ids without an image (or
// a character when the font is missing).
AlphaImage makeGlyphImage(int id, int width, int height, FontSet& fonts);

// Whether a sprite id has an image at all (a character glyph or a picture).
bool hasGlyphImage(int id);

class GlyphAtlas {
  public:
    explicit GlyphAtlas(FontSet& fonts) : fonts_(fonts) {}

    struct Image {
        const CoverageImage* image = nullptr;
        float u0 = 0, v0 = 0, u1 = 0, v1 = 0;  // the inked part of the image in the atlas
        float x0 = 0, y0 = 0, x1 = 1, y1 = 1;  // the same part as fractions of the sprite's rectangle
    };
    // The image of `id` for drawing `pixelHeight` tall; image is null when it has none.
    Image find(int id, float pixelHeight);

  private:
    struct Atlas {
        int size = 0;
        CoverageImage coverage;
        std::array<Image, 64> images{};
        std::array<int, 64> x{}, y{}, w{};  // each image's place and width (0: no image)
        std::array<bool, 64> made{};
    };
    Atlas* atlas(int pixelSize);
    void make(Atlas& atlas, int id);

    FontSet& fonts_;
    std::map<int, Atlas> atlases_;  // bounded by the size ladder
    std::map<int, bool> failed_;
    float lastHeight_ = -1;  // the last height asked for, and its atlas (entries of a std::map stay put)
    Atlas* lastAtlas_ = nullptr;
};

}  // namespace mv
