/*
 * Draws small scenes into offscreen pixel buffers and judges the result by probed colours, ink
 * extents and piece counts, with no stored reference pictures. A drawing test builds a Scene,
 * renders it through an OffscreenTarget, maps a world point to a pixel with imagePoint and reads
 * the colour there. The render has to come before that mapping, because drawing is what gives the
 * camera its screen size; tests that place screen-space nodes or a clip line from world points
 * therefore render twice. Further tests compare Projector with the camera's own projection, reload
 * written PNG files through SDL_image, and run the benchmark.
 */
#include "render/renderer.h"

#include <SDL_image.h>

#include "desktop/sdl_handles.h"

#include <cstdio>
#include <functional>

#include "platform/glyphs.h"
#include "render/font.h"
#include "render/offscreen.h"
#include "render/text_cache.h"
#include "render/projector.h"
#include "render_fixture.h"
#include "setup/render.h"

namespace mv {
namespace {

using test::addBox;
using test::addScreenBox;
using test::BoardScene;
using test::imagePoint;
using test::ImagePoint;
using test::sameColor;

// Several tests write the centre of this size as plain 180 and 320, and count rows from H, so
// changing it means changing those literals as well.
constexpr int W = 360, H = 640;

// The point has to lie inside the picture and, when it comes from imagePoint, has to be computed
// after a render at this target's size.
Rgba8 at(const OffscreenTarget& t, ImagePoint p) {
    return t.pixel(p.x, p.y);
}

// Bounds rather than an exact colour, because the faces of a box are shaded differently: the same
// red gives different values on its top and its front.
bool reddish(Rgba8 c) {
    return c.r > 120 && c.g < 80 && c.b < 80;
}
// Green is left unchecked here because the slot's own blue carries some: 0.2 of full scale is 51
// before shading.
bool bluish(Rgba8 c) {
    return c.b > 120 && c.r < 80;
}

// The colours are compared with each other as well as with the background, so a frame filled with
// one colour cannot pass.
TEST(OffscreenFrame, ShowsTheRunnerAndTheSlotOverTheGround) {
    BoardScene b;
    OffscreenTarget target(W, H);
    ASSERT_TRUE(target.ok());
    target.render(b.scene);
    // Read from the renderer instead of written as a literal, so the test keeps working if the
    // default background changes.
    const Rgba8 bg = toRgba8(target.sceneRenderer().background);

    // A node's position is the centre of its box, and the centre of a convex box projects inside
    // its outline, so this pixel falls on one of the runner's visible faces.
    const Rgba8 runner = at(target, imagePoint(b.scene, b.runner->position()));
    const Rgba8 slot = at(target, imagePoint(b.scene, b.slot->position()));
    // The ground box is centred at y = -0.1 and is 0.2 thick, so y = 0 is its top face. At x = -2
    // the point is clear of the runner (x from 0.6 to 1.4) and the slot (x from -1.4 to -0.6).
    const Rgba8 ground = at(target, imagePoint(b.scene, {-2, 0, 1}));
    EXPECT_FALSE(sameColor(runner, bg, 10));
    EXPECT_FALSE(sameColor(runner, slot, 10));
    EXPECT_TRUE(reddish(runner)) << int(runner.r) << "," << int(runner.g) << "," << int(runner.b);
    EXPECT_TRUE(bluish(slot)) << int(slot.r) << "," << int(slot.g) << "," << int(slot.b);
    EXPECT_FALSE(sameColor(ground, bg, 10));
    EXPECT_NEAR(ground.r, ground.g, 3);  // grey
    // Nothing is drawn beyond the ground's far edge, high up in the picture.
    EXPECT_TRUE(sameColor(at(target, {W / 2, 5}), bg));
}

TEST(OffscreenFrame, GroundDoesNotCoverARunnerDeeperThanItsCentre) {
    // Sorting by centre depth alone would paint the ground over this runner.
    BoardScene b;
    OffscreenTarget target(W, H);
    target.render(b.scene);
    const Camera& cam = b.scene.camera();
    // Checks that the scene really poses the problem. With a 50 degree pitch the runner gains
    // about 1.29 of depth from being 2 farther along z and loses about 0.38 from being 0.5 higher,
    // so its centre is about 0.9 deeper than the ground's. If the boxes were moved so that this no
    // longer held, the colour check below would prove nothing.
    ASSERT_GT(cam.worldToScreenPoint(b.runner->position()).z, cam.worldToScreenPoint(b.ground->position()).z);
    EXPECT_TRUE(reddish(at(target, imagePoint(b.scene, b.runner->position()))));
}

// Nodes are created in both orders because creation order is the tree order, and a painter that
// followed the tree would get one of the two right by luck.
TEST(OffscreenFrame, NearerBoxCoversFartherOneWhateverTheTreeOrder) {
    for (bool nearFirst : {true, false}) {
        Scene s;
        test::frameBoard(s);
        // Two tall boxes in one column: on screen the near one overlaps the lower part of the far one.
        auto addNear = [&] { return &addBox(s, "near", {0, 1, 1}, {1, 2, 1}, {0.1f, 0.8f, 0.1f, 1}); };
        auto addFar = [&] { return &addBox(s, "far", {0, 1, 2.2f}, {1, 2, 1}, {0.9f, 0.1f, 0.1f, 1}); };
        // Stays null in the far-first case until the near box is created two lines down; both
        // pointers are set before the frame is drawn.
        Node* nearBox = nearFirst ? addNear() : nullptr;
        Node* farBox = addFar();
        if (!nearFirst) nearBox = addNear();
        OffscreenTarget target(W, H);
        target.render(s);
        // The near box's top, far edge: the far box's front face lies behind it there.
        const ImagePoint p = imagePoint(s, nearBox->position() + Vec3(0, 1, 0.4f));
        // The point is (0, 2, 1.4) on the near box's top face. Following the view direction from
        // there, z reaches the far box's front at 1.7 after y has dropped to about 1.64, which is
        // within that box's height of 0 to 2. Both boxes thus compete for this pixel, and green
        // has to win.
        const Rgba8 c = at(target, p);
        EXPECT_GT(c.g, 120) << "near box listed " << (nearFirst ? "first" : "last");
        EXPECT_LT(c.r, 80);
        // The far box still shows above it.
        EXPECT_TRUE(reddish(at(target, imagePoint(s, farBox->position() + Vec3(0, 1, 0)))));
    }
}

TEST(OffscreenFrame, HiddenNodesAreNotDrawn) {
    struct Case {
        const char* name;
        // Takes both nodes so that a case can hide the box itself or act on its parent alone.
        std::function<void(Node& box, Node& parent)> hide;
    };
    const Case cases[] = {
        {"inactive", [](Node& n, Node&) { n.setActive(false); }},
        {"inactive parent", [](Node&, Node& p) { p.setActive(false); }},
        {"renderer off", [](Node& n, Node&) { n.render.enabled = false; }},
        {"no shape", [](Node& n, Node&) { n.render.shape = Shape::None; }},
        {"zero size",
         [](Node& n, Node&) {
             n.render.size = {0, 0, 0};
         }},
    };
    for (const Case& c : cases) {
        Scene s;
        test::frameBoard(s);
        Node& parent = s.createNode("Parent");
        Node& box = addBox(s, "box", {0, 0.5f, 2}, {1, 1, 1}, {1, 0, 0, 1}, &parent);
        // Applied after the box is fully set up and before the first frame, so no earlier picture
        // or cached piece exists.
        c.hide(box, parent);
        OffscreenTarget target(W, H);
        target.render(s);
        EXPECT_TRUE(
            sameColor(at(target, imagePoint(s, {0, 0.5f, 2})), toRgba8(target.sceneRenderer().background)))
            << c.name;
        // A background pixel would also result from a box drawn somewhere else. A count of zero
        // shows that nothing was produced for the frame; it relies on the parent having no shape
        // of its own.
        EXPECT_EQ(target.sceneRenderer().stats().pieces, 0u) << c.name;
    }
}

// The boxes sit 3.5 units in z on either side of the line's world point. At a 50 degree pitch that
// is about 2.7 units up or down on the screen, while a unit box reaches about 0.7 from its centre,
// so the line never cuts through a box and the centre pixel decides the case.
TEST(OffscreenFrame, ClippedSubtreesAreDrawnOnlyBelowTheClipLine) {
    struct Case {
        const char* name;
        // The clipped flag is set on the parent, on the box or on neither; with the parent alone
        // marked, the box has to inherit the clipping.
        bool markParent, markBox, screenSpace;
        float z;  // world depth of the box (far is higher on screen)
        bool drawn;
    };
    const Case cases[] = {
        {"clipped, above the line", false, true, false, 6.0f, false},
        {"under a clipped parent, above", true, false, false, 6.0f, false},
        {"clipped, below the line", false, true, false, -1.0f, true},
        {"not clipped, above", false, false, false, 6.0f, true},
        {"screen-space, clipped, above", false, true, true, 6.0f, false},
    };
    for (const Case& c : cases) {
        Scene s;
        test::frameBoard(s);
        Node& parent = s.createNode("Parent");
        parent.render.clipped = c.markParent;
        Node& box = addBox(s, "box", {0, 0.5f, c.z}, {1, 1, 1}, {1, 0, 0, 1}, &parent);
        box.render.clipped = c.markBox;
        OffscreenTarget target(W, H);
        target.render(s);  // sizes the camera
        // The line runs through the middle of the world point (0, 0.5, 2.5).
        s.camera().clipTop = s.camera().worldToScreenPoint({0, 0.5f, 2.5f}).y;
        // Taken while the box is still placed in the world. The camera does not move between the
        // two renders, so the pixel stays valid after the box is turned into a screen-space one.
        const ImagePoint p = imagePoint(s, {0, 0.5f, c.z});
        // A screen-space node is positioned in pixels, which can be worked out only once the first
        // render has sized the camera. The 40 px box is centred on the same picture point as the
        // world box it replaces.
        if (c.screenSpace) {
            box.render.screenSpace = true;
            box.render.size = {40, 40, 1};
            box.setPosition(s.camera().worldToScreenPoint({0, 0.5f, c.z}));
        }
        target.render(s);
        // Drawn is taken to mean that the pixel differs from the background, so one comparison
        // serves both the visible and the clipped cases.
        EXPECT_EQ(!sameColor(at(target, p), toRgba8(target.sceneRenderer().background)), c.drawn) << c.name;
    }
}

// The two points are face centres: the box is 2 units wide, so an offset of 1 along y or -1 along
// z lands on the surface. The camera looks down and towards +z, so both faces are visible. The
// margin of 20 rejects a flat fill of the same colour.
TEST(OffscreenFrame, TopFaceIsLighterThanTheFrontFace) {
    Scene s;
    test::frameBoard(s);
    Node& box = addBox(s, "box", {0, 1, 2}, {2, 2, 2}, {0.6f, 0.3f, 0.3f, 1});
    OffscreenTarget target(W, H);
    target.render(s);
    const Rgba8 top = at(target, imagePoint(s, box.position() + Vec3(0, 1, 0)));
    const Rgba8 front = at(target, imagePoint(s, box.position() + Vec3(0, 0, -1)));
    EXPECT_GT(top.r, front.r + 20);
}

TEST(OffscreenFrame, ScreenSpaceYIsUp) {
    Scene s;
    // A y of 620 measured upwards is row 640 - 620 = 20 in the picture, whose rows count
    // downwards. The second check looks at the mirrored row, where the box would appear if y were
    // not flipped.
    addScreenBox(s, "top", {W / 2.0f, H - 20.0f}, {40, 20}, {1, 1, 0, 1});
    OffscreenTarget target(W, H);
    target.render(s);
    EXPECT_TRUE(sameColor(target.pixel(W / 2, 20), {255, 255, 0, 255}));  // near the top of the picture
    EXPECT_FALSE(sameColor(target.pixel(W / 2, H - 20), {255, 255, 0, 255}));
}

// The box with the higher order is created first, so drawing in plain tree order would leave the
// white one on top and fail.
TEST(OffscreenFrame, ScreenSpaceIsDrawnOverTheWorldInOrder) {
    BoardScene b;
    // Two screen boxes over the runner; the one with the higher order wins, whatever the tree order.
    Node& high = addScreenBox(b.scene, "high", {0, 0}, {30, 30}, {0, 1, 0, 1});
    Node& low = addScreenBox(b.scene, "low", {0, 0}, {60, 60}, {1, 1, 1, 1});
    high.render.order = 2;
    low.render.order = 1;
    OffscreenTarget target(W, H);
    target.render(b.scene);  // sizes the camera
    const Vec3 p = b.scene.camera().worldToScreenPoint(b.runner->position());
    high.setPosition({p.x, p.y, 0});
    low.setPosition({p.x, p.y, 0});
    target.render(b.scene);
    const ImagePoint centre = imagePoint(b.scene, b.runner->position());
    EXPECT_TRUE(sameColor(at(target, centre), {0, 255, 0, 255}));
    // 22 px to the side is past the green box's half width of 15 and inside the white one's 30,
    // which shows that the lower box is drawn too and not dropped.
    EXPECT_TRUE(sameColor(at(target, {centre.x + 22, centre.y}), {255, 255, 255, 255}));
}

// White at half alpha over black gives 255 * 0.5, about 128; the tolerance of 3 allows for
// rounding in the blend.
TEST(OffscreenFrame, AlphaIsBlended) {
    Scene s;
    OffscreenTarget target(W, H);
    target.sceneRenderer().background = {0, 0, 0, 1};
    addScreenBox(s, "veil", {100, 100}, {50, 50}, {1, 1, 1, 0.5f});
    target.render(s);
    const Rgba8 c = target.pixel(100, H - 100);
    EXPECT_NEAR(c.r, 128, 3);
    EXPECT_NEAR(c.g, 128, 3);
}

TEST(OffscreenFrame, ScreenTextLabelChangesPixelsOnlyAroundIt) {
    Scene s;
    OffscreenTarget target(W, H);
    target.render(s);
    // Taken before the label exists, so whatever differs later comes from the label alone.
    const ArgbImage before = target.image();

    Node& label = s.createNode("Label");
    label.setPosition({180, 500, 0});  // y up: 140 px below the top
    label.render.shape = Shape::Text;
    label.render.screenSpace = true;
    label.render.text = "Level 12";
    label.render.fontSize = 30;
    label.render.color = {1, 1, 1, 1};
    target.render(s);

    // The label is centred at (180, 140) in picture rows. Changed pixels may lie up to 100 px to
    // the side and 25 rows above or below; the minimum count keeps an empty label from passing as
    // one that stays inside its area.
    int changed = 0, outside = 0;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const uint32_t a = before.pixels[static_cast<size_t>(y * W + x)];
            const uint32_t b = target.image().pixels[static_cast<size_t>(y * W + x)];
            if (a == b) continue;
            ++changed;
            if (std::abs(x - 180) > 100 || std::abs(y - 140) > 25) ++outside;
        }
    }
    EXPECT_GT(changed, 300);
    EXPECT_EQ(outside, 0);
}

