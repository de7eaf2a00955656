#pragma once
// The screen layer's fit to the screen: the layer is scaled by the camera's layoutScale(), so that its
// pieces keep their layout-pixel sizes and positions however large the screen is, and each pinned
// piece stands at a point of the screen (a corner, the middle) plus an offset in layout pixels. A
// pinned piece that fills the screen (the backdrop of an advertisement) gets the screen's size, its
// button too. Whenever the screen's size changes, everything pinned moves, shown or hidden.
#include <string>
#include <vector>

#include "platform/behaviour.h"

namespace mv {

class ScreenLayout final : public BehaviourT<ScreenLayout> {
  public:
    // `at`: a point of the screen as fractions of its width and height from the bottom-left corner.
    void pin(Node& piece, Vec2 at, Vec2 offset = {0, 0}, bool fill = false);
    // Places the layer and its pinned pieces for the camera's screen now.
    void refresh();
    // The screen in layout pixels.
    Vec2 screenSize() const;

    void update(float dt) override;

  private:
    struct Pin {
        NodeRef piece;
        Vec2 at, offset;
        bool fill;
    };
    std::vector<Pin> pins_;
    int width_ = -1, height_ = -1;
};

// What the screen shows of texts and buttons now, in screen pixels (y up), for the checks that every
// text is large enough to read and every button large enough to touch. A text's `px` is the height it
// is drawn at (its font size: an em); the digits of a number count as a text as tall as a digit.
// Only what stands on the screen counts (a hidden booster parked below the bottom edge does not).
struct LaidOutText {
    std::string name;  // "parent/node"
    std::string text;
    Vec2 centre;
    float px;
    bool number;  // digit images
};
struct LaidOutButton {
    std::string name;
    Vec2 centre;
    Vec2 half;  // of the touch area
};
struct LaidOut {
    std::vector<LaidOutText> texts;
    std::vector<LaidOutButton> buttons;
};
LaidOut describeLayout(Scene& scene);

}  // namespace mv
