/*
 * Produces coverage images for sprite ids and packs them into one sheet per pixel size, filled on
 * demand. The pictures are inside-or-outside tests on a unit square, which pictureImage samples
 * into anti-aliased pixels; characters are rendered by the FontSet. A request goes through find(),
 * which picks the sheet for the wanted height; atlas() reserves a place there for each id that has
 * an image, and make() draws the image into that place when it is first asked for. These steps
 * update the sheets and the remembered last height without a lock, so calls on one GlyphAtlas must
 * not overlap.
 */
#include "render/glyph_atlas.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/glyphs.h"
#include "platform/log.h"

namespace mv {

namespace {

// Shapes in unit coordinates: u to the right, v downwards, both in [0, 1].
float segmentDistance(float u, float v, float au, float av, float bu, float bv) {
    const float du = bu - au, dv = bv - av;
    const float len2 = du * du + dv * dv;
    // t is where the point projects onto the segment, 0 at a and 1 at b. A segment of no length
    // keeps t at 0, which avoids dividing by zero and gives the distance to a.
    float t = len2 > 0 ? ((u - au) * du + (v - av) * dv) / len2 : 0;
    t = std::clamp(t, 0.0f, 1.0f);
    const float eu = u - (au + t * du), ev = v - (av + t * dv);
    return std::sqrt(eu * eu + ev * ev);
}
bool capsule(float u, float v, float au, float av, float bu, float bv, float r) {
    return segmentDistance(u, v, au, av, bu, bv) <= r;
}
bool rect(float u, float v, float u0, float v0, float u1, float v1) {
    return u >= u0 && u <= u1 && v >= v0 && v <= v1;
}
bool roundedRect(float u, float v, float u0, float v0, float u1, float v1, float r) {
    // (cu, cv) is the nearest point of the rectangle shrunk by r, so the distance test only cuts
    // in at the corners. Each side must be at least 2r long, or the clamp's lower bound would
    // exceed its upper one.
    const float cu = std::clamp(u, u0 + r, u1 - r), cv = std::clamp(v, v0 + r, v1 - r);
    return rect(u, v, u0, v0, u1, v1) && ((u - cu) * (u - cu) + (v - cv) * (v - cv) <= r * r);
}
bool disc(float u, float v, float cu, float cv, float r) {
    return (u - cu) * (u - cu) + (v - cv) * (v - cv) <= r * r;
}

bool star(float u, float v) {
    // Five points, the first straight up; even-odd test against the ten corners.
    constexpr int N = 10;
    struct Corners {
        float u[N], v[N];
    };
    static const Corners corners = [] {
        Corners c;
        for (int i = 0; i < N; ++i) {
            // Corners lie 36 degrees apart starting at -90; as v runs downwards, corner 0 lands at
            // the top, at v = 0.54 - 0.49 = 0.05.
            const float a = -1.5707963f + static_cast<float>(i) * 3.14159265f / 5.0f;
            const float r = (i % 2 == 0) ? 0.49f : 0.2f;
            c.u[i] = 0.5f + r * std::cos(a);
            c.v[i] = 0.54f + r * std::sin(a);
        }
        return c;
    }();
    const float* pu = corners.u;
    const float* pv = corners.v;
    bool inside = false;
    for (int i = 0, j = N - 1; i < N; j = i++) {
        // An edge counts only when its ends lie on different sides of v, so the division never
        // meets a zero height; each crossing to the right of the point flips the result.
        if ((pv[i] > v) != (pv[j] > v) && u < (pu[j] - pu[i]) * (v - pv[i]) / (pv[j] - pv[i]) + pu[i])
            inside = !inside;
    }
    return inside;
}

bool key(float u, float v) {
    // The parts overlap slightly so that no gap shows between them: the ring reaches u 0.49 while
    // the shaft starts at 0.44, and the teeth start at v 0.55, inside the shaft's lower edge at
    // 0.56.
    const bool ring = disc(u, v, 0.29f, 0.5f, 0.2f) && !disc(u, v, 0.29f, 0.5f, 0.085f);
    const bool shaft = rect(u, v, 0.44f, 0.44f, 0.93f, 0.56f);
    const bool teeth = rect(u, v, 0.71f, 0.55f, 0.79f, 0.7f) || rect(u, v, 0.84f, 0.55f, 0.93f, 0.75f);
    return ring || shaft || teeth;
}

bool hand(float u, float v) {
    // A hand pointing up with its index finger, as the tutorial's pointer.
    return capsule(u, v, 0.42f, 0.13f, 0.42f, 0.58f, 0.075f) ||
           capsule(u, v, 0.56f, 0.47f, 0.56f, 0.62f, 0.07f) ||
           capsule(u, v, 0.685f, 0.51f, 0.685f, 0.64f, 0.065f) ||
           capsule(u, v, 0.8f, 0.56f, 0.8f, 0.67f, 0.055f) ||
           roundedRect(u, v, 0.35f, 0.56f, 0.855f, 0.9f, 0.11f) ||
           capsule(u, v, 0.37f, 0.72f, 0.2f, 0.55f, 0.07f) || rect(u, v, 0.43f, 0.88f, 0.79f, 0.98f);
}

bool plusIcon(float u, float v) {
    return capsule(u, v, 0.18f, 0.5f, 0.82f, 0.5f, 0.12f) || capsule(u, v, 0.5f, 0.18f, 0.5f, 0.82f, 0.12f);
}

bool videoIcon(float u, float v) {
    // A rounded screen with a play triangle cut out of it.
    if (!roundedRect(u, v, 0.06f, 0.18f, 0.94f, 0.82f, 0.12f)) return false;
    const float du = u - 0.4f;  // the triangle points right, from u 0.4 to 0.68
    // The half-height shrinks linearly from 0.2 at the left edge to 0 at the tip: at u 0.54, du is
    // 0.14 and v from 0.4 to 0.6 is cut out.
    const bool play = du >= 0 && du <= 0.28f && std::fabs(v - 0.5f) <= 0.2f * (1.0f - du / 0.28f);
    return !play;
}

// Null means the id is not a picture; hasGlyphImage and makeGlyphImage both rely on that, so a new
// picture needs its case here.
bool (*pictureShape(int id))(float, float) {
    switch (id) {
        case glyphs::STAR_ICON:
            return star;
        case glyphs::KEY_ICON:
            return key;
        case glyphs::HAND_ICON:
            return hand;
        case glyphs::PLUS_ICON:
            return plusIcon;
        case glyphs::VIDEO_ICON:
            return videoIcon;
        default:
            return nullptr;
    }
}

AlphaImage blankImage(int width, int height) {
    AlphaImage img;
    img.width = std::max(width, 1);
    img.height = std::max(height, 1);
    img.alpha.assign(static_cast<size_t>(img.width) * static_cast<size_t>(img.height), 0);
    return img;
}

// Expects a positive width and height, which makeGlyphImage checks first: blankImage would raise a
// zero to 1, but the divisions here use the sizes as given.
AlphaImage pictureImage(bool (*shape)(float, float), int width, int height) {
    AlphaImage s = blankImage(width, height);
    constexpr int SS = 4;  // samples per axis
    const float fw = static_cast<float>(width), fh = static_cast<float>(height);
    const auto supersampled = [&](int x, int y) {
        int hits = 0;
        for (int sy = 0; sy < SS; ++sy)
            for (int sx = 0; sx < SS; ++sx)
                hits += shape((static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) / SS) / fw,
                              (static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) / SS) / fh);
        // 16 samples scale to the full range: 8 hits give 127, 16 give 255.
        return static_cast<uint8_t>(hits * 255 / (SS * SS));
    };
    // From about 24 pixels on, the shapes' parts are wider than a pixel: a pixel whose corners and
    // centre are all inside (or all outside) is taken as wholly so, and only the pixels the outline
    // crosses are sampled finely.
    if (width < 24 || height < 24) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                s.alpha[static_cast<size_t>(y) * static_cast<size_t>(s.width) + static_cast<size_t>(x)] =
                    supersampled(x, y);
        return s;
    }
    // Neighbouring pixels share corners, so the grid has one more column and row than the image. A
    // plain pixel then costs about two shape tests instead of 16.
    const size_t cw = static_cast<size_t>(width) + 1;
    std::vector<uint8_t> corner(cw * (static_cast<size_t>(height) + 1));
    for (int y = 0; y <= height; ++y)
        for (int x = 0; x <= width; ++x)
            corner[static_cast<size_t>(y) * cw + static_cast<size_t>(x)] =
                shape(static_cast<float>(x) / fw, static_cast<float>(y) / fh);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = s.alpha.data() + static_cast<size_t>(y) * static_cast<size_t>(s.width);
        const uint8_t* top = corner.data() + static_cast<size_t>(y) * cw;
        const uint8_t* bottom = top + cw;
        for (int x = 0; x < width; ++x) {
            const auto k = static_cast<size_t>(x);
            const uint8_t c = top[k];
            const bool same =
                top[k + 1] == c && bottom[k] == c && bottom[k + 1] == c &&
                shape((static_cast<float>(x) + 0.5f) / fw, (static_cast<float>(y) + 0.5f) / fh) == (c != 0);
            row[x] = same ? (c ? 255 : 0) : supersampled(x, y);
        }
    }
    return s;
}

}  // namespace