// The rows of the picture that a white screen label in the middle inks.
int inkedRows(const std::string& text, float px = 24, float wrapWidth = 0) {
    // Blank rows between lines are not counted, so the result grows with the number of text lines
    // and not with their spacing. The threshold of 100 leaves out faint smoothed edges, and a row
    // counts once however much ink it has.
    Scene s;
    Node& label = s.createNode("Label");
    label.setPosition({180, 320, 0});
    label.render.shape = Shape::Text;
    label.render.screenSpace = true;
    label.render.text = text;
    label.render.fontSize = px;
    label.render.wrapWidth = wrapWidth;
    OffscreenTarget target(W, H);
    target.sceneRenderer().background = {0, 0, 0, 1};
    target.render(s);
    int rows = 0;
    for (int y = 0; y < H; ++y) {
        bool ink = false;
        for (int x = 0; x < W && !ink; ++x) ink = target.pixel(x, y).r > 100;
        rows += ink;
    }
    return rows;
}

TEST(OffscreenFrame, MultiLineTextIsTallerThanOneLine) {
    const int one = inkedRows("Turn");
    const int two = inkedRows("Turn\nPower");
    // Guards the comparison below, which a label that drew nothing would make meaningless.
    EXPECT_GT(one, 10);
    // Two lines should ink about twice the rows of one; asking for half as many again leaves room
    // for letters of different heights.
    EXPECT_GT(two, one * 3 / 2);
}

