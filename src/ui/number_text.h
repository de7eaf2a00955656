#pragma once
// A number drawn with digit images: one glyph node per character, laid out in a row and shrunk to fit
// a box of maxWidth x maxHeight (in the parent's units). Renders only when `number` changes; glyph
// nodes are cloned from `textTemplate` as children of this node, reused, and never removed.
//
// Glyphless characters: '-' uses spr_MINUS and '+' (of an exponent form) uses spr_PLUS, both set by the
// scene like the other glyphs. A character with no usable sprite (any other character, or a glyph the
// scene left unset) is drawn with no image but still takes NO_GLYPH_WIDTH, so the row keeps its shape.
// A sprite whose height is not positive also takes NO_GLYPH_WIDTH instead of dividing by zero.
#include <string>
#include <vector>

#include "platform/behaviour.h"
#include "platform/render_data.h"

namespace mv {

class NumberText : public BehaviourT<NumberText> {
  public:
    static constexpr int ALIGN_CENTER = 1;
    static constexpr int ALIGN_LEFT = 2;
    static constexpr int ALIGN_RIGHT = 3;
    // Glyphs are laid out 1.1 local units tall, 0.1 apart.
    static constexpr float GLYPH_HEIGHT = 1.1f;
    static constexpr float GLYPH_GAP = 0.1f;
    static constexpr float NO_GLYPH_WIDTH = 0.5f;

    Sprite spr_0, spr_1, spr_2, spr_3, spr_4, spr_5, spr_6, spr_7, spr_8, spr_9;
    Sprite spr_K, spr_M, spr_B, spr_E, spr_DOT;
    Sprite spr_MINUS, spr_PLUS;
    NodeRef textTemplate;  // one glyph node whose render shape is Sprite
    int align = ALIGN_CENTER;
    double number = 0;
    double showingNumber = -1;  // so that a first number of 0 is rendered
    std::string showingText;
    float maxHeight = 0.6f;
    float maxWidth = 0.8f;
    bool isLongFormat = false;  // no abbreviation
    PooledVector<NodeRef> listSprite;

    // The glyph of a character; an invalid sprite (id < 0) when there is none.
    Sprite charToSprite(char c) const;
    // The abbreviation step (the full text of `number` with isLongFormat).
    std::string toString(double number, double min, const std::string& name) const;
    // Positions the glyph nodes of showingText and scales this node to fit.
    void checkSize();
    // Layout width of one glyph.
    static float glyphWidth(const Sprite& s);

    void update(float dt) override;
    void onCloned(const CloneMap& map) override;
};

}  // namespace mv
