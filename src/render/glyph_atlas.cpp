#include "render/glyph_atlas.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/log.h"
#include "scene/glyphs.h"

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
        default:
            return nullptr;
    }
}

SurfacePtr blankImage(int width, int height) {
    SurfacePtr s(SDL_CreateRGBSurfaceWithFormat(0, std::max(width, 1), std::max(height, 1), 32,
                                                SDL_PIXELFORMAT_ARGB8888));
    if (s) SDL_FillRect(s.get(), nullptr, 0x00FFFFFFu);  // transparent white: no dark fringes when filtered
    return s;
}

SurfacePtr pictureImage(bool (*shape)(float, float), int width, int height) {
    SurfacePtr s = blankImage(width, height);
    if (!s) return s;
    constexpr int SS = 4;  // samples per axis
    SDL_LockSurface(s.get());
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch);
        for (int x = 0; x < width; ++x) {
            int hits = 0;
            for (int sy = 0; sy < SS; ++sy)
                for (int sx = 0; sx < SS; ++sx)
                    hits += shape((static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) / SS) /
                                      static_cast<float>(width),
                                  (static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) / SS) /
                                      static_cast<float>(height));
            const uint32_t a = static_cast<uint32_t>(hits * 255 / (SS * SS));
            row[x] = (a << 24) | 0x00FFFFFFu;
        }
    }
    SDL_UnlockSurface(s.get());
    return s;
}

SurfacePtr characterImage(char ch, int width, int height, FontSet& fonts) {
    TTF_Font* font = fonts.get(0, height);
    if (!font) return nullptr;
    SurfacePtr cell = blankImage(width, height);
    if (!cell) return cell;
    SurfacePtr glyph(TTF_RenderGlyph32_Blended(font, static_cast<Uint32>(ch), SDL_Color{255, 255, 255, 255}));
    if (!glyph) return cell;
    // One baseline for every character: the digits' band is centred in the cell.
    int minx = 0, maxx = 0, miny = 0, maxy = 0, advance = 0;
    TTF_GlyphMetrics32(font, '0', &minx, &maxx, &miny, &maxy, &advance);
    const int baseline = (height + maxy) / 2;
    SDL_Rect dst{(width - glyph->w) / 2, baseline - TTF_FontAscent(font), glyph->w, glyph->h};
    SDL_SetSurfaceBlendMode(glyph.get(), SDL_BLENDMODE_NONE);  // copy the coverage as it is
    SDL_BlitSurface(glyph.get(), nullptr, cell.get(), &dst);
    return cell;
}

}  // namespace

bool hasGlyphImage(int id) {
    return glyphs::character(id) != 0 || pictureShape(id) != nullptr;
}

SurfacePtr makeGlyphImage(int id, int width, int height, FontSet& fonts) {
    if (width <= 0 || height <= 0) return nullptr;
    if (auto shape = pictureShape(id)) return pictureImage(shape, width, height);
    if (const char ch = glyphs::character(id)) return characterImage(ch, width, height, fonts);
    return nullptr;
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
    SurfacePtr sheet = blankImage(width, height);
    bool ok = sheet != nullptr;
    Atlas atlas;
    for (const Cell& c : cells) {
        if (!ok) break;
        SurfacePtr img = makeGlyphImage(c.id, c.w, size, fonts_);
        if (!img) continue;  // a character without its font: drawn as nothing
        SDL_SetSurfaceBlendMode(img.get(), SDL_BLENDMODE_NONE);
        SDL_Rect dst{c.x, c.y, c.w, size};
        SDL_BlitSurface(img.get(), nullptr, sheet.get(), &dst);
        const SDL_Rect ink = inkBounds(img.get());
        if (ink.w == 0) continue;  // nothing to draw (a space-like glyph)
        const float fw = static_cast<float>(width), fh = static_cast<float>(height);
        const float cw = static_cast<float>(c.w), ch = static_cast<float>(size);
        atlas.images[static_cast<size_t>(c.id)] = Image{nullptr,
                                                        nullptr,
                                                        static_cast<float>(c.x + ink.x) / fw,
                                                        static_cast<float>(c.y + ink.y) / fh,
                                                        static_cast<float>(c.x + ink.x + ink.w) / fw,
                                                        static_cast<float>(c.y + ink.y + ink.h) / fh,
                                                        static_cast<float>(ink.x) / cw,
                                                        static_cast<float>(ink.y) / ch,
                                                        static_cast<float>(ink.x + ink.w) / cw,
                                                        static_cast<float>(ink.y + ink.h) / ch};
    }
    if (ok && renderer_) {
        atlas.texture.reset(SDL_CreateTextureFromSurface(renderer_, sheet.get()));
        ok = atlas.texture != nullptr;
    }
    if (!ok) {
        logWarn("Cannot make the glyph images at {} px: {}", size, SDL_GetError());
        failed_[size] = true;
        return nullptr;
    }
    if (renderer_) {
        SDL_SetTextureBlendMode(atlas.texture.get(), SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(atlas.texture.get(), SDL_ScaleModeLinear);
    } else {
        SDL_LockSurface(sheet.get());
        atlas.coverage =
            CoverageImage(static_cast<const uint32_t*>(sheet->pixels), sheet->w, sheet->h, sheet->pitch);
        SDL_UnlockSurface(sheet.get());
    }
    Atlas& stored = atlases_.emplace(size, std::move(atlas)).first->second;
    for (auto& img : stored.images) {
        if (!(img.u1 > img.u0)) continue;
        img.texture = stored.texture.get();
        if (!renderer_) img.image = &stored.coverage;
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
