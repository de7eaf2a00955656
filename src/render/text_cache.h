#pragma once
// Fonts and the textures of text labels.
//
// Labels are rendered once in white and tinted when drawn, so a colour change (a blinking label)
// costs nothing. Sizes are rounded up to a short ladder of pixel sizes (steps of about 19 %) and the
// texture is scaled to the exact size when drawn, so a label whose size is being tweened does not
// render a new image every frame. The cache is a bounded LRU: nothing grows without bound. Labels are
// kept as coverage images for our own rasteriser.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "render/font.h"
#include "render/raster.h"

namespace mv {

// The pixel size a label or glyph of `pixels` is rendered at: the smallest ladder step at or above it
// (within 2 %), clamped to [MIN_PIXEL_SIZE, MAX_PIXEL_SIZE].
int sizeBucket(float pixels);
inline constexpr int MIN_PIXEL_SIZE = 8;
inline constexpr int MAX_PIXEL_SIZE = 256;

struct TextTexture {
    const CoverageImage* image = nullptr;  // only the inked part of the label
    int width = 0;                         // the whole label's box, pixels at `pixelSize`
    int height = 0;
    int pixelSize = 0;
    float inkX0 = 0, inkY0 = 0, inkX1 = 1, inkY1 = 1;  // the texture's place in the box, fractions
};

class TextCache {
  public:
    explicit TextCache(FontSet& fonts, size_t maxEntries = 256, size_t maxBytes = 48u << 20);
    ~TextCache();
    TextCache(const TextCache&) = delete;
    TextCache& operator=(const TextCache&) = delete;

    // The white texture of `text` ('\n' separates centred lines) at the ladder size for `pixels`;
    // nullptr for an empty text or when the font cannot render it.
    const TextTexture* get(std::string_view text, int font, float pixels);

    // The width in pixels of one line of `text` at the ladder size for `pixels` (0 without a font).
    int measure(std::string_view text, int font, float pixels);

    size_t size() const { return entries_.size(); }
    size_t bytes() const { return bytes_; }
    size_t renders() const { return renders_; }  // textures made so far (cache misses)
    void setLimits(size_t maxEntries, size_t maxBytes);
    void clear();

  private:
    struct Key {
        std::string text;
        int font;
        int size;
    };
    struct KeyView {
        std::string_view text;
        int font;
        int size;
    };
    struct Entry {
        Key key;
        TextTexture tex;
        CoverageImage coverage;
        size_t bytes;
    };
    struct Hash {
        using is_transparent = void;
        size_t operator()(const KeyView& k) const {
            size_t h = std::hash<std::string_view>()(k.text);
            h ^= (static_cast<size_t>(k.font) * 0x9E3779B97F4A7C15ull) + (static_cast<size_t>(k.size) << 7);
            return h;
        }
        size_t operator()(const Key& k) const { return (*this)(KeyView{k.text, k.font, k.size}); }
    };
    struct Eq {
        using is_transparent = void;
        static KeyView view(const Key& k) { return {k.text, k.font, k.size}; }
        static KeyView view(const KeyView& k) { return k; }
        template <class A, class B>
        bool operator()(const A& a, const B& b) const {
            const KeyView x = view(a), y = view(b);
            return x.font == y.font && x.size == y.size && x.text == y.text;
        }
    };
    void evict();

    FontSet& fonts_;
    size_t maxEntries_;
    size_t maxBytes_;
    size_t bytes_ = 0;
    size_t renders_ = 0;
    std::list<Entry> entries_;  // most recently used first
    std::unordered_map<Key, std::list<Entry>::iterator, Hash, Eq> index_;
};

}  // namespace mv
