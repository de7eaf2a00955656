#include "render/text_cache.h"

#include <gtest/gtest.h>

#include "render/glyph_atlas.h"
#include "render/offscreen.h"
#include "scene/glyphs.h"

namespace mv {
namespace {

TEST(SizeBucket, RoundsUpToAShortLadder) {
    int previous = 0;
    std::vector<int> distinct;
    for (float px = 1; px < 400; px += 0.25f) {
        const int b = sizeBucket(px);
        EXPECT_GE(b, previous) << px;  // monotonic
        if (px >= MIN_PIXEL_SIZE && px <= MAX_PIXEL_SIZE) {
            EXPECT_GE(b, px * 0.98f) << px;  // never much smaller
            EXPECT_LE(b, px * 1.25f) << px;  // never much larger
        }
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
    OffscreenTarget target{64, 64};
    FontSet fonts;
    TtfSession ttf;
};

TEST_F(TextCacheTest, RendersOnceAndReusesForNearbySizes) {
    TextCache cache(target.sdlRenderer(), fonts);
    const TextTexture* a = cache.get("Level 3", 0, 30);
    ASSERT_NE(a, nullptr);
    EXPECT_GT(a->width, 0);
    EXPECT_EQ(cache.get("Level 3", 0, 30.4f), a);  // same ladder step
    EXPECT_EQ(cache.renders(), 1u);
    EXPECT_NE(cache.get("Level 3", 1, 30), a);  // the other face
    EXPECT_NE(cache.get("Level 3", 0, 60), nullptr);
    EXPECT_EQ(cache.renders(), 3u);
    EXPECT_EQ(cache.get("", 0, 30), nullptr);
}

TEST_F(TextCacheTest, StaysWithinItsBounds) {
    TextCache cache(target.sdlRenderer(), fonts, 16, 1u << 20);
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
    TextCache cache(target.sdlRenderer(), fonts, 3, 1u << 24);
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
    FontSet none("/nonexistent/fonts");
    TextCache cache(target.sdlRenderer(), none);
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
        SurfacePtr img = makeGlyphImage(c.id, 64, 100, fonts);
        ASSERT_EQ(img != nullptr, c.image) << c.id;
        if (!img) continue;
        const SDL_Rect ink = inkBounds(img.get());
        EXPECT_GT(ink.w * ink.h, 20) << c.id;
        // Every pixel is white; the shape is in alpha alone, so tinting gives the exact colour.
        for (int y = 0; y < img->h; ++y)
            for (int x = 0; x < img->w; ++x)
                ASSERT_EQ(static_cast<const uint32_t*>(img->pixels)[y * img->pitch / 4 + x] & 0xFFFFFFu,
                          0xFFFFFFu);
    }
    SurfacePtr star = makeGlyphImage(glyphs::STAR_ICON, 100, 100, fonts);
    auto alpha = [&](int x, int y) {
        return static_cast<const uint32_t*>(star->pixels)[y * star->pitch / 4 + x] >> 24;
    };
    EXPECT_EQ(alpha(50, 55), 255u);
    EXPECT_EQ(alpha(2, 2), 0u);
    EXPECT_EQ(makeGlyphImage(glyphs::DIGIT_0, 0, 100, fonts), nullptr);
}

}  // namespace
}  // namespace mv
