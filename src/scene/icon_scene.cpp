/*
 * Lays out a square picture as flat screen-space boxes and text, each a node of its own placed by
 * its centre. Draw order rises from the backdrop at 0, through the two panels and the pieces, to
 * the labels at 3. Nothing animates, and no references to the nodes are kept.
 */
#include "scene/icon_scene.h"

#include <string>

#include "platform/scene.h"
#include "scene/palette.h"

namespace mv {

namespace {

Node& rect(Scene& s, const char* name, float cx, float cy, float w, float h, Color c, int order) {
    Node& n = s.createNode(name);
    n.setPosition({cx, cy, 0});
    n.render.shape = Shape::Box;
    n.render.screenSpace = true;
    n.render.size = {w, h, 1};
    n.render.color = c;
    n.render.order = order;
    return n;
}

void label(Scene& s, const char* text, float cx, float cy, float px, Color c, int order) {
    Node& n = s.createNode("Label");
    n.setPosition({cx, cy, 0});
    n.render.shape = Shape::Text;
    n.render.screenSpace = true;
    n.render.text = text;
    n.render.fontSize = px;
    n.render.color = c;
    n.render.order = order;
}

}  // namespace

void buildIconScene(Scene& s, int size) {
    // All positions, sizes and font sizes scale with u, so the layout keeps its proportions: at
    // size 512, u is 5.12 and the centre 50 * u is 256.
    const float u = static_cast<float>(size) / 100.0f;  // the icon in hundredths; y up
    rect(s, "Back", 50 * u, 50 * u, 100 * u, 100 * u, palette::BACKGROUND, 0);
    rect(s, "Ground", 50 * u, 62 * u, 64 * u, 44 * u, palette::GROUND, 1);
    rect(s, "Slots", 50 * u, 28 * u, 64 * u, 22 * u, palette::SLOT_GROUND, 1);
    rect(s, "Runner", 50 * u, 68 * u, 22 * u, 22 * u, palette::RUNNER, 2);
    label(s, "8", 50 * u, 68 * u, 17 * u, palette::TEXT, 3);
    rect(s, "Bullet", 50 * u, 49 * u, 4 * u, 8 * u, palette::BULLET, 2);
    rect(s, "Shooter", 50 * u, 29 * u, 24 * u, 24 * u, palette::shooterColor(3), 2);
    label(s, "2", 50 * u, 29 * u, 19 * u, palette::TEXT_DARK, 3);
}

}  // namespace mv
