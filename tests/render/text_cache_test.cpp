/*
 * Checks how text becomes cached textures: the rounding of font sizes, the lookup by text, face
 * and rounded size, the eviction by entry count and bytes, and the glyph images drawn as coverage.
 * The cache tests share a FontSet from their fixture and tell a hit from a miss by
 * cache.renders(), which stays put on a hit and rises by one when a texture is made. Empty text or
 * a missing font gives a null texture.
 */
#include "render/text_cache.h"

#include <gtest/gtest.h>

#include "platform/glyphs.h"
#include "render/glyph_atlas.h"
#include "render/offscreen.h"

namespace mv {
namespace {

TEST(SizeBucket, RoundsUpToAShortLadder) {
    int previous = 0;
    std::vector<int> distinct;
    // Steps of 0.25 are exact in a float, so px gathers no rounding error. The closeness limits
    // apply only between the minimum and the maximum, because sizes outside are clamped to these
    // two.
    for (float px = 1; px < 400; px += 0.25f) {
        const int b = sizeBucket(px);
        EXPECT_GE(b, previous) << px;  // monotonic
        if (px >= MIN_PIXEL_SIZE && px <= MAX_PIXEL_SIZE) {
            EXPECT_GE(b, px * 0.98f) << px;  // never much smaller
            EXPECT_LE(b, px * 1.25f) << px;  // never much larger
        }
        // Buckets never fall as px grows, so a change from the previous one is a value not seen
        // before and the list needs no search.
        if (b != previous) distinct.push_back(b);
        previous = b;
    }
    EXPECT_LE(distinct.size(), 30u);  // a tweened size reuses a few textures, not one per frame
    EXPECT_EQ(sizeBucket(0), MIN_PIXEL_SIZE);
    EXPECT_EQ(sizeBucket(-5), MIN_PIXEL_SIZE);
    EXPECT_EQ(sizeBucket(std::nanf("")), MIN_PIXEL_SIZE);
    EXPECT_EQ(sizeBucket(1e9f), MAX_PIXEL_SIZE);
    EXPECT_EQ(sizeBucket(32), 32);
}

class TextCacheTest : public ::testing::Test {
  protected:
    FontSet fonts;
};

TEST_F(TextCacheTest, RendersOnceAndReusesForNearbySizes) {
    TextCache cache(fonts);
    const TextTexture* a = cache.get("Level 3", 0, 30);
    ASSERT_NE(a, nullptr);
    EXPECT_GT(a->width, 0);
    EXPECT_EQ(cache.get("Level 3", 0, 30.4f), a);  // same ladder step
    EXPECT_EQ(cache.renders(), 1u);
    EXPECT_NE(cache.get("Level 3", 1, 30), a);  // the other face
    EXPECT_NE(cache.get("Level 3", 0, 60), nullptr);
    // Renders so far: face 0 at 30, face 1 at 30 and face 0 at 60. The request at 30.4 added none.
    EXPECT_EQ(cache.renders(), 3u);
    EXPECT_EQ(cache.get("", 0, 30), nullptr);
}

TEST_F(TextCacheTest, StaysWithinItsBounds) {
    TextCache cache(fonts, 16, 1u << 20);
    for (int i = 0; i < 200; ++i) {
        ASSERT_NE(cache.get("score " + std::to_string(i), 0, 24), nullptr);
        EXPECT_LE(cache.size(), 16u);
        EXPECT_LE(cache.bytes(), 1u << 20);
    }
    // The most recent survive; an evicted one is made again on demand.
    const size_t renders = cache.renders();
    cache.get("score 199", 0, 24);
    EXPECT_EQ(cache.renders(), renders);
    cache.get("score 0", 0, 24);
    EXPECT_EQ(cache.renders(), renders + 1);

    cache.setLimits(4, 1u << 20);
    EXPECT_LE(cache.size(), 4u);
}

TEST_F(TextCacheTest, RecentlyUsedEntriesAreKept) {
    TextCache cache(fonts, 3, 1u << 24);
    // The limit is three entries and 16 MiB is ample for single letters, so the entry count
    // decides what goes: d pushes out b and leaves a, c and d.
    cache.get("a", 0, 20);
    cache.get("b", 0, 20);
    cache.get("c", 0, 20);
    cache.get("a", 0, 20);  // touch a: b is now the oldest
    cache.get("d", 0, 20);
    const size_t renders = cache.renders();
    cache.get("a", 0, 20);
    EXPECT_EQ(cache.renders(), renders);
    cache.get("b", 0, 20);
    EXPECT_EQ(cache.renders(), renders + 1);
}

TEST_F(TextCacheTest, MissingFontsDrawNothingInsteadOfFailing) {
    FontSet none(FontFiles{"/nonexistent/fonts/bold.ttf", "/nonexistent/fonts/regular.ttf"});
    TextCache cache(none);
    EXPECT_EQ(cache.get("x", 0, 20), nullptr);
    EXPECT_FALSE(none.available(0));
}

TEST_F(TextCacheTest, GlyphImagesAreWhiteWithCoverage) {
    struct Case {
        int id;
        bool image;
    };
    const Case cases[] = {{glyphs::DIGIT_0 + 7, true},
                          {glyphs::LETTER_K, true},
                          {glyphs::DOT, true},
                          {glyphs::STAR_ICON, true},
                          {glyphs::HAND_ICON, true},
                          {20, false},
                          {-1, false},
                          {glyphs::COUNT, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(hasGlyphImage(c.id), c.image) << c.id;
        // The shape is coverage alone (drawn white), so tinting gives the exact colour.
        const AlphaImage img = makeGlyphImage(c.id, 64, 100, fonts);
        // An id without an image must give an empty result; the size and ink checks below need
        // pixels and are skipped for it.
        ASSERT_EQ(!img.empty(), c.image) << c.id;
        if (img.empty()) continue;
        EXPECT_EQ(img.width, 64);
        EXPECT_EQ(img.height, 100);
        const InkBox ink = inkBounds(img);
        EXPECT_GT(ink.w * ink.h, 20) << c.id;
    }
    const AlphaImage star = makeGlyphImage(glyphs::STAR_ICON, 100, 100, fonts);
    EXPECT_EQ(star.at(50, 55), 255u);
    EXPECT_EQ(star.at(2, 2), 0u);
    EXPECT_TRUE(makeGlyphImage(glyphs::DIGIT_0, 0, 100, fonts).empty());
}

}  // namespace
}  // namespace mv