// A label is wrapped only when it is wider than its wrap width as drawn: at sizes whose ladder step's
// own step is a larger one (36 px is drawn from 39, and 39 would be measured at 46), as at any other.
TEST(OffscreenFrame, ALabelThatFitsItsWrapWidthStaysOneLine) {
    const std::string text = "free with a video";
    for (const float px : {24.0f, 36.0f, 37.5f, 19.0f}) {
        FontSet fonts;
        const int size = sizeBucket(px);
        // The text is measured at the size it is drawn from and then scaled to the requested one.
        // At 36 px drawn from 39, a measured 260 would become 260 * 36 / 39 = 240.
        const float width = static_cast<float>(fonts.measureLine(text, 0, size)) * px / static_cast<float>(size);
        const int unwrapped = inkedRows(text, px);
        // Two pixels of slack absorb rounding in the measurement, so the label has to keep exactly
        // the row count it has without a wrap width.
        EXPECT_EQ(inkedRows(text, px, width + 2), unwrapped) << px << " px";
        EXPECT_GT(inkedRows(text, px, width * 0.75f), unwrapped * 3 / 2) << px << " px";  // too narrow: wraps
    }
}

TEST(OffscreenFrame, GlyphSpriteIsTintedAndSizedFromItsAspect) {
    Scene s;
    Node& g = s.createNode("Glyph");
    g.setPosition({180, 320, 0});
    g.render.shape = Shape::Sprite;
    g.render.screenSpace = true;
    g.render.sprite = glyphs::sprite(glyphs::DIGIT_0 + 8);
    g.render.size = {999, 200, 1};  // the width comes from the sprite: 200 * 64 / 100 = 128
    g.render.color = {1, 0, 0, 1};
    OffscreenTarget target(W, H);
    target.sceneRenderer().background = {0, 0, 0, 1};
    target.render(s);
    // The limits of 64 and 100 are half of the expected 128 by 200 box, so a glyph stretched to
    // the given width of 999 would leave ink outside. Tinting with pure red has to leave green and
    // blue near zero; the allowance is 5.
    int ink = 0, outside = 0, notRed = 0;
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const Rgba8 c = target.pixel(x, y);
            if (c.r == 0 && c.g == 0 && c.b == 0) continue;
            ++ink;
            if (std::abs(x - 180) > 64 || std::abs(y - 320) > 100) ++outside;
            if (c.g > 5 || c.b > 5) ++notRed;
        }
    }
    EXPECT_GT(ink, 3000);  // an "8" about 100 x 145 px
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(notRed, 0);
}

