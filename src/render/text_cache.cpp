#include "render/text_cache.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "platform/log.h"

namespace mv {

SDL_Rect inkBounds(SDL_Surface* s) {
    if (!s || s->format->BytesPerPixel != 4) return {0, 0, s ? s->w : 0, s ? s->h : 0};
    const uint32_t mask = s->format->Amask;
    int x0 = s->w, y0 = s->h, x1 = -1, y1 = -1;
    SDL_LockSurface(s);
    for (int y = 0; y < s->h; ++y) {
        const auto* row =
            reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(s->pixels) + y * s->pitch);
        for (int x = 0; x < s->w; ++x) {
            if (!(row[x] & mask)) continue;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = y;
        }
    }
    SDL_UnlockSurface(s);
    if (x1 < 0) return {0, 0, 0, 0};
    return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

int sizeBucket(float pixels) {
    if (!(pixels > MIN_PIXEL_SIZE)) return MIN_PIXEL_SIZE;  // also catches NaN
    if (pixels >= MAX_PIXEL_SIZE) return MAX_PIXEL_SIZE;
    // Quarter octaves from 8 px, rounded up: 8, 10, 12, 14, 16, 20, 23, 27, 32, ...
    const float steps = std::ceil(4.0f * std::log2(pixels / 1.02f / MIN_PIXEL_SIZE));
    const float size = std::ceil(MIN_PIXEL_SIZE * std::exp2(std::max(steps, 0.0f) / 4.0f) - 1e-3f);
    return std::clamp(static_cast<int>(size), MIN_PIXEL_SIZE, MAX_PIXEL_SIZE);
}

namespace {
constexpr const char* FONT_FILES[2] = {"DejaVuSans-Bold.ttf", "DejaVuSans.ttf"};
constexpr size_t MAX_OPEN_FONTS = 12;
}  // namespace

FontSet::FontSet(std::string fontDir) : dir_(std::move(fontDir)) {}

const std::vector<uint8_t>* FontSet::data(int font) {
    const int f = (font == 1) ? 1 : 0;
    if (!tried_[f]) {
        tried_[f] = true;
        // The display face is a build setting of its own; another font folder (a test's) means its
        // own files.
        const std::string path =
            f == 0 && dir_ == MV_FONT_DIR ? std::string(MV_FONT_BOLD) : dir_ + "/" + FONT_FILES[f];
        std::ifstream in(path, std::ios::binary);
        if (in) files_[f].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (files_[f].empty()) logWarn("Font not found: {}", path);
    }
    return files_[f].empty() ? nullptr : &files_[f];
}

bool FontSet::available(int font) {
    return data(font) != nullptr;
}

TTF_Font* FontSet::get(int font, int pixelSize) {
    const int f = (font == 1) ? 1 : 0;
    for (auto it = open_.begin(); it != open_.end(); ++it) {
        if (it->font == f && it->size == pixelSize) {
            if (it != open_.begin()) open_.splice(open_.begin(), open_, it);
            return open_.front().handle.get();
        }
    }
    const std::vector<uint8_t>* bytes = data(f);
    if (!bytes || !TTF_WasInit()) return nullptr;
    SDL_RWops* rw = SDL_RWFromConstMem(bytes->data(), static_cast<int>(bytes->size()));
    FontPtr handle(TTF_OpenFontRW(rw, 1, pixelSize));
    if (!handle) {
        logWarn("Cannot open font {} at {} px: {}", FONT_FILES[f], pixelSize, TTF_GetError());
        return nullptr;
    }
    TTF_SetFontWrappedAlign(handle.get(), TTF_WRAPPED_ALIGN_CENTER);
    open_.push_front(Open{f, pixelSize, std::move(handle)});
    if (open_.size() > MAX_OPEN_FONTS) open_.pop_back();
    return open_.front().handle.get();
}

TextCache::TextCache(SDL_Renderer* renderer, FontSet& fonts, size_t maxEntries, size_t maxBytes)
    : renderer_(renderer), fonts_(fonts), maxEntries_(std::max<size_t>(maxEntries, 1)), maxBytes_(maxBytes) {}

TextCache::~TextCache() {
    clear();
}

void TextCache::clear() {
    index_.clear();
    entries_.clear();
    bytes_ = 0;
}

void TextCache::setLimits(size_t maxEntries, size_t maxBytes) {
    maxEntries_ = std::max<size_t>(maxEntries, 1);
    maxBytes_ = maxBytes;
    evict();
}

void TextCache::evict() {
    // The newest entry always stays, even if it alone is over the byte budget.
    while (entries_.size() > 1 && (entries_.size() > maxEntries_ || bytes_ > maxBytes_)) {
        Entry& last = entries_.back();
        bytes_ -= last.bytes;
        index_.erase(last.key);
        entries_.pop_back();
    }
}

int TextCache::measure(std::string_view text, int font, float pixels) {
    if (text.empty()) return 0;
    TTF_Font* ttf = fonts_.get(font == 1 ? 1 : 0, sizeBucket(pixels));
    if (!ttf) return 0;
    int w = 0, h = 0;
    const std::string str(text);
    if (TTF_SizeUTF8(ttf, str.c_str(), &w, &h) != 0) return 0;
    return w;
}

const TextTexture* TextCache::get(std::string_view text, int font, float pixels) {
    if (text.empty()) return nullptr;
    const int f = (font == 1) ? 1 : 0;
    const int size = sizeBucket(pixels);
    if (auto it = index_.find(KeyView{text, f, size}); it != index_.end()) {
        if (it->second != entries_.begin()) entries_.splice(entries_.begin(), entries_, it->second);
        return &entries_.front().tex;
    }
    TTF_Font* ttf = fonts_.get(f, size);
    if (!ttf) return nullptr;
    const std::string str(text);
    const SDL_Color white{255, 255, 255, 255};
    SurfacePtr surface(str.find('\n') == std::string::npos
                           ? TTF_RenderUTF8_Blended(ttf, str.c_str(), white)
                           : TTF_RenderUTF8_Blended_Wrapped(ttf, str.c_str(), white, 0));
    if (!surface) return nullptr;
    if (surface->format->format != SDL_PIXELFORMAT_ARGB8888)
        surface.reset(SDL_ConvertSurfaceFormat(surface.get(), SDL_PIXELFORMAT_ARGB8888, 0));
    if (!surface) return nullptr;
    SDL_Rect ink = inkBounds(surface.get());
    if (ink.w == 0) ink = {0, 0, 1, 1};  // only spaces: keep a clear pixel so the label still exists
    TexturePtr texture;
    CoverageImage coverage;
    size_t bytes = static_cast<size_t>(ink.w) * static_cast<size_t>(ink.h) * 4;
    if (renderer_) {
        SurfacePtr cropped(SDL_CreateRGBSurfaceWithFormat(0, ink.w, ink.h, 32, SDL_PIXELFORMAT_ARGB8888));
        if (!cropped) return nullptr;
        SDL_SetSurfaceBlendMode(surface.get(), SDL_BLENDMODE_NONE);
        SDL_BlitSurface(surface.get(), &ink, cropped.get(), nullptr);
        texture.reset(SDL_CreateTextureFromSurface(renderer_, cropped.get()));
        if (!texture) return nullptr;
        SDL_SetTextureBlendMode(texture.get(), SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(texture.get(), SDL_ScaleModeLinear);
    } else {
        SDL_LockSurface(surface.get());
        const auto* inked = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(surface->pixels) +
                                                              ink.y * surface->pitch) +
                            ink.x;
        coverage = CoverageImage(inked, ink.w, ink.h, surface->pitch);
        SDL_UnlockSurface(surface.get());
        bytes = coverage.bytes();
    }
    ++renders_;

    const float fw = static_cast<float>(surface->w), fh = static_cast<float>(surface->h);
    const TextTexture tex{texture.get(),
                          nullptr,
                          surface->w,
                          surface->h,
                          size,
                          static_cast<float>(ink.x) / fw,
                          static_cast<float>(ink.y) / fh,
                          static_cast<float>(ink.x + ink.w) / fw,
                          static_cast<float>(ink.y + ink.h) / fh};
    Entry e{Key{str, f, size}, tex, std::move(texture), std::move(coverage), bytes};
    bytes_ += e.bytes;
    entries_.push_front(std::move(e));
    Entry& stored = entries_.front();
    if (!renderer_) stored.tex.image = &stored.coverage;
    index_.emplace(stored.key, entries_.begin());
    evict();
    return &entries_.front().tex;
}

}  // namespace mv
