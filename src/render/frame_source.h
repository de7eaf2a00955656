#pragma once
// What the window loop and the screenshot drive: the game (or any test scene) seen as a scene that
// advances one frame at a time. The render code knows nothing else about the game.
#include "platform/input.h"

namespace mv {

class Scene;

struct FrameSource {
    virtual ~FrameSource() = default;
    virtual Scene& scene() = 0;
    // One frame of game time with this frame's input.
    virtual void frame(float dt, const InputSnapshot& input) = 0;
    // Draws the game's own controls into the developer panel (Dear ImGui calls); nothing by default.
    virtual void devPanel() {}
    // The drawable size in pixels: told before the first frame and whenever it changes (a resize, a
    // move to a screen of another density). The main camera already has this size when it is called;
    // anything that cached screen positions through the camera should refresh them here.
    virtual void viewSize(int pixelWidth, int pixelHeight) {}
    // Asked after every frame; true ends the loop as if the window were closed.
    virtual bool wantsQuit() const { return false; }
};

}  // namespace mv