TEST(OffscreenFrame, GlyphsLookTheSameWhateverOrderTheyAreFirstShownIn) {
    // Each glyph is drawn into its size's atlas when first shown: a row shown after some of its
    // glyphs were is the picture of the same row shown first.
    const auto row = [](Scene& s, const std::vector<int>& ids) {
        // Glyph centres are 26 px apart from x = 30, so six of them end at x = 160, well inside
        // the picture.
        float x = 30;
        for (const int id : ids) {
            Node& g = s.createNode("Glyph");
            g.setPosition({x, 320, 0});
            g.render.shape = Shape::Sprite;
            g.render.screenSpace = true;
            g.render.sprite = glyphs::sprite(id);
            g.render.size = {999, 47, 1};
            g.render.color = {1, 1, 0.5f, 1};
            x += 26;
        }
    };
    const std::vector<int> ids = {glyphs::DIGIT_0 + 3, glyphs::STAR_ICON, glyphs::DIGIT_0 + 9,
                                  glyphs::DIGIT_0,     glyphs::KEY_ICON,  glyphs::DIGIT_0 + 7};
    // Two targets are needed because glyph caches last from one render to the next: fresh meets
    // the whole row at once, while after has already met two of its glyphs at the same size.
    OffscreenTarget fresh(W, H), after(W, H);
    fresh.sceneRenderer().background = after.sceneRenderer().background = {0, 0, 0, 1};
    Scene whole;
    row(whole, ids);
    fresh.render(whole);
    Scene some;
    row(some, {glyphs::DIGIT_0 + 9, glyphs::KEY_ICON});
    after.render(some);
    // This frame replaces the previous picture and is the one compared; the earlier frame serves
    // to fill the cache in a different order.
    after.render(whole);
    int differ = 0, inked = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // A tolerance of 0 asks for identical red, green and blue, so a glyph shifted or
            // resampled by its place in the atlas would be counted.
            differ += !sameColor(fresh.pixel(x, y), after.pixel(x, y), 0);
            inked += fresh.pixel(x, y).r > 100;
        }
    EXPECT_EQ(differ, 0);
    // Two empty pictures would also be equal, so a minimum of ink is required.
    EXPECT_GT(inked, 1000);
}

