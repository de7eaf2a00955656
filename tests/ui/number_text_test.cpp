/*
 * Checks the component that draws a number as a row of sprite glyphs under its node. A test sets
 * the number and runs one frame; the component then makes the text, takes glyph nodes from its
 * pool or clones new ones, lays them out and scales the holder to fit a box. Expected positions
 * are worked out from the known glyph widths and a gap of 0.1. Since drawing happens only when the
 * number changes, tests that alter a setting also show a new number.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "platform/scene.h"
#include "ui/number_text.h"

namespace mv {
namespace {

constexpr float EPS = 1e-5f;

// A number node with glyphs of known shape: digits 0.55 wide in layout units (50 x 100), K 1.1,
// M 1.32, E 0.66, the dot 0.22. The minus and plus glyphs are left unset.
class NumberTextTest : public ::testing::Test {
  protected:
    Scene scene;
    // Kept outside the holder, so that holder.childCount() counts only the clones.
    Node& glyph = scene.createNode("Glyph");
    Node& holder = scene.createNode("NumberText1");
    NumberText& text = holder.add<NumberText>();

    NumberTextTest() {
        glyph.render.shape = Shape::Sprite;
        glyph.setActive(false);
        Sprite* digits[] = {&text.spr_0, &text.spr_1, &text.spr_2, &text.spr_3, &text.spr_4,
                            &text.spr_5, &text.spr_6, &text.spr_7, &text.spr_8, &text.spr_9};
        // The first value differs for each glyph, since the digits share one size and could not be
        // told apart by it. The layout width is 1.1 times width over height: 50 / 100 gives 0.55.
        for (int d = 0; d < 10; ++d) *digits[d] = Sprite{d, 50, 100};
        text.spr_K = {10, 100, 100};
        text.spr_M = {11, 120, 100};
        text.spr_B = {12, 100, 100};
        text.spr_E = {13, 60, 100};
        text.spr_DOT = {14, 20, 100};
        text.textTemplate = glyph;
    }

    // The text is rebuilt during the frame, not on assignment, so results can be read only after
    // this returns.
    void show(double n) {
        text.number = n;
        scene.frame(0.02f);
    }
    // Returns the shown glyphs in pool order, which is also their order in the text. Surplus
    // glyphs stay in listSprite but are inactive, so the size of the pool says nothing about the
    // length of the text.
    std::vector<Node*> active() const {
        std::vector<Node*> out;
        for (const NodeRef& r : text.listSprite)
            if (r && r->activeSelf()) out.push_back(r.get());
        return out;
    }
    std::vector<float> xs() const {
        std::vector<float> out;
        for (Node* n : active()) out.push_back(n->localPosition().x);
        return out;
    }
    // Reads x alone; the first test checks that the three axes are equal.
    float scale() const { return holder.localScale().x; }
};

// A failed size check leaves only this helper, which keeps the loop from indexing past the end;
// the calling test goes on.
void expectNear(const std::vector<float>& actual, const std::vector<float>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(actual[i], expected[i], EPS) << "glyph " << i;
}

TEST_F(NumberTextTest, FirstNumberZeroShowsOneGlyph) {
    scene.frame(0.02f);  // number starts at 0, showingNumber at -1
    EXPECT_EQ(text.showingText, "0");
    ASSERT_EQ(active().size(), 1u);
    Node& g = *active()[0];
    EXPECT_EQ(g.parent(), &holder);
    EXPECT_EQ(g.render.sprite, text.spr_0);
    EXPECT_EQ(g.render.shape, Shape::Sprite);
    EXPECT_NEAR(g.render.size.x, 0.55f, EPS);
    EXPECT_NEAR(g.render.size.y, 1.1f, EPS);
    EXPECT_NEAR(g.localPosition().x, 0.0f, EPS);
    // The default box is 0.8 wide and 0.6 high. A glyph 1.1 high needs 0.6 / 1.1, and at that
    // scale its width of 0.55 fits easily.
    EXPECT_NEAR(scale(), 0.6f / 1.1f, EPS);
    EXPECT_EQ(holder.localScale(), Vec3(scale(), scale(), scale()));
}

// The number equals the initial showingNumber, so no change is seen and no glyph is ever created.
TEST_F(NumberTextTest, MinusOneStaysBlank) {
    text.number = -1;
    for (int i = 0; i < 3; ++i) scene.frame(0.02f);
    EXPECT_TRUE(text.listSprite.empty());
    EXPECT_EQ(holder.childCount(), 0u);
    EXPECT_EQ(text.showingText, "");
}

TEST_F(NumberTextTest, LaysOutAbbreviatedText) {
    show(1500);
    EXPECT_EQ(text.showingText, "1.5K");
    const std::vector<Node*> g = active();
    ASSERT_EQ(g.size(), 4u);
    EXPECT_EQ(g[0]->render.sprite, text.spr_1);
    EXPECT_EQ(g[1]->render.sprite, text.spr_DOT);
    EXPECT_EQ(g[2]->render.sprite, text.spr_5);
    EXPECT_EQ(g[3]->render.sprite, text.spr_K);
    EXPECT_NEAR(g[1]->render.size.x, 0.22f, EPS);
    EXPECT_NEAR(g[3]->render.size.x, 1.1f, EPS);
    // Row width 0.55 + 0.22 + 0.55 + 1.1 + 3 gaps of 0.1 = 2.72, centred.
    expectNear(xs(), {-1.085f, -0.6f, -0.115f, 0.81f});
    EXPECT_NEAR(scale(), 0.8f / 2.72f, EPS);
}

// The scale is the smallest of 1, maxWidth over the row width, and maxHeight over 1.1.
TEST_F(NumberTextTest, ScaleFitsTheBox) {
    const struct {
        double n;
        float maxWidth, maxHeight, scale;
    } cases[] = {
        {7, 0.8f, 0.6f, 0.6f / 1.1f},        // one glyph: the height limit
        {12, 0.8f, 0.6f, 0.6f / 1.1f},       // 1.2 wide, narrowed to 0.667 but still too tall
        {999000, 0.8f, 0.6f, 0.8f / 3.05f},  // "999K": the width limit
        {123, 1.48f, 3.0f, 0.8f},            // 1.85 wide
        {1, 10.0f, 10.0f, 1.0f},             // never grows
    };
    for (const auto& c : cases) {
        text.maxWidth = c.maxWidth;
        text.maxHeight = c.maxHeight;
        // The numbers in the table all differ, so each case draws again and picks up the new box.
        show(c.n);
        EXPECT_NEAR(scale(), c.scale, EPS) << c.n;
    }
}

TEST_F(NumberTextTest, ShorterTextDeactivatesSurplusAndRecentres) {
    show(1234);  // "1.2K"
    ASSERT_EQ(text.listSprite.size(), 4u);
    const std::vector<Node*> pool = active();
    show(12);
    ASSERT_EQ(text.listSprite.size(), 4u) << "glyph nodes are never removed";
    EXPECT_EQ(holder.childCount(), 4u);
    EXPECT_TRUE(pool[0]->activeSelf());
    EXPECT_TRUE(pool[1]->activeSelf());
    EXPECT_FALSE(pool[2]->activeSelf());
    EXPECT_FALSE(pool[3]->activeSelf());
    // Two digits are 0.55 + 0.1 + 0.55 = 1.2 wide, so the row starts at -0.6 and the centres lie
    // at -0.325 and 0.325.
    expectNear(xs(), {-0.325f, 0.325f});
    EXPECT_EQ(pool[1]->render.sprite, text.spr_2);
    // Growing again reuses the pool before cloning more.
    show(12.25);  // "12.25"
    EXPECT_EQ(text.listSprite.size(), 5u);
    EXPECT_EQ(active()[0], pool[0]);
    EXPECT_EQ(holder.childCount(), 5u);
}

// The glyph is altered by hand: a frame with the same number must leave the damage alone, and a
// new number must repair it.
TEST_F(NumberTextTest, RendersOnlyWhenTheNumberChanges) {
    show(42);
    Node* first = active()[0];
    first->setLocalPosition(Vec3(9, 9, 9));
    first->render.sprite = text.spr_K;
    scene.frame(0.02f);
    EXPECT_EQ(first->localPosition(), Vec3(9, 9, 9));
    EXPECT_EQ(first->render.sprite, text.spr_K);
    show(43);
    EXPECT_NEAR(first->localPosition().x, -0.325f, EPS);
    EXPECT_EQ(first->render.sprite, text.spr_4);
}

// NaN is not equal even to itself, so a plain comparison with the last number would draw again on
// every frame.
TEST_F(NumberTextTest, NotANumberIsRenderedOnce) {
    show(std::nan(""));
    ASSERT_FALSE(active().empty());
    Node* first = active()[0];
    first->setLocalPosition(Vec3(9, 9, 9));
    scene.frame(0.02f);
    EXPECT_EQ(first->localPosition(), Vec3(9, 9, 9));
}

// The row is 1.2 wide. Left alignment starts it at x 0, so the centres are 0.275 and 0.925; right
// alignment ends it there and mirrors them. The template sits at y 2 to show that placing a glyph
// also resets its y to 0.
TEST_F(NumberTextTest, Alignments) {
    glyph.setLocalPosition(Vec3(0, 2, 0));
    const struct {
        int align;
        std::vector<float> xs;
    } cases[] = {
        {NumberText::ALIGN_CENTER, {-0.325f, 0.325f}},
        {NumberText::ALIGN_LEFT, {0.275f, 0.925f}},
        {NumberText::ALIGN_RIGHT, {-0.925f, -0.275f}},
    };
    double n = 10;
    for (const auto& c : cases) {
        text.align = c.align;
        // Counting up forces a redraw for each alignment, and 11, 12 and 13 have the same width.
        show(++n);
        expectNear(xs(), c.xs);
        for (Node* g : active()) EXPECT_EQ(g->localPosition().y, 0.0f);
    }
}

// With no matching alignment the clones keep the position of the template, which is why that is
// set away from zero.
TEST_F(NumberTextTest, UnknownAlignmentLeavesGlyphsInPlace) {
    glyph.setLocalPosition(Vec3(0, 2, 0));
    text.align = 0;
    show(55);
    ASSERT_EQ(active().size(), 2u);
    for (Node* g : active()) EXPECT_EQ(g->localPosition(), Vec3(0, 2, 0));
    EXPECT_NEAR(scale(), 0.6f / 1.1f, EPS) << "the scale is still fitted";
}

// The flag applies to both paths: the drawn text and toString, which then ignores its divisor and
// suffix.
TEST_F(NumberTextTest, LongFormatShowsEverything) {
    text.isLongFormat = true;
    show(1500);
    EXPECT_EQ(text.showingText, "1500");
    EXPECT_EQ(active().size(), 4u);
    EXPECT_EQ(text.toString(1500, 1000, "K"), "1500");
    text.isLongFormat = false;
    show(2500);
    EXPECT_EQ(text.showingText, "2.5K");
    EXPECT_EQ(text.toString(2500, 1000, "K"), "2.5K");
}

// A character with no sprite still takes a place in the row, 0.5 wide, so the glyphs after it do
// not slide over it.
TEST_F(NumberTextTest, CharactersWithoutGlyphKeepAFixedWidth) {
    show(-3);  // no minus sprite set
    EXPECT_EQ(text.showingText, "-3");
    std::vector<Node*> g = active();
    ASSERT_EQ(g.size(), 2u);
    EXPECT_FALSE(g[0]->render.sprite.valid());
    EXPECT_NEAR(g[0]->render.size.x, NumberText::NO_GLYPH_WIDTH, EPS);
    expectNear(xs(), {-0.325f, 0.3f});  // 0.5 + 0.1 + 0.55 = 1.15 wide

    text.spr_MINUS = {15, 40, 100};
    show(-4);
    g = active();
    EXPECT_EQ(g[0]->render.sprite, text.spr_MINUS);
    EXPECT_NEAR(g[0]->render.size.x, 0.44f, EPS);

    show(1e15);  // "1E+15": the plus sign is unset
    EXPECT_EQ(text.showingText, "1E+15");
    // Fetched again because the longer text has added nodes to the pool, which the earlier list
    // lacks.
    g = active();
    ASSERT_EQ(g.size(), 5u);
    EXPECT_EQ(g[1]->render.sprite, text.spr_E);
    EXPECT_FALSE(g[2]->render.sprite.valid());
    EXPECT_NEAR(g[2]->render.size.x, NumberText::NO_GLYPH_WIDTH, EPS);
}

// The width comes from width over height, so a sprite of height 0 needs the fixed width instead.
// The sprite is still assigned, and the row is 0.55 + 0.5 + 0.55 + 0.2 = 1.8 wide.
TEST_F(NumberTextTest, FlatSpriteDoesNotDivideByZero) {
    text.spr_DOT = {14, 20, 0};
    show(2.5);
    const std::vector<Node*> g = active();
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(g[1]->render.sprite, text.spr_DOT);
    EXPECT_NEAR(g[1]->render.size.x, NumberText::NO_GLYPH_WIDTH, EPS);
    for (float x : xs()) EXPECT_TRUE(std::isfinite(x));
    EXPECT_NEAR(scale(), 0.8f / 1.8f, EPS);
}

// An unknown character gives an invalid sprite rather than an error, and the layout then uses the
// fixed width.
TEST_F(NumberTextTest, CharToSprite) {
    EXPECT_EQ(text.charToSprite('0'), text.spr_0);
    EXPECT_EQ(text.charToSprite('9'), text.spr_9);
    EXPECT_EQ(text.charToSprite('M'), text.spr_M);
    EXPECT_EQ(text.charToSprite('B'), text.spr_B);
    EXPECT_EQ(text.charToSprite('.'), text.spr_DOT);
    EXPECT_FALSE(text.charToSprite('x').valid());
    EXPECT_FALSE(text.charToSprite(' ').valid());
}

// The copy's pool must point at the copy's own children, while the template outside the cloned
// tree stays shared. If the pool still held the original's nodes, showing 7 in the copy would
// change the first glyph of the original and hide the other three.
TEST_F(NumberTextTest, CloneDrawsWithItsOwnGlyphs) {
    show(1500);
    Node& copy = scene.clone(holder);
    NumberText& copied = *copy.get<NumberText>();
    ASSERT_EQ(copied.listSprite.size(), 4u);
    for (const NodeRef& g : copied.listSprite) EXPECT_EQ(g->parent(), &copy);
    EXPECT_EQ(copied.textTemplate, &glyph);

    copied.number = 7;
    scene.frame(0.02f);
    EXPECT_EQ(copied.showingText, "7");
    EXPECT_EQ(active().size(), 4u) << "the original keeps its four glyphs";
    EXPECT_EQ(active()[0]->render.sprite, text.spr_1);
}

}  // namespace
}  // namespace mv
