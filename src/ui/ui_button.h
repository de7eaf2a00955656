#pragma once
// A clickable screen-space control. The scene binds its action to a public operation of the board;
// UiEventSystem routes the pointer to the topmost active button before the board sees it. A popup or a
// full-screen advertisement is a ModalLayer: while one is open, nothing beneath it takes the pointer.
#include <string>
#include <vector>

#include "platform/behaviour.h"
#include "platform/callback.h"
#include "platform/input.h"

namespace mv {

class UiButton final : public BehaviourT<UiButton> {
  public:
    Callback onClick;
    // Layout pixels around the node's screen position (see Camera::layoutScale): a button in the
    // screen layer is scaled with the layer, one in the world with the camera's layout scale.
    Vec2 halfSize{60, 30};
    // The least a button takes in each direction from its centre, however small it looks: a touch area
    // of 100 x 100 layout pixels is 44 x 44 CSS pixels, a fingertip, on a 320 CSS pixels wide phone.
    static constexpr float MIN_TOUCH_HALF = 50.0f;
    bool interactable = true;
    bool pressedDown = false;  // held under the pointer now (the button's look sinks)

    bool contains(Vec2 screen) const;
    // Half the touch area's size in screen pixels.
    Vec2 touchHalfSize() const;
    Vec2 screenCenter() const;
    // Runs the button's action, with the button's click sound.
    void click() const;
    // Takes a press now: enabled, interactable, on an active node, and not beneath an open layer.
    bool usable() const;

    void onActivated() override;
    void onDeactivated() override;
};

// A layer over the game: a popup, the settings, a full-screen advertisement, the title screen. While
// its node is active it holds everything beneath it: only the buttons inside the topmost open layer
// take a press, and the board takes no press, drag or release at all.
class ModalLayer final : public BehaviourT<ModalLayer> {
  public:
    // Which of several open layers is on top: the highest; at equal heights the one drawn later.
    static constexpr int POPUP = 100;  // win, revive, game over
    static constexpr int TITLE = 150;
    static constexpr int SETTINGS = 200;  // opened over any popup (Escape on the desktop)
    static constexpr int ADVERTISEMENT = 300;
    int height = POPUP;

    void onActivated() override;
    void onDeactivated() override;
    bool updatesEachFrame() const override { return false; }

    // Makes the scene's list of open layers ahead, so that opening one in play allocates nothing.
    static void makeRoom(Scene& scene);
    // The open layer on top, or none.
    static ModalLayer* top(Scene& scene);
    // Whether `node` lies beneath an open layer (outside the topmost one).
    static bool holds(Scene& scene, const Node& node);
};

// Hands the pointer to buttons first: a press that starts on an active button is kept from the board,
// and releasing over the same button clicks it.
class UiEventSystem {
  public:
    // Returns the input the board should see: none of the pointer while a layer is open.
    InputSnapshot route(Scene& scene, const InputSnapshot& in);
    // The same into `out`, whose lists keep their room from frame to frame (`out` is not `in`).
    void route(Scene& scene, const InputSnapshot& in, InputSnapshot& out);
    // The topmost active, interactable button under a screen point.
    static UiButton* buttonAt(Scene& scene, Vec2 screen);
    // Every active, interactable button, in drawing order (topmost last).
    static std::vector<UiButton*> activeButtons(Scene& scene);
    // The same into `out` (cleared first), for a caller that keeps the list's room between frames.
    static void activeButtons(Scene& scene, std::vector<UiButton*>& out);
    // Every button on an active node, in drawing order, disabled ones included; no copy is made,
    // so the per-frame callers filter with UiButton::usable. Clicking may change the list.
    static const std::vector<UiButton*>& liveButtons(Scene& scene);

  private:
    Ref<UiButton> pressed_;
    bool pointerCaptured_ = false;
    bool capturedByTouch_ = false;  // which pointer holds the capture: the first touch or the mouse
};

}  // namespace mv
