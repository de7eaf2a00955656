#include "render/opening_cache.h"

#include <algorithm>

namespace mv {

void OpeningCache::beginFrame(size_t count, int width, int height) {
    width_ = width;
    height_ = height;
    boxes_.resize(count);
    tilesX_ = (width_ + TILE - 1) / TILE;
    tiles_.resize(static_cast<size_t>(tilesX_) * static_cast<size_t>((height_ + TILE - 1) / TILE));
    if (lastDirty_.size() != tiles_.size()) {
        lastDirty_.assign(tiles_.size(), 0);
        lastValid_ = false;
    }
    dirty_.resize(tiles_.size());  // both hold their room from frame to frame
}

bool OpeningCache::overlapsDrawnLater(size_t i) const {
    const Box& c = boxes_[i];
    const int32_t x0 = c.x0, x1 = c.x1;
    if (x1 <= x0) return false;
    for (int32_t ty = c.row0 / TILE; ty <= (c.row1 - 1) / TILE; ++ty)
        for (int32_t tx = x0 / TILE; tx <= (x1 - 1) / TILE; ++tx)
            if (tiles_[static_cast<size_t>(ty * tilesX_ + tx)]) return true;
    return false;
}

void OpeningCache::markTiles(size_t i, std::vector<uint8_t>& tiles) const {
    const Box& c = boxes_[i];
    const int32_t x0 = c.x0, x1 = c.x1;
    if (x1 <= x0) return;
    for (int32_t ty = c.row0 / TILE; ty <= (c.row1 - 1) / TILE; ++ty)
        for (int32_t tx = x0 / TILE; tx <= (x1 - 1) / TILE; ++tx)
            tiles[static_cast<size_t>(ty * tilesX_ + tx)] = 1;
}

size_t OpeningCache::chooseOpening(const std::vector<uint64_t>* kept, std::vector<uint8_t>& mask) {
    // A command joins the opening when it is in `kept` (the next one of it, in order) or, without
    // `kept`, when the last frame drew it too; and when no command left out before it touches its
    // tiles, so that drawing it earlier, under those, cannot change the picture.
    const size_t n = boxes_.size();
    mask.assign(n, 0);
    if (kept && kept->empty()) return 0;
    std::fill(tiles_.begin(), tiles_.end(), uint8_t{0});
    size_t k = 0, count = 0;
    for (size_t i = 0; i < n; ++i) {
        bool take;
        if (kept) {
            take = k < kept->size() && boxes_[i].hash == (*kept)[k];
        } else {
            take = lastSeen(boxes_[i].hash);
        }
        if (take && !overlapsDrawnLater(i)) {
            mask[i] = 1;
            ++count;
            ++k;
        } else {
            markTiles(i, tiles_);
        }
    }
    if (kept && k != kept->size()) return 0;  // some of the kept opening is not in this frame as it was
    return count;
}

size_t OpeningCache::chooseKept(uint32_t clear) {
    sameTarget_ = openingWidth_ == width_ && openingHeight_ == height_ && openingClear_ == clear;
    const size_t kept = chooseOpening(sameTarget_ ? &openingHashes_ : &noOpening_, keptMask_);
    if (kept == 0) openingCount_ = 0;
    return kept;
}

size_t OpeningCache::chooseShared(size_t kept) {
    // Nothing more can be kept once all of the frame is.
    return lastTable_.empty() || kept == boxes_.size() ? 0 : chooseOpening(nullptr, newMask_);
}

bool OpeningCache::worthRemaking(size_t kept, size_t shared) {
    // Kept while it holds and about as much as could be kept stands still; otherwise a new opening
    // of what this frame shares with the last, when that is worth it.
    return shared >= MIN_OPENING && (kept == 0 || shared > kept + std::max(MIN_OPENING, kept / 8));
}

bool OpeningCache::lastSeen(uint64_t h) const {
    if (lastTable_.empty()) return false;
    const size_t mask = lastTable_.size() - 1;
    for (size_t at = static_cast<size_t>(h) & mask;; at = (at + 1) & mask) {
        if (lastTable_[at] == h) return true;
        if (lastTable_[at] == 0) return false;
    }
}

void OpeningCache::rememberFrame() {
    // An open-addressed table of this frame's hashes at most half full (0 marks a free slot; a hash
    // of 0 is simply never found, which only keeps that command out of an opening).
    size_t size = 16;
    while (size < boxes_.size() * 2) size *= 2;
    lastTable_.assign(size, 0);
    const size_t mask = size - 1;
    for (const Box& b : boxes_) {
        const uint64_t h = b.hash;
        if (h == 0) continue;
        size_t at = static_cast<size_t>(h) & mask;
        while (lastTable_[at] != 0 && lastTable_[at] != h) at = (at + 1) & mask;
        lastTable_[at] = h;
    }
}

bool OpeningCache::changedTiles() {
    const size_t k = openingHashes_.size();
    if (k == 0) return false;
    size_t size = 16;
    while (size < k * 2) size *= 2;
    openingTable_.assign(size, 0);
    const size_t mask = size - 1;
    for (size_t j = 0; j < k; ++j) {
        size_t at = static_cast<size_t>(openingHashes_[j]) & mask;
        for (; openingTable_[at] != 0; at = (at + 1) & mask)
            if (openingHashes_[openingTable_[at] - 1] == openingHashes_[j]) return false;  // twice
        openingTable_[at] = static_cast<uint32_t>(j + 1);
    }
    const auto find = [&](uint64_t h) -> size_t {
        for (size_t at = static_cast<size_t>(h) & mask; openingTable_[at] != 0; at = (at + 1) & mask)
            if (openingHashes_[openingTable_[at] - 1] == h) return openingTable_[at] - 1;
        return k;
    };
    openingUsed_.assign(k, 0);
    changed_.assign(tiles_.size(), 0);
    size_t next = 0;  // the commands both have must come in the same order
    for (size_t i = 0; i < boxes_.size(); ++i) {
        if (!newMask_[i]) continue;
        const size_t j = find(boxes_[i].hash);
        if (j == k) {
            markTiles(i, changed_);
            continue;
        }
        if (j < next) return false;
        openingUsed_[j] = 1;
        next = j + 1;
    }
    for (size_t j = 0; j < k; ++j) {
        if (openingUsed_[j]) continue;
        const Bounds& b = openingBounds_[j];
        if (b.x1 <= b.x0 || b.row1 <= b.row0) continue;
        for (int32_t ty = b.row0 / TILE; ty <= (b.row1 - 1) / TILE; ++ty)
            for (int32_t tx = b.x0 / TILE; tx <= (b.x1 - 1) / TILE; ++tx)
                changed_[static_cast<size_t>(ty * tilesX_ + tx)] = 1;
    }
    return true;
}

bool OpeningCache::startRemake() {
    // The new picture differs from the old only where their commands differ: only the bands holding
    // such tiles are drawn again.
    const size_t pixels = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    const bool repaired = sameTarget_ && opening_.size() == pixels && changedTiles();
    opening_.resize(pixels);
    return repaired;
}

const uint8_t* OpeningCache::bandsToRedraw(int32_t bandRows) {
    const int32_t band = bandRows > 0 ? bandRows : height_;
    const auto bands = static_cast<size_t>((height_ + band - 1) / band);
    bandsToDraw_.assign(bands, 0);
    for (size_t t = 0; t < changed_.size(); ++t) {
        if (!changed_[t]) continue;
        const int32_t y0 = static_cast<int32_t>(t) / tilesX_ * TILE, y1 = std::min(y0 + TILE, height_);
        for (int32_t b = y0 / band; b <= (y1 - 1) / band; ++b) bandsToDraw_[static_cast<size_t>(b)] = 1;
    }
    return bandsToDraw_.data();
}

void OpeningCache::finishRemake(size_t count, uint32_t clear) {
    openingHashes_.clear();
    openingBounds_.clear();
    for (size_t i = 0; i < boxes_.size(); ++i)
        if (newMask_[i]) {
            const Box& c = boxes_[i];
            openingHashes_.push_back(c.hash);
            openingBounds_.push_back({c.row0, c.row1, c.x0, c.x1});
        }
    openingCount_ = count;
    openingWidth_ = width_;
    openingHeight_ = height_;
    openingClear_ = clear;
    ++openingsMade_;
}

const uint8_t* OpeningCache::tilesToRestore(const uint8_t* use, const uint32_t* pixels, int pitchBytes,
                                            bool retained, bool rebuilt, bool repaired) {
    // A retained target already shows the kept picture wherever neither this frame's other commands
    // nor the last frame's touched: only those tiles are copied back before the others are drawn.
    dirty_.assign(tiles_.size(), 0);
    for (size_t i = 0; i < boxes_.size(); ++i)
        if (!use[i]) markTiles(i, dirty_);
    const bool onlyChanged = retained && lastValid_ && !rebuilt && lastPixels_ == pixels &&
                             lastPitch_ == pitchBytes && lastDirty_.size() == dirty_.size();
    if (onlyChanged)
        for (size_t t = 0; t < dirty_.size(); ++t) lastDirty_[t] |= dirty_[t] | (repaired ? changed_[t] : 0);
    return onlyChanged ? lastDirty_.data() : nullptr;
}

void OpeningCache::endFrame(const uint32_t* pixels, int pitchBytes, bool retained) {
    lastDirty_.swap(dirty_);
    lastValid_ = retained;
    lastPixels_ = pixels;
    lastPitch_ = pitchBytes;
}

bool OpeningCache::stillShown(uint32_t clear, const uint32_t* pixels, int pitchBytes, bool retained) const {
    if (!retained || !shownValid_ || shownPixels_ != pixels || shownPitch_ != pitchBytes ||
        shownWidth_ != width_ || shownHeight_ != height_ || shownClear_ != clear ||
        shownHashes_.size() != boxes_.size())
        return false;
    for (size_t i = 0; i < boxes_.size(); ++i)
        if (boxes_[i].hash != shownHashes_[i]) return false;
    return true;
}

void OpeningCache::shown(uint32_t clear, const uint32_t* pixels, int pitchBytes, bool retained) {
    shownValid_ = retained && pixels;
    shownHashes_.resize(boxes_.size());
    for (size_t i = 0; i < boxes_.size(); ++i) shownHashes_[i] = boxes_[i].hash;
    shownPixels_ = pixels;
    shownPitch_ = pitchBytes;
    shownWidth_ = width_;
    shownHeight_ = height_;
    shownClear_ = clear;
}

}  // namespace mv