bool hasGlyphImage(int id) {
    return glyphs::character(id) != 0 || pictureShape(id) != nullptr;
}

AlphaImage makeGlyphImage(int id, int width, int height, FontSet& fonts) {
    if (width <= 0 || height <= 0) return {};
    // Pictures are looked up first, so an id with both a picture and a character gets the picture.
    if (auto shape = pictureShape(id)) return pictureImage(shape, width, height);
    // The cast keeps character codes above 127 from turning negative where char is signed.
    if (const char ch = glyphs::character(id))
        return fonts.renderCell(static_cast<unsigned char>(ch), width, height);
    return {};
}

GlyphAtlas::Atlas* GlyphAtlas::atlas(int size) {
    if (auto it = atlases_.find(size); it != atlases_.end()) return &it->second;
    // A size that failed once is not tried again, so its warning is logged once and not on each
    // draw.
    if (failed_.count(size)) return nullptr;

    // Shelf packing, two pixels of clear space around every image so filtering does not bleed.
    constexpr int PAD = 2, MAX_WIDTH = 2048;
    Atlas atlas;
    atlas.size = size;
    int x = PAD, y = PAD, width = 0;
    for (int id = 0; id < glyphs::COUNT; ++id) {
        if (!hasGlyphImage(id)) continue;
        const Sprite sp = glyphs::sprite(id);
        // The width follows the sprite's proportions at this height: a 30 x 50 sprite at size 40
        // gets 24 pixels, and a very narrow one still gets 1.
        const int w =
            std::max(1, static_cast<int>(std::lround(static_cast<float>(size) * sp.width / sp.height)));
        if (x + w + PAD > MAX_WIDTH) {
            x = PAD;
            y += size + PAD;
        }
        // The id indexes the 64-entry arrays of Atlas directly, so glyphs::COUNT must not exceed
        // 64.
        const auto k = static_cast<size_t>(id);
        atlas.x[k] = x;
        atlas.y[k] = y;
        atlas.w[k] = w;
        x += w + PAD;
        // x already includes the padding after the image: two images 24 wide start at 2 and 28 and
        // leave the sheet 54 wide.
        width = std::max(width, x);
    }
    const int height = y + size + PAD;
    const AlphaImage sheet = blankImage(width, height);
    atlas.coverage = CoverageImage(sheet.alpha.data(), sheet.width, sheet.height, sheet.width);
    if (atlas.coverage.empty()) {
        logWarn("Cannot make the glyph images at {} px", size);
        failed_[size] = true;
        return nullptr;
    }
    return &atlases_.emplace(size, std::move(atlas)).first->second;
}

