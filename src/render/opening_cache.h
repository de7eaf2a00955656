#pragma once
// The picture that frames share, kept from one frame to the next for the rasteriser.
//
// Most of a frame is drawn as the last one was (the ground, the slots, the panels, the pieces that
// stand still), so the picture of the commands two frames shared (the opening) is kept, and a frame
// that holds those commands again starts from a copy of it and draws only the others, in their
// order. A kept command is drawn before the others, so it may be kept only when none drawn before it
// in the frame touches its tiles. Commands are told apart by a hash of everything that decides their
// pixels. A kept picture that no longer holds is mended where the commands differ; a target that
// keeps its pixels (`retained`) gets back only the tiles that changed.
//
// This unit decides which commands the opening holds, what must be drawn again and which tiles are
// copied back; the rasteriser paints. A frame goes: beginFrame and its boxes, chooseKept,
// chooseShared, (when worthRemaking: startRemake, the picture drawn, finishRemake), rememberFrame,
// then either forgetTarget (drawn whole) or tilesToRestore, the frame drawn, endFrame.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mv {

class OpeningCache {
  public:
    static constexpr int32_t TILE = 16;       // pixels per side of the tiles that tell what may overlap
    static constexpr size_t MIN_OPENING = 8;  // commands worth making a picture of

    // What the cache knows of a recorded command: the hash of all that decides its pixels (0: never
    // found again) and the box holding them, rows [row0, row1) and columns [x0, x1).
    struct Box {
        uint64_t hash;
        int32_t row0, row1, x0, x1;
    };

    // Starts a frame of `count` commands on a width x height target; its boxes are filled next.
    void beginFrame(size_t count, int width, int height);
    Box* boxes() { return boxes_.data(); }
    int32_t tilesX() const { return tilesX_; }

    // Marks the commands the kept opening gives this frame: all of its commands, again in their
    // order and not under a command left out, on a target of the same size cleared to the same
    // colour. Returns how many (0: the kept opening does not hold).
    size_t chooseKept(uint32_t clear);
    const uint8_t* keptMask() const { return keptMask_.data(); }
    // Marks the commands this frame shares with the last that could open it; how many (0 when there
    // is no last frame or the kept opening already gives all of it).
    size_t chooseShared(size_t kept);
    const uint8_t* sharedMask() const { return newMask_.data(); }
    // Whether a new opening of `shared` commands is worth its drawing, over one that gives `kept`.
    static bool worthRemaking(size_t kept, size_t shared);

    // Makes room for the new opening's picture, width x height pixels, and tells whether the old
    // picture may be mended instead of drawn whole: then only bandsToRedraw() need drawing again.
    bool startRemake();
    uint32_t* picture() { return opening_.data(); }
    // Per band of `bandRows` rows (0: one band), whether it holds a tile to mend.
    const uint8_t* bandsToRedraw(int32_t bandRows);
    // The shared commands are the opening now, their picture drawn over `clear`.
    void finishRemake(size_t count, uint32_t clear);

    // This frame's commands, looked up in the next.
    void rememberFrame();

    // The frame is drawn whole; or the target was written by someone else: the next frame draws all
    // of it.
    void forgetTarget() {
        lastValid_ = false;
        shownValid_ = false;
    }
    // Whether the retained target at `pixels` still shows a frame of exactly this frame's commands,
    // in this order, over `clear`: then it needs no drawing at all.
    bool stillShown(uint32_t clear, const uint32_t* pixels, int pitchBytes, bool retained) const;
    // The target now shows this frame (all of it; only a retained target keeps it).
    void shown(uint32_t clear, const uint32_t* pixels, int pitchBytes, bool retained);
    // The frame starts from the picture and draws the commands `use` leaves out over it. The tiles
    // to copy back from the picture: only those that changed when the target still shows the last
    // frame, null for all of them.
    const uint8_t* tilesToRestore(const uint8_t* use, const uint32_t* pixels, int pitchBytes, bool retained,
                                  bool rebuilt, bool repaired);
    // The frame was drawn into the target.
    void endFrame(const uint32_t* pixels, int pitchBytes, bool retained);

    // How many commands the kept opening holds.
    size_t count() const { return openingCount_; }
    // Pictures made so far (each one costs a frame's drawing of its commands), for measurements.
    size_t made() const { return openingsMade_; }

  private:
    struct Bounds {
        int32_t row0, row1, x0, x1;
    };
    // Marks in `mask` the commands of an opening: the kept one's (0 when it does not hold), or all
    // this frame shares with the last; returns how many.
    size_t chooseOpening(const std::vector<uint64_t>* kept, std::vector<uint8_t>& mask);
    bool overlapsDrawnLater(size_t i) const;
    void markTiles(size_t i, std::vector<uint8_t>& tiles) const;
    bool lastSeen(uint64_t hash) const;
    // Marks in changed_ the tiles where the kept picture and one of the commands in newMask_ differ
    // (commands only one of them has); false when they cannot be told apart so (the commands both
    // have come in another order, or the kept picture holds one command twice).
    bool changedTiles();

    int width_ = 0, height_ = 0;
    std::vector<Box> boxes_;
    // The kept opening: the picture of its commands over the clear, and their hashes in order.
    std::vector<uint64_t> openingHashes_;
    std::vector<uint64_t> lastTable_;  // the last frame's hashes, for look-up
    std::vector<uint8_t> keptMask_, newMask_;
    const std::vector<uint64_t> noOpening_{};
    std::vector<uint8_t> tiles_;
    int32_t tilesX_ = 0;
    std::vector<uint32_t> opening_;
    std::vector<Bounds> openingBounds_;   // per kept command
    std::vector<uint32_t> openingTable_;  // open-addressed: index + 1 into openingHashes_, 0 free
    std::vector<uint8_t> openingUsed_, changed_, bandsToDraw_;
    size_t openingCount_ = 0;
    int openingWidth_ = 0, openingHeight_ = 0;
    uint32_t openingClear_ = 0;
    bool sameTarget_ = false;
    // The tiles the commands outside the kept picture touched, this frame and the last, and the
    // retained target they were drawn into.
    std::vector<uint8_t> dirty_, lastDirty_;
    const uint32_t* lastPixels_ = nullptr;
    int lastPitch_ = 0;
    bool lastValid_ = false;
    size_t openingsMade_ = 0;
    // The frame a retained target shows: its commands' hashes in order, and the target.
    std::vector<uint64_t> shownHashes_;
    const uint32_t* shownPixels_ = nullptr;
    int shownPitch_ = 0, shownWidth_ = 0, shownHeight_ = 0;
    uint32_t shownClear_ = 0;
    bool shownValid_ = false;
};

}  // namespace mv
