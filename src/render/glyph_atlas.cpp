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
    const float cu = std::clamp(u, u0 + r, u1 - r), cv = std::clamp(v, v0 + r, v1 - r);
    return rect(u, v, u0, v0, u1, v1) && ((u - cu) * (u - cu) + (v - cv) * (v - cv) <= r * r);
}
bool disc(float u, float v, float cu, float cv, float r) {
    return (u - cu) * (u - cu) + (v - cv) * (v - cv) <= r * r;
}

bool star(float u, float v) {
    // Five points, the first straight up; even-odd test against the ten corners.
    constexpr int N = 10;
    float pu[N], pv[N];
    for (int i = 0; i < N; ++i) {
        const float a = -1.5707963f + static_cast<float>(i) * 3.14159265f / 5.0f;
        const float r = (i % 2 == 0) ? 0.49f : 0.2f;
        pu[i] = 0.5f + r * std::cos(a);
        pv[i] = 0.54f + r * std::sin(a);
    }
    bool inside = false;
    for (int i = 0, j = N - 1; i < N; j = i++) {
        if ((pv[i] > v) != (pv[j] > v) && u < (pu[j] - pu[i]) * (v - pv[i]) / (pv[j] - pv[i]) + pu[i])
            inside = !inside;
    }
    return inside;
}

bool key(float u, float v) {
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
    const bool play = du >= 0 && du <= 0.28f && std::fabs(v - 0.5f) <= 0.2f * (1.0f - du / 0.28f);
    return !play;
}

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

AlphaImage pictureImage(bool (*shape)(float, float), int width, int height) {
    AlphaImage s = blankImage(width, height);
    constexpr int SS = 4;  // samples per axis
    for (int y = 0; y < height; ++y) {
        uint8_t* row = s.alpha.data() + static_cast<size_t>(y) * static_cast<size_t>(s.width);
        for (int x = 0; x < width; ++x) {
            int hits = 0;
            for (int sy = 0; sy < SS; ++sy)
                for (int sx = 0; sx < SS; ++sx)
                    hits += shape((static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) / SS) /
                                      static_cast<float>(width),
                                  (static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) / SS) /
                                      static_cast<float>(height));
            row[x] = static_cast<uint8_t>(hits * 255 / (SS * SS));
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
    if (auto shape = pictureShape(id)) return pictureImage(shape, width, height);
    if (const char ch = glyphs::character(id))
        return fonts.renderCell(static_cast<unsigned char>(ch), width, height);
    return {};
}

const GlyphAtlas::Atlas* GlyphAtlas::atlas(int size) {
    if (auto it = atlases_.find(size); it != atlases_.end()) return &it->second;
    if (failed_.count(size)) return nullptr;

    // Shelf packing, two pixels of clear space around every image so filtering does not bleed.
    constexpr int PAD = 2, MAX_WIDTH = 2048;
    struct Cell {
        int id, x, y, w;
    };
    std::vector<Cell> cells;
    int x = PAD, y = PAD, width = 0;
    for (int id = 0; id < glyphs::COUNT; ++id) {
        if (!hasGlyphImage(id)) continue;
        const Sprite sp = glyphs::sprite(id);
        const int w =
            std::max(1, static_cast<int>(std::lround(static_cast<float>(size) * sp.width / sp.height)));
        if (x + w + PAD > MAX_WIDTH) {
            x = PAD;
            y += size + PAD;
        }
        cells.push_back({id, x, y, w});
        x += w + PAD;
        width = std::max(width, x);
    }
    const int height = y + size + PAD;
    AlphaImage sheet = blankImage(width, height);
    Atlas atlas;
    for (const Cell& c : cells) {
        const AlphaImage img = makeGlyphImage(c.id, c.w, size, fonts_);
        if (img.empty()) continue;  // a character without its font: drawn as nothing
        for (int y = 0; y < img.height && c.y + y < sheet.height; ++y)
            std::copy_n(img.alpha.data() + static_cast<size_t>(y) * static_cast<size_t>(img.width),
                        std::min(img.width, sheet.width - c.x),
                        sheet.alpha.data() + static_cast<size_t>(c.y + y) * static_cast<size_t>(sheet.width) +
                            static_cast<size_t>(c.x));
        const InkBox ink = inkBounds(img);
        if (ink.w == 0) continue;  // nothing to draw (a space-like glyph)
        const float fw = static_cast<float>(width), fh = static_cast<float>(height);
        const float cw = static_cast<float>(c.w), ch = static_cast<float>(size);
        atlas.images[static_cast<size_t>(c.id)] = Image{nullptr,
                                                        static_cast<float>(c.x + ink.x) / fw,
                                                        static_cast<float>(c.y + ink.y) / fh,
                                                        static_cast<float>(c.x + ink.x + ink.w) / fw,
                                                        static_cast<float>(c.y + ink.y + ink.h) / fh,
                                                        static_cast<float>(ink.x) / cw,
                                                        static_cast<float>(ink.y) / ch,
                                                        static_cast<float>(ink.x + ink.w) / cw,
                                                        static_cast<float>(ink.y + ink.h) / ch};
    }
    atlas.coverage = CoverageImage(sheet.alpha.data(), sheet.width, sheet.height, sheet.width);
    if (atlas.coverage.empty()) {
        logWarn("Cannot make the glyph images at {} px", size);
        failed_[size] = true;
        return nullptr;
    }
    Atlas& stored = atlases_.emplace(size, std::move(atlas)).first->second;
    for (auto& img : stored.images) {
        if (img.u1 > img.u0) img.image = &stored.coverage;
    }
    return &stored;
}

GlyphAtlas::Image GlyphAtlas::find(int id, float pixelHeight) {
    if (id < 0 || id >= glyphs::COUNT || !hasGlyphImage(id)) return {};
    // The digits of a row of numbers come one after another at the same height.
    if (!(pixelHeight == lastHeight_)) {
        lastAtlas_ = atlas(sizeBucket(pixelHeight));
        lastHeight_ = pixelHeight;
    }
    return lastAtlas_ ? lastAtlas_->images[static_cast<size_t>(id)] : Image{};
}

}  // namespace mv
