/*
 * Turns a label and a requested size into a cached coverage image. The size is rounded with
 * sizeBucket() first, so nearby sizes share one entry. The list keeps the entries in order of use
 * and the index finds them by key; insertion, eviction and clearing must change both, and bytes_
 * with them. The pointer get() returns leads into a list node, so it is good until that entry is
 * evicted or cleared.
 */
#include "render/text_cache.h"

#include <algorithm>
#include <cmath>

#include "platform/log.h"

namespace mv {

int sizeBucket(float pixels) {
    if (!(pixels > MIN_PIXEL_SIZE)) return MIN_PIXEL_SIZE;  // also catches NaN
    if (pixels >= MAX_PIXEL_SIZE) return MAX_PIXEL_SIZE;
    // Quarter octaves from 8 px, rounded up: 8, 10, 12, 14, 16, 20, 23, 27, 32, ...
    const float steps = std::ceil(4.0f * std::log2(pixels / 1.02f / MIN_PIXEL_SIZE));
    // For 20 px, steps is 6 and 8 * 2^1.5 = 22.6 becomes 23. The small subtraction keeps a
    // rounding error from lifting an exact step such as 16 to 17.
    const float size = std::ceil(MIN_PIXEL_SIZE * std::exp2(std::max(steps, 0.0f) / 4.0f) - 1e-3f);
    return std::clamp(static_cast<int>(size), MIN_PIXEL_SIZE, MAX_PIXEL_SIZE);
}

TextCache::TextCache(FontSet& fonts, size_t maxEntries, size_t maxBytes)
    : fonts_(fonts), maxEntries_(std::max<size_t>(maxEntries, 1)), maxBytes_(maxBytes) {}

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
        // Must come before pop_back(), which destroys the key being read here.
        index_.erase(last.key);
        entries_.pop_back();
    }
}

int TextCache::measure(std::string_view text, int font, float pixels) {
    if (text.empty()) return 0;
    return fonts_.measureLine(text, font == 1 ? 1 : 0, sizeBucket(pixels));
}

const TextTexture* TextCache::get(std::string_view text, int font, float pixels) {
    if (text.empty()) return nullptr;
    const int f = (font == 1) ? 1 : 0;
    const int size = sizeBucket(pixels);
    if (auto it = index_.find(KeyView{text, f, size}); it != index_.end()) {
        // Splicing relinks the node without moving the entry, so the iterator in the index and
        // pointers handed out earlier stay valid.
        if (it->second != entries_.begin()) entries_.splice(entries_.begin(), entries_, it->second);
        return &entries_.front().tex;
    }
    const std::string str(text);
    const AlphaImage label = fonts_.renderText(str, f, size);
    // A failed render is not stored, so the next call tries again.
    if (label.empty()) return nullptr;
    InkBox ink = inkBounds(label);
    CoverageImage coverage;
    if (ink.w == 0) {
        // Only spaces: keep one clear pixel so the label still exists.
        const uint8_t clear = 0;
        ink = {0, 0, 1, 1};
        coverage = CoverageImage(&clear, 1, 1, 1);
    } else {
        // Starts at the ink's top left corner but steps by the full label width, as the source
        // rows are that long.
        coverage =
            CoverageImage(label.alpha.data() + static_cast<size_t>(ink.y) * static_cast<size_t>(label.width) +
                              static_cast<size_t>(ink.x),
                          ink.w, ink.h, label.width);
    }
    const size_t bytes = coverage.bytes();
    ++renders_;

    const float fw = static_cast<float>(label.width), fh = static_cast<float>(label.height);
    const TextTexture tex{nullptr,
                          label.width,
                          label.height,
                          size,
                          static_cast<float>(ink.x) / fw,
                          static_cast<float>(ink.y) / fh,
                          static_cast<float>(ink.x + ink.w) / fw,
                          static_cast<float>(ink.y + ink.h) / fh};
    Entry e{Key{str, f, size}, tex, std::move(coverage), bytes};
    bytes_ += e.bytes;
    entries_.push_front(std::move(e));
    Entry& stored = entries_.front();
    // Set only now: the entry has reached its final place, and a pointer taken before the move
    // would lead to the old coverage object.
    stored.tex.image = &stored.coverage;
    index_.emplace(stored.key, entries_.begin());
    evict();
    return &entries_.front().tex;
}

}  // namespace mv