TEST(OffscreenFrame, PicturesAndPlainSpritesAreDrawn) {
    struct Case {
        int id;
        // Positive y points up, so it is subtracted when turned into a row: the hand's (-0.08,
        // 0.25) at height 100 is probed at pixel (172, 295).
        Vec2 offset;  // a point that must be inked, from the centre, in units of the height
    };
    const Case cases[] = {{glyphs::STAR_ICON, {0, 0}},
                          {glyphs::KEY_ICON, {-0.35f, 0}},  // the left of the key's ring
                          {glyphs::HAND_ICON, {-0.08f, 0.25f}},
                          {glyphs::PLUS_ICON, {0, 0}},
                          {-1, {0.45f, 0.45f}}};  // no image: a plain rectangle of its size
    for (const Case& c : cases) {
        Scene s;
        Node& n = s.createNode("Picture");
        n.setPosition({180, 320, 0});
        n.render.shape = Shape::Sprite;
        n.render.screenSpace = true;
        n.render.sprite = c.id >= 0 ? glyphs::sprite(c.id) : Sprite{};
        n.render.size = {100, 100, 1};
        n.render.color = {0, 1, 1, 1};
        OffscreenTarget target(W, H);
        target.sceneRenderer().background = {0, 0, 0, 1};
        target.render(s);
        const Rgba8 inked =
            target.pixel(180 + static_cast<int>(c.offset.x * 100), 320 - static_cast<int>(c.offset.y * 100));
        // Black background also has zero red, so it is the green level that proves ink here; the
        // red check then confirms the tint. The last probe is 60 px out from the centre both ways,
        // beyond the half size of 50, and has to stay black.
        EXPECT_GT(inked.g, 200) << "id " << c.id;
        EXPECT_EQ(inked.r, 0) << "id " << c.id;
        EXPECT_TRUE(sameColor(target.pixel(180 - 60, 320 - 60), {0, 0, 0, 255})) << "id " << c.id;
    }
}

