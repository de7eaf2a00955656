/*
 * Draws a number as a row of sprite nodes. When the number changes, update builds the text, clones
 * the glyph nodes still lacking, hands out the sprites and ends with checkSize. That step reads
 * showingText and listSprite together to place the glyphs and scale the whole node, so both must
 * be up to date before it runs.
 */
#include "ui/number_text.h"

#include <algorithm>
#include <cmath>

#include "platform/scene.h"
#include "ui/number_format.h"

namespace mv {

Sprite NumberText::charToSprite(char c) const {
    switch (c) {
        case '0':
            return spr_0;
        case '1':
            return spr_1;
        case '2':
            return spr_2;
        case '3':
            return spr_3;
        case '4':
            return spr_4;
        case '5':
            return spr_5;
        case '6':
            return spr_6;
        case '7':
            return spr_7;
        case '8':
            return spr_8;
        case '9':
            return spr_9;
        case 'K':
            return spr_K;
        case 'M':
            return spr_M;
        case 'B':
            return spr_B;
        case 'E':
            return spr_E;
        case '.':
            return spr_DOT;
        case '-':
            return spr_MINUS;
        case '+':
            return spr_PLUS;
        default:
            return Sprite{-1, 0, 0};
    }
}

std::string NumberText::toString(double value, double min, const std::string& name) const {
    if (isLongFormat) return plainNumber(value);
    return abbreviate(showingNumber, min, name);
}

float NumberText::glyphWidth(const Sprite& s) {
    // Writing the height test as a negation rejects NaN as well as zero and negative heights.
    if (!s.valid() || !(s.height > 0)) return NO_GLYPH_WIDTH;
    const float w = s.width / s.height * GLYPH_HEIGHT;
    return std::isfinite(w) && w >= 0 ? w : NO_GLYPH_WIDTH;
}

void NumberText::checkSize() {
    // Without a template there may be fewer nodes than characters; only characters that have a
    // list entry are measured and placed.
    const size_t count = std::min(showingText.size(), listSprite.size());
    float total = 0;
    for (size_t i = 0; i < count; ++i) total += glyphWidth(charToSprite(showingText[i]));
    // Three glyphs have two gaps. The test also keeps count - 1 from wrapping around when count is
    // 0.
    if (count > 1) total += GLYPH_GAP * static_cast<float>(count - 1);

    const bool placed = align == ALIGN_CENTER || align == ALIGN_LEFT || align == ALIGN_RIGHT;
    // x is the left edge of the next glyph: a row 3 units wide starts at -1.5 when centred and at
    // -3 when right-aligned.
    float x = align == ALIGN_CENTER ? -total / 2 : align == ALIGN_RIGHT ? -total : 0.0f;
    for (size_t i = 0; i < count; ++i) {
        const float w = glyphWidth(charToSprite(showingText[i]));
        if (Node* glyph = listSprite[i].get()) {
            glyph->render.size = Vec3(w, GLYPH_HEIGHT, 1);
            if (placed) glyph->setLocalPosition(Vec3(x + w / 2, 0, 0));
        }
        // Advances even when the node is gone, so the later glyphs keep their places.
        x += w + GLYPH_GAP;
    }

    float s = 1;
    if (total > maxWidth) s = maxWidth / total;
    // This can only shrink the row further. With the default box, a total of 0.5 fits the width at
    // s = 1, but 1.1 is too tall, so s becomes 0.6 / 1.1, about 0.55.
    if (s * GLYPH_HEIGHT > maxHeight) s = maxHeight / GLYPH_HEIGHT;
    node().setLocalScale(Vec3(s, s, s));
}

void NumberText::update(float dt) {
    // NaN never equals itself; without this it would re-render every frame.
    if (number == showingNumber || (std::isnan(number) && std::isnan(showingNumber))) return;
    showingNumber = number;
    showingText = isLongFormat ? plainNumber(number) : shortNumber(number);

    if (Node* tmpl = textTemplate.get()) {
        while (listSprite.size() < showingText.size())
            listSprite.emplace_back(&scene().clone(*tmpl, &node()));
    }
    for (size_t i = 0; i < listSprite.size(); ++i) {
        Node* glyph = listSprite[i].get();
        if (!glyph) continue;
        // Spare nodes are hidden for later reuse: going from "100" to "5" switches two of them
        // off.
        const bool used = i < showingText.size();
        glyph->setActive(used);
        if (used) glyph->render.sprite = charToSprite(showingText[i]);
    }
    checkSize();
}

void NumberText::onCloned(const CloneMap& map) {
    // A copied number points at its own glyphs (and template, when that lives inside the copy).
    map.remap(textTemplate);
    for (NodeRef& r : listSprite) map.remap(r);
}

}  // namespace mv
