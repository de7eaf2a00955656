// The kept opening's choices, on boxes alone: which commands a frame takes from the kept picture,
// when a new picture is worth making, where an old one is mended, and which tiles of a retained
// target are copied back. (That the pictures come out pixel for pixel is the rasteriser's test.)
#include "render/opening_cache.h"

#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace mv {
namespace {

constexpr int SIZE = 64;  // a 4 x 4 grid of tiles
constexpr int32_t T = OpeningCache::TILE;
constexpr uint32_t CLEAR = 0xFF102030u;

// A command of its own in tile (tx, ty), or one spanning several tiles.
OpeningCache::Box inTile(uint64_t hash, int32_t tx, int32_t ty) {
    return {hash, ty * T + 2, ty * T + 10, tx * T + 2, tx * T + 10};
}

// Fourteen commands with hashes 1 to 14, one per tile, row by row (tiles 14 and 15 stay free).
std::vector<OpeningCache::Box> apart() {
    std::vector<OpeningCache::Box> boxes;
    for (int32_t i = 0; i < 14; ++i) boxes.push_back(inTile(static_cast<uint64_t>(i + 1), i % 4, i / 4));
    return boxes;
}

void describe(OpeningCache& cache, const std::vector<OpeningCache::Box>& boxes) {
    cache.beginFrame(boxes.size(), SIZE, SIZE);
    for (size_t i = 0; i < boxes.size(); ++i) cache.boxes()[i] = boxes[i];
}

std::vector<int> marked(const uint8_t* mask, size_t n) {
    std::vector<int> out;
    for (size_t i = 0; i < n; ++i)
        if (mask[i]) out.push_back(static_cast<int>(i));
    return out;
}

// One frame as the rasteriser plays it, with a target that keeps its pixels. Returns the commands
// taken from a picture (kept or new); `repaired` tells whether an old picture was mended.
struct Frame {
    size_t kept = 0, shared = 0;
    bool remade = false, repaired = false;
    std::vector<int> fromPicture;
    const uint8_t* restore = nullptr;
};
Frame play(OpeningCache& cache, const std::vector<OpeningCache::Box>& boxes, uint32_t clear,
           std::vector<uint32_t>& pixels) {
    Frame f;
    describe(cache, boxes);
    f.kept = cache.chooseKept(clear);
    const uint8_t* use = f.kept > 0 ? cache.keptMask() : nullptr;
    f.shared = cache.chooseShared(f.kept);
    if (OpeningCache::worthRemaking(f.kept, f.shared)) {
        f.repaired = cache.startRemake();
        cache.finishRemake(f.shared, clear);
        use = cache.sharedMask();
        f.remade = true;
    }
    cache.rememberFrame();
    if (!use) {
        cache.forgetTarget();
        return f;
    }
    f.fromPicture = marked(use, boxes.size());
    f.restore = cache.tilesToRestore(use, pixels.data(), SIZE * 4, true, f.remade && !f.repaired, f.repaired);
    cache.endFrame(pixels.data(), SIZE * 4, true);
    return f;
}

TEST(OpeningCache, AFrameSharedWithTheLastOpensTheNextOnes) {
    OpeningCache cache;
    std::vector<uint32_t> pixels(SIZE * SIZE);
    const std::vector<OpeningCache::Box> boxes = apart();
    const Frame first = play(cache, boxes, CLEAR, pixels);
    EXPECT_EQ(first.kept + first.shared, 0u);  // nothing to share yet
    EXPECT_TRUE(first.fromPicture.empty());

    const Frame second = play(cache, boxes, CLEAR, pixels);
    EXPECT_EQ(second.shared, 14u);
    EXPECT_TRUE(second.remade);
    EXPECT_FALSE(second.repaired);  // there was no picture to mend
    EXPECT_EQ(cache.count(), 14u);
    EXPECT_EQ(cache.made(), 1u);

    const Frame third = play(cache, boxes, CLEAR, pixels);
    EXPECT_EQ(third.kept, 14u);
    EXPECT_FALSE(third.remade);
    ASSERT_NE(third.restore, nullptr);  // the target already shows it: nothing is copied back
    for (int t = 0; t < 16; ++t) EXPECT_EQ(third.restore[t], 0) << "tile " << t;

    // Another clear colour, or another size, is another picture.
    describe(cache, boxes);
    EXPECT_EQ(cache.chooseKept(0xFF000000u), 0u);
    cache.beginFrame(boxes.size(), SIZE, SIZE + 1);
    for (size_t i = 0; i < boxes.size(); ++i) cache.boxes()[i] = boxes[i];
    EXPECT_EQ(cache.chooseKept(CLEAR), 0u);
}

// A command the last frame did not draw is left out of the new opening and drawn after it: those it
// lies under cannot be taken from the picture, the others can.
TEST(OpeningCache, ACommandLeftOutKeepsThoseDrawnAfterItOnItsTilesOutOfThePicture) {
    struct Case {
        const char* name;
        OpeningCache::Box changed;  // replaces the first command
        std::vector<int> fromPicture;
    };
    const Case cases[] = {
        {"apart", inTile(99, 3, 3), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
        // over tiles 1 and 5, those of commands 1 and 5
        {"over two", {99, 2, T + 10, T + 2, T + 10}, {2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13}},
    };
    for (const Case& c : cases) {
        OpeningCache cache;
        std::vector<uint32_t> pixels(SIZE * SIZE);
        std::vector<OpeningCache::Box> boxes = apart();
        play(cache, boxes, CLEAR, pixels);
        play(cache, boxes, CLEAR, pixels);
        boxes[0] = c.changed;
        const Frame changed = play(cache, boxes, CLEAR, pixels);
        EXPECT_EQ(changed.kept, 0u) << c.name;  // the kept opening no longer holds
        EXPECT_TRUE(changed.remade) << c.name;
        EXPECT_EQ(changed.fromPicture, c.fromPicture) << c.name;
    }
}

// An opening that no longer holds is mended where its commands and the new ones differ, and only
// the bands holding those tiles are drawn again; a retained target gets back those tiles and the
// ones drawn over the picture.
TEST(OpeningCache, AnOldPictureIsMendedOnlyWhereTheCommandsDiffer) {
    OpeningCache cache;
    std::vector<uint32_t> pixels(SIZE * SIZE);
    std::vector<OpeningCache::Box> boxes = apart();
    play(cache, boxes, CLEAR, pixels);
    play(cache, boxes, CLEAR, pixels);
    boxes[13] = inTile(99, 3, 3);  // the last command moves from tile 13 to tile 15
    const Frame mended = play(cache, boxes, CLEAR, pixels);
    ASSERT_TRUE(mended.remade);
    EXPECT_TRUE(mended.repaired);
    EXPECT_EQ(mended.fromPicture.size(), 13u);
    // Bands of 16 rows, and of 8: the tile row 3 alone.
    const uint8_t* bands = cache.bandsToRedraw(16);
    EXPECT_EQ(std::vector<uint8_t>(bands, bands + 4), (std::vector<uint8_t>{0, 0, 0, 1}));
    bands = cache.bandsToRedraw(8);
    EXPECT_EQ(std::vector<uint8_t>(bands, bands + 8), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 1, 1}));
    ASSERT_NE(mended.restore, nullptr);
    std::vector<int> restored;
    for (int t = 0; t < 16; ++t)
        if (mended.restore[t]) restored.push_back(t);
    EXPECT_EQ(restored, (std::vector<int>{13, 15}));
}