TEST(OffscreenFrame, OutlineSurroundsTheBox) {
    // The same pixel is tested with the outline on and off, which rules out a box edge that merely
    // resembles the outline colour.
    for (bool outline : {false, true}) {
        Scene s;
        test::frameBoard(s);
        Node& box = addBox(s, "shooter", {0, 0.5f, 0}, {1, 1, 1}, {0.2f, 0.4f, 0.9f, 1});
        box.render.outlineEnabled = outline;
        OffscreenTarget target(W, H);
        target.render(s);
        const Rgba8 o = toRgba8(target.sceneRenderer().outlineColor);
        // Just right of the box's silhouette, at the height of its centre.
        const ImagePoint right = imagePoint(s, box.position() + Vec3(0.5f, 0, 0));
        const Rgba8 c = target.pixel(right.x + 1, right.y);  // the outline is 2 px at this size
        EXPECT_EQ(sameColor(c, o, 4), outline) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_TRUE(
            sameColor(target.pixel(right.x + 12, right.y), toRgba8(target.sceneRenderer().background)));
    }
}

// The camera is at z = -10 and looks towards +z, so the green box at z = -20 has negative depth.
// Dividing by that depth without rejecting it would mirror the box into view, and both the centre
// and the corner probes would notice.
TEST(OffscreenFrame, PerspectiveCameraDrawsAndSkipsWhatIsBehindIt) {
    Scene s;
    Camera& cam = s.camera();
    cam.orthographic = false;
    cam.fieldOfView = 60;
    cam.position = {0, 0, -10};
    cam.eulerAngles = {0, 0, 0};
    Node& front = addBox(s, "front", {0, 0, 0}, {2, 2, 2}, {1, 0, 0, 1});
    addBox(s, "behind", {0, 0, -20}, {50, 50, 1}, {0, 1, 0, 1});  // would cover everything if drawn
    OffscreenTarget target(W, H);
    target.render(s);
    EXPECT_TRUE(reddish(at(target, imagePoint(s, front.position()))));
    EXPECT_TRUE(sameColor(target.pixel(5, 5), toRgba8(target.sceneRenderer().background)));
}