void GlyphAtlas::make(Atlas& atlas, int id) {
    const auto k = static_cast<size_t>(id);
    // Set before anything can fail, so an image that turns out empty is not rendered again on each
    // request; its entry keeps the null image.
    atlas.made[k] = true;
    if (atlas.w[k] == 0) return;
    const int size = atlas.size;
    const AlphaImage img = makeGlyphImage(id, atlas.w[k], size, fonts_);
    if (img.empty()) return;  // a character without its font: drawn as nothing
    const InkBox ink = inkBounds(img);
    if (ink.w == 0) return;  // nothing to draw (a space-like glyph)
    atlas.coverage.paste(atlas.x[k], atlas.y[k], img.alpha.data(), img.width, img.height, img.width);
    const float fw = static_cast<float>(atlas.coverage.width()),
                fh = static_cast<float>(atlas.coverage.height());
    const float cx = static_cast<float>(atlas.x[k]), cy = static_cast<float>(atlas.y[k]);
    const float cw = static_cast<float>(atlas.w[k]), ch = static_cast<float>(size);
    // Holds the address of this atlas's coverage, so make() may only run on an atlas already in
    // its final place in atlases_. With ink from 3 to 21 in a cell 24 wide placed at 100 in a
    // sheet 512 wide, u runs from 103/512 to 121/512 and x from 0.125 to 0.875.
    atlas.images[k] = Image{&atlas.coverage,
                            (cx + static_cast<float>(ink.x)) / fw,
                            (cy + static_cast<float>(ink.y)) / fh,
                            (cx + static_cast<float>(ink.x + ink.w)) / fw,
                            (cy + static_cast<float>(ink.y + ink.h)) / fh,
                            static_cast<float>(ink.x) / cw,
                            static_cast<float>(ink.y) / ch,
                            static_cast<float>(ink.x + ink.w) / cw,
                            static_cast<float>(ink.y + ink.h) / ch};
}

GlyphAtlas::Image GlyphAtlas::find(int id, float pixelHeight) {
    if (id < 0 || id >= glyphs::COUNT || !hasGlyphImage(id)) return {};
    // The digits of a row of numbers come one after another at the same height.
    if (!(pixelHeight == lastHeight_)) {
        // A null result is remembered too, so repeated requests at a height whose atlas failed
        // return empty without another look-up.
        lastAtlas_ = atlas(sizeBucket(pixelHeight));
        lastHeight_ = pixelHeight;
    }
    if (!lastAtlas_) return {};
    if (!lastAtlas_->made[static_cast<size_t>(id)]) make(*lastAtlas_, id);
    return lastAtlas_->images[static_cast<size_t>(id)];
}

}  // namespace mv
