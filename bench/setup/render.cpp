/*
 * Times drawing one scene offscreen against presenting empty frames on the same target, and builds
 * the crowded board used as the load. The builder only adds nodes to the scene it is given,
 * through one helper for boxes and one for rows of digit sprites parented to those boxes. The
 * measurement then draws that scene repeatedly without stepping it, so the work stays the same
 * from frame to frame. Both loops share one target and one frame count, which makes their averages
 * comparable.
 */
#include "setup/render.h"

#include <chrono>
#include <string>

#include "platform/glyphs.h"
#include "platform/scene.h"
#include "render/offscreen.h"

namespace mv {

BenchResult benchRender(Scene& scene, int w, int h, int frames) {
    BenchResult r;
    OffscreenTarget target(w, h);
    // Leaving here keeps every field at its zero default, and ratio() then gives 0. It also keeps
    // a frame count of zero away from the divisions below.
    if (!target.ok() || frames <= 0) return r;
    r.frames = frames;
    r.width = w;
    r.height = h;
    using Clock = std::chrono::steady_clock;
    target.render(scene);  // warm-up: glyph atlases and label textures
    // The counts come from the warm-up frame, outside the timed section, so reading them adds
    // nothing to either average.
    r.pieces = target.sceneRenderer().stats().pieces;
    r.drawCalls = target.sceneRenderer().stats().drawCalls;

    const auto t0 = Clock::now();
    for (int i = 0; i < frames; ++i) target.render(scene);
    const auto t1 = Clock::now();
    for (int i = 0; i < frames; ++i) target.renderEmpty();
    const auto t2 = Clock::now();
    r.sceneMsPerFrame = std::chrono::duration<double, std::milli>(t1 - t0).count() / frames;
    r.bareMsPerFrame = std::chrono::duration<double, std::milli>(t2 - t1).count() / frames;
    return r;
}

namespace {

// The size goes into the render data and not into the node's transform, so a number hung under a
// box is not stretched by it.
Node& box(Scene& s, const char* name, Node* parent, Vec3 pos, Vec3 size, Color c) {
    Node& n = s.createNode(name, parent);
    n.setLocalPosition(pos);
    n.render.shape = Shape::Box;
    n.render.size = size;
    n.render.color = c;
    return n;
}

// A number as glyph sprites centred above a piece, laid out like the game's sprite numbers.
void number(Scene& s, Node& parent, int value, float y, float height) {
    // The value must not be negative: a minus sign would index a glyph before DIGIT_0. The first
    // pass only sums widths, since the left edge is unknown until the total is.
    const std::string text = std::to_string(value);
    float width = 0;
    for (char ch : text) {
        const Sprite sp = glyphs::sprite(glyphs::DIGIT_0 + (ch - '0'));
        width += height * sp.width / sp.height;
    }
    Node& row = s.createNode("NumberText", &parent);
    row.setLocalPosition({0, y, 0});
    // With two digits each 0.2 wide the row is 0.4 wide, x starts at -0.2 and the glyph centres
    // fall at -0.1 and 0.1.
    float x = -width * 0.5f;
    for (char ch : text) {
        const Sprite sp = glyphs::sprite(glyphs::DIGIT_0 + (ch - '0'));
        const float w = height * sp.width / sp.height;
        Node& g = s.createNode("Glyph", &row);
        g.setLocalPosition({x + w * 0.5f, 0, 0});
        g.render.shape = Shape::Sprite;
        g.render.sprite = sp;
        g.render.size = {w, height, 1};
        g.render.color = {1, 1, 1, 1};
        x += w;
    }
}

}  // namespace

void buildRenderBenchScene(Scene& s) {
    Camera& cam = s.camera();
    cam.orthographic = true;
    cam.orthographicSize = 7.2f;
    cam.eulerAngles = {50, 0, 0};
    // Needs the angles set above, because forward() follows from them. Backing away along the view
    // direction keeps the point (0, 0, 1.5) in the middle of the picture.
    cam.position = Vec3(0, 0, 1.5f) - cam.forward() * 20.0f;

    Node& ground = s.createNode("Ground");
    for (int row = 0; row < 7; ++row) {
        Node& r = s.createNode("Row" + std::to_string(row + 1), &ground);
        for (int col = 0; col < 7; ++col) {
            const float shadeV = ((row + col) % 2) ? 0.42f : 0.36f;
            box(s, "Cell", &r, {static_cast<float>(col) - 3, -0.05f, static_cast<float>(row)},
                {0.96f, 0.1f, 0.96f}, {shadeV, shadeV, shadeV + 0.04f, 1});
            Node& runner =
                box(s, "RunningBlock", &r, {static_cast<float>(col) - 3, 0.35f, static_cast<float>(row)},
                    {0.78f, 0.7f, 0.78f}, {0.9f, 0.25f + 0.08f * col, 0.2f, 1});
            // Runs from 10 in the first cell to 10 + 42 + 6 = 58 in the last, so it stays at two
            // digits.
            number(s, runner, 10 + row * 7 + col, 0.55f, 0.4f);
        }
    }
    Node& slots = s.createNode("ShootingSlots");
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 7; ++col) {
            const float z = -1.4f - 1.1f * static_cast<float>(row);
            box(s, "Slot", &slots, {static_cast<float>(col) - 3, -0.05f, z}, {0.9f, 0.1f, 0.9f},
                {0.2f, 0.3f, 0.5f, 1});
            Node& shooter = box(s, "Shooter", &slots, {static_cast<float>(col) - 3, 0.3f, z},
                                {0.7f, 0.6f, 0.7f}, {0.25f, 0.55f, 0.95f, 1});
            shooter.render.outlineEnabled = (row == 0 && (col == 2 || col == 4));
            // Gives 2, 4, 8, 16, 32, 2, 4 across a row, mixing one-digit and two-digit numbers.
            number(s, shooter, 2 << (col % 5), 0.5f, 0.35f);
        }
    }
    Node& bullets = s.createNode("Bullets");
    for (int col = 0; col < 7; ++col)
        for (int i = 0; i < 8; ++i)
            box(s, "Bullet", &bullets,
                {static_cast<float>(col) - 3, 0.4f, -0.6f + 0.8f * static_cast<float>(i)},
                {0.15f, 0.15f, 0.3f}, {1.0f, 0.9f, 0.3f, 1});
    Node& start = box(s, "StartSlot", nullptr, {0, 0.3f, -4.0f}, {0.7f, 0.6f, 0.7f}, {0.3f, 0.8f, 0.4f, 1});
    number(s, start, 4, 0.5f, 0.35f);

    Node& label = s.createNode("WorldLabel");
    label.setLocalPosition({0, 1.2f, 7.2f});
    label.render.shape = Shape::Text;
    label.render.text = "BOSS";
    label.render.fontSize = 0.6f;
    label.render.color = {1, 0.3f, 0.3f, 1};

    const char* hud[] = {"Level 12", "345", "Turn 7\nPower 3"};
    for (int i = 0; i < 3; ++i) {
        Node& t = s.createNode("Hud", nullptr);
        t.setPosition({120.0f + 240.0f * static_cast<float>(i), 1230.0f, 0});
        t.render.shape = Shape::Text;
        t.render.screenSpace = true;
        t.render.text = hud[i];
        t.render.fontSize = 36;
        t.render.color = {1, 1, 1, 1};
    }
    Node& panel = s.createNode("HudPanel", nullptr);
    panel.setPosition({360, 1230, 0});
    panel.render.shape = Shape::Box;
    panel.render.screenSpace = true;
    panel.render.size = {720, 100, 1};
    panel.render.color = {0, 0, 0, 0.4f};
    // The texts keep the default order, so -1 sorts this translucent panel behind them although it
    // is created last.
    panel.render.order = -1;
}

}  // namespace mv