// A picture is mended only when the commands it shares with the new frame come in the same order
// and it holds none twice; otherwise the new one is drawn whole.
TEST(OpeningCache, APictureOfCommandsInAnotherOrderOrTwiceIsDrawnWhole) {
    struct Case {
        const char* name;
        bool twice;  // the old picture holds a command twice; else two commands change places
    };
    for (const Case c : {Case{"swapped", false}, Case{"twice", true}}) {
        OpeningCache cache;
        std::vector<uint32_t> pixels(SIZE * SIZE);
        std::vector<OpeningCache::Box> boxes = apart();
        if (c.twice) boxes[13] = {boxes[12].hash, 2 * T + 2, 2 * T + 10, T + 2, T + 10};
        play(cache, boxes, CLEAR, pixels);
        ASSERT_TRUE(play(cache, boxes, CLEAR, pixels).remade) << c.name;
        if (c.twice) {
            boxes[13] = inTile(99, 1, 3);
        } else {
            std::swap(boxes[0].hash, boxes[1].hash);
        }
        const Frame next = play(cache, boxes, CLEAR, pixels);
        ASSERT_TRUE(next.remade) << c.name;
        EXPECT_FALSE(next.repaired) << c.name;
        EXPECT_EQ(next.restore, nullptr) << c.name;  // drawn whole: all of it is copied back
    }
}

TEST(OpeningCache, ANewPictureIsMadeWhenItKeepsClearlyMore) {
    struct Case {
        size_t kept, shared;
        bool worth;
    };
    const Case cases[] = {{0, 7, false},  {0, 8, true},      {10, 18, false},
                          {10, 19, true}, {400, 450, false}, {400, 451, true}};
    for (const Case& c : cases)
        EXPECT_EQ(OpeningCache::worthRemaking(c.kept, c.shared), c.worth) << c.kept << " " << c.shared;
}

// Pixels written by someone else: everything is copied back in the next frame.
TEST(OpeningCache, AForgottenTargetGetsAllOfThePictureBack) {
    OpeningCache cache;
    std::vector<uint32_t> pixels(SIZE * SIZE);
    const std::vector<OpeningCache::Box> boxes = apart();
    for (int i = 0; i < 3; ++i) play(cache, boxes, CLEAR, pixels);
    cache.forgetTarget();
    EXPECT_EQ(play(cache, boxes, CLEAR, pixels).restore, nullptr);
    EXPECT_NE(play(cache, boxes, CLEAR, pixels).restore, nullptr);
    // A target elsewhere in memory has not been drawn yet.
    std::vector<uint32_t> other(SIZE * SIZE);
    EXPECT_EQ(play(cache, boxes, CLEAR, other).restore, nullptr);
}

}  // namespace
}  // namespace mv