TEST(OffscreenFrame, WorldSizesFollowTheNodeScale) {
    auto inkWidth = [](float scale) {
        Scene s;
        test::frameBoard(s);
        // Replaces the board's pitched view with a straight one while keeping it orthographic, so
        // the glyph at the origin faces the camera and is centred on row H / 2.
        s.camera().eulerAngles = {0, 0, 0};
        s.camera().position = {0, 0, -10};
        Node& parent = s.createNode("Parent");
        parent.setLocalScale({scale, scale, scale});
        Node& g = s.createNode("Glyph", &parent);
        g.render.shape = Shape::Sprite;
        g.render.sprite = glyphs::sprite(glyphs::DIGIT_0);
        g.render.size = {0.64f, 1, 1};
        OffscreenTarget target(W, H);
        target.sceneRenderer().background = {0, 0, 0, 1};
        target.render(s);
        // The start values lie outside the picture, so a row without ink returns -1 - 360 = -361
        // and fails the minimum below. Outermost columns are used because the middle row of a zero
        // crosses two separate strokes.
        int minX = W, maxX = -1;
        for (int x = 0; x < W; ++x)
            if (target.pixel(x, H / 2).r > 128) minX = std::min(minX, x), maxX = std::max(maxX, x);
        return maxX - minX;
    };
    const int one = inkWidth(1), two = inkWidth(2);
    EXPECT_GT(one, 5);
    // The width is last minus first column, one less than the number of columns: 20 and 40 columns
    // give 19 and 39, and 39 is one off 38. The tolerance of 3 covers this and the smoothed edges.
    EXPECT_NEAR(two, 2 * one, 3);
}

TEST(Projector, AgreesWithTheCamera) {
    for (bool ortho : {true, false}) {
        Camera cam;
        cam.orthographic = ortho;
        // Nonzero angles on the three axes make a wrong sign or rotation order show up, which a
        // straight view could hide.
        cam.eulerAngles = {35, -20, 5};
        cam.position = {1, 8, -9};
        // Set by hand because nothing is rendered here, and before the Projector is built from the
        // camera.
        cam.screenWidth = 720;
        cam.screenHeight = 1280;
        const Projector view(cam);
        for (Vec3 p : {Vec3(0, 0, 0), Vec3(3, -1, 4), Vec3(-2, 5, 12)}) {
            const Vec3 a = cam.worldToScreenPoint(p), b = view.toScreen(p);
            EXPECT_NEAR(a.x, b.x, 1e-2f);
            EXPECT_NEAR(a.y, b.y, 1e-2f);
            EXPECT_NEAR(a.z, b.z, 1e-4f);
            // The SDL form counts y down from the top, so it has to equal the screen height minus
            // the camera's upward y.
            EXPECT_NEAR(view.toSdl(p).y, 1280 - a.y, 1e-2f);
        }
    }
}

TEST(Screenshot, PngIsWrittenAndReloadsWithTheRightSize) {
    BoardScene b;
    const std::string path = test::tempPath("render_test_board.png");
    // Removes the file of an earlier run, which could otherwise be loaded in place of a new one.
    std::remove(path.c_str());
    ASSERT_TRUE(renderToPng(b.scene, 270, 480, path));
    SurfacePtr png(IMG_Load(path.c_str()));
    ASSERT_NE(png, nullptr) << IMG_GetError();
    EXPECT_EQ(png->w, 270);
    EXPECT_EQ(png->h, 480);
    // The picture in the file is the frame: the runner's pixel is red there too.
    SurfacePtr rgba(SDL_ConvertSurfaceFormat(png.get(), SDL_PIXELFORMAT_ARGB8888, 0));
    // Valid because renderToPng has just sized this scene's camera to 270 by 480, the size of the
    // file.
    const ImagePoint p = imagePoint(b.scene, b.runner->position());
    Rgba8 c;
    // The pitch is in bytes and may include row padding, so it is divided by 4 to count 32-bit
    // pixels; using the width instead could read from the wrong row.
    SDL_GetRGBA(static_cast<const uint32_t*>(rgba->pixels)[p.y * rgba->pitch / 4 + p.x], rgba->format, &c.r,
                &c.g, &c.b, &c.a);
    EXPECT_TRUE(reddish(c));
}

