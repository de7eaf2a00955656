/*
 * Keeps pinned interface pieces at their points of the screen and, separately, reports which texts
 * and buttons stand on it and how large they are. Pinning a piece records it and places the whole
 * layer at once; after that, each update compares the camera's pixel size with the one last placed
 * for and repeats the work when it differs. The report walks the active nodes below the scene's
 * root, then adds the active buttons, and moves nothing.
 */
#include "ui/screen_layout.h"

#include <cmath>

#include "platform/scene.h"
#include "ui/number_text.h"
#include "ui/ui_button.h"

namespace mv {

void ScreenLayout::pin(Node& piece, Vec2 at, Vec2 offset, bool fill) {
    // A piece pinned twice keeps both entries; the later one wins, because refresh goes through
    // them in order.
    pins_.push_back({NodeRef(&piece), at, offset, fill});
    width_ = -1;  // placed on the next refresh
    refresh();
}

Vec2 ScreenLayout::screenSize() const {
    const Camera& cam = scene().camera();
    const float s = cam.layoutScale();
    // The floor of one pixel keeps the size above zero on a screen of no size. At scale 2, 1440
    // pixels across give 720.
    return {static_cast<float>(std::max(cam.screenWidth, 1)) / s,
            static_cast<float>(std::max(cam.screenHeight, 1)) / s};
}

void ScreenLayout::refresh() {
    const Camera& cam = scene().camera();
    if (cam.screenWidth == width_ && cam.screenHeight == height_) return;
    width_ = cam.screenWidth;
    height_ = cam.screenHeight;
    const float s = cam.layoutScale();
    node().setLocalPosition({0, 0, 0});
    node().setLocalScale({s, s, 1});
    const Vec2 size = screenSize();
    for (const Pin& p : pins_) {
        Node* n = p.piece.get();
        if (!n) continue;
        // Local to the piece's parent, in unscaled layout pixels: on a 720 x 1280 layout, at {1,
        // 0} with offset {-50, 40} gives (670, 40). Depth is kept.
        n->setLocalPosition(Vec3(p.at * size + p.offset, n->localPosition().z));
        if (!p.fill) continue;
        n->render.size = Vec3(size, n->render.size.z);
        if (auto* button = n->get<UiButton>()) button->halfSize = size * 0.5f;
    }
}

void ScreenLayout::update(float) {
    refresh();
}

}  // namespace mv

namespace mv {

namespace {

std::string nameOf(const Node& n) {
    return n.parent() ? n.parent()->name.str() + "/" + n.name.str() : n.name.str();
}

// The height in pixels that `units` tall at the node's place is drawn at.
float drawnHeight(const Camera& cam, const Node& n, float units) {
    if (n.render.screenSpace) return units;
    const Vec3 p = n.position();
    // Projects the node's place and a point `units` along the camera's up, so perspective and
    // distance count.
    return std::fabs(cam.worldToScreenPoint(p + cam.up() * units).y - cam.worldToScreenPoint(p).y);
}

Vec2 screenPoint(const Camera& cam, const Node& n) {
    if (n.render.screenSpace) return Vec2(n.position());
    const Vec3 s = cam.worldToScreenPoint(n.position());
    return {s.x, s.y};
}

bool onScreen(const Camera& cam, Vec2 p) {
    // Tests one point, edges included: a text whose centre is outside is left out even if part of
    // it shows.
    return p.x >= 0 && p.y >= 0 && p.x <= static_cast<float>(cam.screenWidth) &&
           p.y <= static_cast<float>(cam.screenHeight);
}

void gatherTexts(const Camera& cam, const Node& node, LaidOut& out) {
    for (const NodePtr& child : node.children()) {
        const Node& n = *child;
        if (!n.activeInHierarchy()) continue;
        const RenderData& r = n.render;
        if (r.enabled && r.shape == Shape::Text && !r.text.empty() && r.color.a > 0.05f) {
            const Vec2 at = screenPoint(cam, n);
            const float px = drawnHeight(cam, n, std::fabs(r.fontSize * n.lossyScale().y));
            if (onScreen(cam, at)) out.texts.push_back({nameOf(n), r.text, at, px, false});
        }
        if (const auto* number = n.get<NumberText>(); number && !number->showingText.empty()) {
            // Every digit is as tall as the first; the glyphs are the number's children.
            for (const NodePtr& glyph : n.children()) {
                if (!glyph->activeInHierarchy() || glyph->render.shape != Shape::Sprite) continue;
                const Vec2 at = screenPoint(cam, n);
                const float units = std::fabs(glyph->render.size.y * glyph->lossyScale().y);
                if (onScreen(cam, at))
                    out.texts.push_back({nameOf(n), number->showingText, at, drawnHeight(cam, *glyph, units), true});
                break;
            }
            // The glyphs are already reported as one number, so the walk doesn't go below it.
            continue;
        }
        gatherTexts(cam, n, out);
    }
}

}  // namespace

LaidOut describeLayout(Scene& scene) {
    LaidOut out;
    const Camera& cam = scene.camera();
    gatherTexts(cam, scene.root(), out);
    for (UiButton* b : UiEventSystem::activeButtons(scene)) {
        const Vec2 at = b->screenCenter();
        if (onScreen(cam, at)) out.buttons.push_back({nameOf(b->node()), at, b->touchHalfSize()});
    }
    return out;
}

}  // namespace mv