TEST(Screenshot, TheFileHoldsEveryPixelOfTheFrame) {
    BoardScene b;
    OffscreenTarget target(180, 320);
    ASSERT_TRUE(target.ok());
    target.render(b.scene);
    const std::string path = test::tempPath("render_test_exact.png");
    std::remove(path.c_str());
    ASSERT_TRUE(target.savePng(path));
    SurfacePtr png(IMG_Load(path.c_str()));
    ASSERT_NE(png, nullptr) << IMG_GetError();
    SurfacePtr rgba(SDL_ConvertSurfaceFormat(png.get(), SDL_PIXELFORMAT_ARGB8888, 0));
    // The loops below index by these sizes, so a mismatch has to end the test before any pixel is
    // read.
    ASSERT_EQ(rgba->w, 180);
    ASSERT_EQ(rgba->h, 320);
    int differing = 0;
    for (int y = 0; y < 320; ++y)
        for (int x = 0; x < 180; ++x) {
            const Rgba8 want = target.pixel(x, y);
            Rgba8 got;
            SDL_GetRGBA(static_cast<const uint32_t*>(rgba->pixels)[y * rgba->pitch / 4 + x], rgba->format,
                        &got.r, &got.g, &got.b, &got.a);
            // Alpha is compared as well, which sameColor does not do, and a pixel counts once
            // however many channels differ.
            differing += want.r != got.r || want.g != got.g || want.b != got.b || want.a != got.a;
        }
    EXPECT_EQ(differing, 0);
}

// Covers a directory that does not exist, a zero width and a negative width. Failure is reported
// through the return value: false from the file version, an empty image from the other.
TEST(Screenshot, FailsCleanlyOnABadPathOrSize) {
    BoardScene b;
    EXPECT_FALSE(renderToPng(b.scene, 100, 100, test::tempPath("no/such/dir/x.png")));
    EXPECT_FALSE(renderToPng(b.scene, 0, 100, test::tempPath("empty.png")));
    EXPECT_TRUE(renderToImage(b.scene, -1, 5).empty());
}

TEST(Screenshot, RunsTheFramesBeforeTakingThePicture) {
    // Stands in for a running game: runScreenshot calls frame() to advance it and then draws
    // scene(). The counter records how many steps were really taken.
    struct Source : FrameSource {
        Scene s;
        Node* box;
        int frames = 0;
        Source() { box = &test::addScreenBox(s, "mover", {10, 10}, {20, 20}, {1, 1, 1, 1}); }
        Scene& scene() override { return s; }
        void frame(float dt, const InputSnapshot& input) override {
            ++frames;
            // At 1/60 s the factor dt * 60 is 1, so three frames move the box from x = 10 to 310.
            // A different time step would put it elsewhere and fail the pixel check.
            box->setPosition(box->position() + Vec3(100 * dt * 60, 0, 0));  // 100 px a frame at 60 fps
            s.frame(dt, input);
        }
    } source;
    ScreenshotOptions opt;
    opt.path = test::tempPath("render_test_frames.png");
    opt.frames = 3;
    opt.width = 400;
    opt.height = 100;
    ASSERT_TRUE(runScreenshot(source, opt));
    EXPECT_EQ(source.frames, 3);
    SurfacePtr png(IMG_Load(opt.path.c_str()));
    ASSERT_NE(png, nullptr);
    SurfacePtr rgba(SDL_ConvertSurfaceFormat(png.get(), SDL_PIXELFORMAT_ARGB8888, 0));
    auto px = [&](int x, int y) {
        // The mask drops alpha, so the comparison with white depends on colour alone.
        return static_cast<const uint32_t*>(rgba->pixels)[y * rgba->pitch / 4 + x] & 0xFFFFFF;
    };
    EXPECT_EQ(px(310, 89), 0xFFFFFFu);  // moved to x = 310 (y up 10 = row 89)
    // The starting place has to be empty again, which shows that the picture holds the final frame
    // and not a trail of earlier ones.
    EXPECT_NE(px(10, 89), 0xFFFFFFu);
}

TEST(RenderBench, ReportsBothFrameKinds) {
    Scene s;
    buildRenderBenchScene(s);
    const BenchResult r = benchRender(s, 180, 320, 3);
    EXPECT_EQ(r.frames, 3);
    // Times depend on the machine, so they are required to be positive and nothing more.
    EXPECT_GT(r.sceneMsPerFrame, 0);
    EXPECT_GT(r.bareMsPerFrame, 0);
    EXPECT_GT(r.pieces, 200u);  // the board, its numbers, bullets and labels
    // With no frames requested the benchmark has to return normally and report zero.
    EXPECT_EQ(benchRender(s, 180, 320, 0).frames, 0);
}

}  // namespace
}  // namespace mv
